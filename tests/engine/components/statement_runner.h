// Test support: runs one SQL statement with an engine parameter buffer on a database and answers
// the rows of its result as texts (tests/engine/sql/result_rows.h). Kept apart from the component
// headers: the storage engine's BLOB buffer modes and the dataset framework's BLOB stream modes
// share names, so one file cannot include both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/tables/field_descriptor.h"

namespace kura {
class TDataDirectory;
}

namespace kiwa_test {

std::vector<std::string> RunStatement(kura::TDataDirectory& database, const std::string& text,
                                      int32_t paramCount = 0,
                                      const kura::TFieldDescriptor* descriptors = nullptr,
                                      const uint8_t* buffer = nullptr);

}  // namespace kiwa_test
