// Test support: BothSessionsTest with tables of the test's own fields, made through the local
// prober in the data folder, and opened through the session under test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/record_table.h"

namespace kiwa_test {

class MadeTablesTest : public BothSessionsTest {
 protected:
  // Makes a table of the fields (BLOB blocks of 512 bytes, one RecordID index) in the data folder.
  void makeTable(const std::string& name, std::vector<kura::TFieldDescriptor> fields) {
    kura::TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    kura::TDataCursor& cursor = local.CreateCursor();
    cursor.SetExclusive(true);
    kura::TTableDefinition d;
    d.tableName = name;
    d.blobBlockSize = 512;
    d.fields = std::move(fields);
    d.indexes = {kura::TIndexDescriptor()};
    cursor.CreateTable(d, false);
    local.FreeCursor(&cursor);
  }
  kura::TDataCursor& openTable(const std::string& name) { return OpenBook(open(), name); }
};

}  // namespace kiwa_test
