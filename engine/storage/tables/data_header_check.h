// The consistency check of a data file's header and field descriptors against each other and
// against the size of the file, run before a table is verified or repaired. It stops at the first
// inconsistency.
//
// Pure functions (the locale test asks the platform's list of installed locales); thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {

// True when c may start a field or index name: A-Z, a-z, "_" or a byte 128..254.
bool IsNameStartChar(char c);

// Checks header and descriptors (in order) of a data file of fileSize bytes. First recomputes each
// descriptor's physical size and scale. Answers 0 when everything agrees, 15878 when the locale is
// neither 0 nor installed, 8961 at the first other inconsistency: a field name empty, not starting
// like a name or longer than 60 bytes; a field number or trimmed name (case-insensitive) used
// twice; type 0; a declared size out of range for the type; an invalid default, minimum or maximum
// text; decimals on a type other than BCD; a null-flag offset other than the running one; a field
// number other than its position; a record size other than the descriptors give; records that do
// not fill the file in whole; a next record number, free-record head or active record count that
// the file size does not allow.
uint16_t CheckDataHeader(const TDataHeader& header, std::vector<TFieldDescriptor>& descriptors,
                         int64_t fileSize);

}  // namespace kura
