// Cursor requests: every test runs on a local session and on a remote session against kurasrv.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_error_codes.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Checks cursors on a local and on a remote session with the same steps: opening, sharing a table,
// closing, failed requests and the rebuild of a missing index file. The test parameter picks the
// session kind, and the fixture's open() gives the database that belongs to it. openCursor creates
// a cursor, names its table and opens it, in that order, since the name is fixed while the table
// is open. The last test goes to the prober_ session for a second look at what reached the disk.
class RemoteCursorTest : public kiwa_test::BothSessionsTest {
 protected:
  TDataCursor& openCursor(TDataDirectory& database, const std::string& name) {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    return cursor;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteCursorTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(RemoteCursorTest, CursorsOpenCloseAndShareTheTableDefinition) {
  TDataDirectory& database = open();
  TDataCursor& first = openCursor(database, "plan");
  EXPECT_EQ(first.IsRemote(), GetParam() == stRemote);
  if (GetParam() == stRemote) {
    // Only the remote case expects a handle other than 0; a local cursor's value is left
    // unchecked.
    EXPECT_GT(first.ServerHandle(), 0u);
  }
  EXPECT_EQ(first.FieldCount(), 2);
  ASSERT_EQ(first.CursorFields().size(), 2u);
  EXPECT_EQ(first.CursorFields()[0].name, "Title");
  EXPECT_EQ(first.CursorFields()[1].sourceName, "plan.Count");
  EXPECT_EQ(first.CurrentIndex(), kPrimaryIndexSlot);
  // In primary order a bookmark is as long as the primary index key.
  EXPECT_EQ(first.GetBookmarkSize(), DefaultPrimaryIndex().keySize);
  EXPECT_TRUE(first.Bof());
  // The name cannot change under an open table. After CloseTable the same call succeeds further
  // down.
  EXPECT_EQ(ErrorCodeOf([&] { first.SetTableName("memo"); }), KURA_TABLEOPEN);

  // The second cursor on the table shares the definition the first one brought.
  TDataCursor& second = openCursor(database, "plan");
  EXPECT_EQ(second.Table(), first.Table());
  EXPECT_EQ(second.RecordSize(), first.RecordSize());
  TDataCursor& other = openCursor(database, "memo");
  EXPECT_EQ(other.FieldCount(), 2);

  first.Refresh();
  first.FlushBuffers();
  first.CloseTable();
  EXPECT_FALSE(first.Open());
  EXPECT_NE(database.FindTable("plan"), nullptr);  // the second cursor holds it
  // This was the last cursor on "plan", so the database gives up its table object and FindTable
  // returns null.
  second.CloseTable();
  EXPECT_EQ(database.FindTable("plan"), nullptr);

  // A closed cursor opens again, on another table.
  first.SetTableName("memo");
  first.OpenTable();
  EXPECT_EQ(first.FieldCount(), 2);
  database.FreeCursor(&first);
  database.FreeCursor(&second);
  // Only the cursor on "memo" is left, still open when the database is closed.
  EXPECT_EQ(database.CursorCount(), 1u);
  session_.CloseDatabase(&database);
}

TEST_P(RemoteCursorTest, FailuresReachTheCallerAndLeaveTheCursorUsable) {
  TDataDirectory& database = open();
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName("week");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenTable(); }), KURA_OSENOENT);
  // The failed open leaves the cursor closed, which is why the next SetTableName is accepted and
  // not refused with KURA_TABLEOPEN.
  EXPECT_FALSE(cursor.Open());
  cursor.SetTableName("plan");
  cursor.OpenTable();
  // A record this session does not hold cannot be released.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.UnlockRecord(3); }), KURA_UNLOCKFAILED);
  EXPECT_TRUE(cursor.Open());
}

TEST_P(RemoteCursorTest, MissingIndexFileIsRebuiltOnOpen) {
  // The file must go before the table is first opened, since the rebuild takes place during that
  // open.
  std::filesystem::remove(folder_.Path() / "data" / "plan.idx");
  TDataDirectory& database = open();
  TDataCursor& cursor = openCursor(database, "plan");
  EXPECT_TRUE(cursor.PrimaryIsRecordID());
  EXPECT_EQ(cursor.GetSecondaryIndexCount(), 0);
  EXPECT_EQ(cursor.Table()->IndexFile()->GetIndexDescriptor(kFullTextIndexSlot).name,
            kFullTextIndexName);
  cursor.CloseTable();
  session_.CloseDatabase(&database);

  // The new index file is on disk with both default indexes.
  ASSERT_TRUE(std::filesystem::exists(folder_.Path() / "data" / "plan.idx"));
  // Another session opens the table, so these checks do not depend on the objects of the session
  // that rebuilt the file.
  TDataTable& table = prober_.OpenDatabase("data", dataFolder()).OpenTable("plan");
  EXPECT_FALSE(table.IndexesMissing());
  EXPECT_TRUE(table.IndexFile()->PrimaryIsRecordID());
  EXPECT_EQ(table.IndexFile()->GetIndexDescriptor(kFullTextIndexSlot).keySize, kFullTextKeySize);
}

}  // namespace
}  // namespace kura
