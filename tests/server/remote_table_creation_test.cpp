// Table creation through a cursor: every test runs on a local session and on a remote session,
// whose server makes the table in its own database folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "tests/server/both_sessions_fixture.h"

namespace kura {
namespace {

// Three fields (one a compressed memo), a secondary index over Amount and odd sizes that the
// creation rounds up.
TTableDefinition weekDefinition() {
  TTableDefinition definition;
  definition.tableName = "week";
  definition.userMajorVersion = 2;
  definition.userMinorVersion = 3;
  definition.description = "週の予定";
  definition.indexPageSize = 1020;
  definition.blobBlockSize = 60;
  definition.fields = {NewFieldDescriptor(1, "Title", edtString, 20),
                       NewFieldDescriptor(2, "Amount", edtInteger),
                       NewFieldDescriptor(3, "Notes", edtBlob)};
  definition.fields[0].defaultText = "none";
  definition.fields[2].subType = estMemo;
  definition.fields[2].compression = 5;
  TIndexDescriptor byAmount;
  byAmount.name = "ByAmount";
  byAmount.fieldNumbers[0] = 2;
  definition.indexes = {TIndexDescriptor{}, byAmount};
  return definition;
}

class RemoteTableCreationTest : public kiwa_test::BothSessionsTest {
 protected:
  TDataCursor& exclusiveCursor(TDataDirectory& database) {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    return cursor;
  }
  // The error that work raises.
  template <typename Work>
  TErrorContext raised(Work work) {
    try {
      work();
    } catch (const EKuraEngineError& error) {
      return error.Context();
    }
    ADD_FAILURE() << "no error raised";
    return {};
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteTableCreationTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(RemoteTableCreationTest, TheTableIsMadeInTheServersFolderWithItsDefinitions) {
  TDataDirectory& database = open();
  TDataCursor& cursor = exclusiveCursor(database);
  TTableDefinition definition = weekDefinition();
  cursor.CreateTable(definition, true);
  ASSERT_TRUE(cursor.Open());
  EXPECT_EQ(cursor.FieldCount(), 3);
  EXPECT_EQ(cursor.CursorFields()[2].name, "Notes");
  cursor.CloseTable();
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "data" / "week.blb"));

  // What the session under test made is what a local session of the folder finds.
  TDataDirectory& local = prober_.OpenDatabase("check", dataFolder());
  TDataCursor& reader = local.CreateCursor();
  reader.SetTableName("week");
  reader.OpenTable();
  const TDataHeader& header = reader.Table()->DataFile()->Header();
  EXPECT_EQ(header.userMajorVersion, 2);
  EXPECT_EQ(header.userMinorVersion, 3);
  EXPECT_EQ(header.description, "週の予定");
  EXPECT_EQ(header.indexPageSize, 1024u);
  EXPECT_EQ(header.blobBlockSize, 64u);
  ASSERT_EQ(reader.FieldCount(), 3);
  const auto& fields = reader.CursorFields();
  EXPECT_EQ(fields[0].defaultText, "none");
  EXPECT_EQ(fields[0].physicalSize, 21);
  EXPECT_EQ(fields[2].subType, estMemo);
  EXPECT_EQ(fields[2].compression, 5);
  TIndexFile& indexes = *reader.Table()->IndexFile();
  ASSERT_EQ(indexes.GetSecondaryIndexCount(), 1);
  EXPECT_EQ(indexes.GetIndexDescriptor(1).name, "ByAmount");
  EXPECT_EQ(indexes.GetIndexDescriptor(1).keySize, 9);  // Integer + null flag, not unique
  EXPECT_EQ(indexes.GetIndexDescriptor(0).keySize, 5);  // the default primary index
  local.FreeCursor(&reader);
  prober_.CloseDatabase(&local);
  session_.CloseDatabase(&database);
}

TEST_P(RemoteTableCreationTest, DefinitionErrorsComeBackWithTheirCodeAndNames) {
  TDataDirectory& database = open();
  TDataCursor& cursor = exclusiveCursor(database);

  TTableDefinition badField = weekDefinition();
  badField.fields[1].name = " recordid ";
  TErrorContext error = raised([&] { cursor.CreateTable(badField, true); });
  EXPECT_EQ(error.errorCode, KURA_INVALIDFIELDNAME);
  EXPECT_EQ(error.tableName, "week");
  EXPECT_EQ(error.fieldName, "recordid");

  TTableDefinition badIndex = weekDefinition();
  badIndex.indexes[1].fieldNumbers = {2, 0, 3};
  error = raised([&] { cursor.CreateTable(badIndex, true); });
  EXPECT_EQ(error.errorCode, KURA_INVALIDIDXDESC);
  EXPECT_EQ(error.indexName, "ByAmount");
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "data" / "week.dat"));

  // Only the database holding the files sees the existing table: on a remote session this is the
  // server's answer, names and all.
  TTableDefinition existing = weekDefinition();
  existing.tableName = "plan";
  error = raised([&] { cursor.CreateTable(existing, true); });
  EXPECT_EQ(error.errorCode, KURA_TABLEEXISTS);
  EXPECT_EQ(error.tableName, "plan");
  EXPECT_FALSE(error.databaseName.empty());
  EXPECT_FALSE(cursor.Open());

  // With overwrite the table is replaced, and the cursor works on as usual.
  existing.overwrite = true;
  cursor.CreateTable(existing, false);
  EXPECT_FALSE(cursor.Open());
  cursor.SetTableName("plan");
  cursor.OpenTable();
  EXPECT_EQ(cursor.FieldCount(), 3);
  session_.CloseDatabase(&database);
}

}  // namespace
}  // namespace kura
