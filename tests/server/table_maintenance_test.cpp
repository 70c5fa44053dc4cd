// Whole-table operations (header of a closed table, delete, rename, empty) on a local session and
// on a remote one whose server works on the same folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/older_table_writer.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
namespace fs = std::filesystem;

// Runs each test once on a local and once on a remote session. The checks look straight at the
// files under the "data" folder, so what the engine reports is compared with what is really on
// disk, whichever session did the work.
class TableMaintenanceTest : public kiwa_test::BothSessionsTest {
 protected:
  fs::path file(const std::string& name) const { return folder_.Path() / "data" / name; }
  // Answers a cursor that knows its table name but has not opened the table. The tests do not free
  // it themselves; they end by closing the database.
  TDataCursor& closedCursor(TDataDirectory& database, const std::string& table) {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName(table);
    return cursor;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, TableMaintenanceTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(TableMaintenanceTest, TheHeaderOfAClosedTableAndOfAnOlderOne) {
  TDataDirectory& database = open();
  TDataCursor& plan = closedCursor(database, "plan");
  TDataHeader header = DecodeDataHeader(plan.GetTableHeader().image.data());
  EXPECT_EQ(header.version, 6);
  EXPECT_EQ(header.fieldCount, 2);

  // Nothing but a data header of version 5 is needed here, since GetTableHeader works without
  // opening the table. The description must come through the decoding with its Japanese text
  // whole.
  kiwa_test::WriteOlderDataHeader(file("old.dat"), "", "昔の表");
  TDataCursor& old = closedCursor(database, "old");
  header = DecodeDataHeader(old.GetTableHeader().image.data());
  EXPECT_EQ(header.version, 5);
  EXPECT_EQ(header.indexPageSize, 4096u);
  EXPECT_EQ(header.activeRecordCount, 0u);
  EXPECT_EQ(header.lastAutoIncValue, 77u);
  EXPECT_EQ(header.localeId, 1041u);
  EXPECT_EQ(header.userMajorVersion, 3);
  EXPECT_EQ(header.description, "昔の表");

  // An encrypted older table: its scrambled password must be among the session's.
  kiwa_test::WriteOlderDataHeader(file("locked.dat"), "kagi", "秘密");
  // The same cursor is used before and after the password is added, so the refusal must not stick
  // to it. The answer also names the password that fitted.
  TDataCursor& locked = closedCursor(database, "locked");
  EXPECT_EQ(ErrorCodeOf([&] { locked.GetTableHeader(); }), KURA_NOTSUFFTABLERIGHTS);
  session_.AddPassword("kagi");
  TDataCursor::TTableHeaderImage image = locked.GetTableHeader();
  EXPECT_EQ(image.password, "kagi");
  EXPECT_EQ(DecodeDataHeader(image.image.data()).description, "秘密");

  // A version above 6 is not a table of ours.
  std::fstream patch(file("old.dat"), std::ios::in | std::ios::out | std::ios::binary);
  patch.seekp(8);
  patch.put(7);
  // Closing flushes the patched byte before the header is read. As "old" was read with success
  // above, the error also shows that the header comes from the file at each call.
  patch.close();
  EXPECT_EQ(ErrorCodeOf([&] { old.GetTableHeader(); }), KURA_BADSIGNATURE);
  session_.CloseDatabase(&database);
}

TEST_P(TableMaintenanceTest, AnEncryptedTableIsDeletedOnlyWithItsPassword) {
  TDataDirectory& database = open();
  TTableDefinition definition = kiwa_test::BookDefinition("safe");
  definition.encrypted = true;
  definition.password = "pw-7";
  session_.AddPassword("pw-7");
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  // With false the cursor stays closed after the creation, which DeleteTable needs: an open table
  // is refused with KURA_TABLEOPEN.
  cursor.CreateTable(definition, false);
  // The session held the password during the creation; from here on it has none, so the delete
  // below must be refused and leave the data file in place.
  session_.RemoveAllPasswords();
  cursor.SetTableName("safe");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteTable(); }), KURA_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(fs::exists(file("safe.dat")));
  // The password hook is asked while the password is missing.
  int asked = 0;
  session_.SetPasswordHook([&] {
    ++asked;
    session_.AddPassword("pw-7");
    return true;
  });
  cursor.DeleteTable();
  // One call is enough: the hook adds the right password and answers true, and the delete then
  // goes on by itself.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(file("safe.dat")));
  EXPECT_FALSE(fs::exists(file("safe.idx")));
  session_.CloseDatabase(&database);
}

TEST_P(TableMaintenanceTest, ARenameMovesAllFilesOrNone) {
  TDataDirectory& database = open();
  kiwa_test::CreateBook(database);
  TDataCursor& cursor = closedCursor(database, "book");
  cursor.RenameTable("novel");
  for (const char* name : {"novel.dat", "novel.idx"}) EXPECT_TRUE(fs::exists(file(name))) << name;
  EXPECT_FALSE(fs::exists(file("book.dat")));

  // The index file cannot move (a file of that name is in the way): the data file moves back.
  std::ofstream(file("story.idx")) << "in the way";
  // The failed rename is to leave both "novel" files and no "story.dat". The test asks only for
  // some error, not for a certain code.
  cursor.SetTableName("novel");
  EXPECT_NE(ErrorCodeOf([&] { cursor.RenameTable("story"); }), 0);
  EXPECT_TRUE(fs::exists(file("novel.dat")));
  EXPECT_TRUE(fs::exists(file("novel.idx")));
  EXPECT_FALSE(fs::exists(file("story.dat")));
  // Opening proves that the files moved back still work as a table. The open cursor then serves to
  // show that a delete is refused until CloseTable.
  cursor.OpenTable();
  EXPECT_TRUE(cursor.Open());
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteTable(); }), KURA_TABLEOPEN);
  cursor.CloseTable();
  cursor.DeleteTable();
  EXPECT_FALSE(fs::exists(file("novel.dat")));
  session_.CloseDatabase(&database);
}

TEST_P(TableMaintenanceTest, EmptyingKeepsTheDefinitionsAndTheFullTextParameters) {
  TDataDirectory& database = open();
  TTableDefinition definition = kiwa_test::BookDefinition("diary");
  definition.textIndex.hasStopWords = true;
  definition.textIndex.stopWords = {"and", "the"};
  definition.fullTextIndex.fieldNumbers[0] = 1;
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  // With true the table is open after its creation, so records can be appended at once.
  cursor.CreateTable(definition, true);
  for (const char* name : {"a", "b", "c"}) {
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name);
    cursor.AppendRecord(record.data());
  }
  cursor.EmptyTable();
  EXPECT_EQ(cursor.GetTotalRecordCount(), 0u);
  EXPECT_TRUE(cursor.Eof());
  // Closing and opening again makes the count and the stop words come from the files and not from
  // what the cursor held in memory.
  cursor.CloseTable();
  cursor.OpenTable();
  EXPECT_EQ(cursor.GetTotalRecordCount(), 0u);
  EXPECT_EQ(cursor.TextIndexParams().stopWords.Count(), 2u);
  // "a" was also a name before the emptying. The name index is unique, so this append would fail
  // if its old keys had survived.
  std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "a");
  cursor.AppendRecord(record.data());
  EXPECT_EQ(cursor.GetTotalRecordCount(), 1u);
  cursor.CloseTable();
  // Exclusive access is chosen before the table is opened, hence the close first. The same cursor
  // that could empty the table above is now refused.
  cursor.SetExclusive(false);
  cursor.OpenTable();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.EmptyTable(); }), KURA_NEEDEXCLACCESS);
  session_.CloseDatabase(&database);
}

}  // namespace
}  // namespace kura
