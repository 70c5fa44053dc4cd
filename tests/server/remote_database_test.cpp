// Database requests: every test runs on a local session and on a remote session against kurasrv.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_error_codes.h"
#include "platform/os_sync.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

extern char** environ;

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

class RemoteDatabaseTest : public kiwa_test::BothSessionsTest {
 protected:
  // Whether another session can take the table's write lock now.
  bool probeWrite(const std::string& table) {
    TDataTable& probe = prober_.OpenDatabase("data", dataFolder()).OpenTable(table);
    bool taken = ErrorCodeOf([&] { probe.BeginWrite(); }) == 0;
    if (taken) probe.EndWrite();
    return taken;
  }
};

TEST_P(RemoteDatabaseTest, OpenListTransactionsClose) {
  TDataDirectory& database = open();
  EXPECT_EQ(&open(), &database);  // one object, two references
  EXPECT_EQ(database.GetTableNames(), (std::vector<std::string>{"memo", "plan"}));
  EXPECT_TRUE(database.TableExists("plan"));
  EXPECT_FALSE(database.TableExists("week"));

  database.StartTransaction({"plan"});
  EXPECT_TRUE(database.InTransaction());
  EXPECT_FALSE(probeWrite("plan"));
  EXPECT_TRUE(probeWrite("memo"));
  database.Commit(false, false);  // intermediate
  EXPECT_FALSE(probeWrite("plan"));
  database.Commit();
  EXPECT_TRUE(probeWrite("plan"));

  database.StartTransaction();
  EXPECT_FALSE(probeWrite("memo"));
  database.Rollback();
  EXPECT_TRUE(probeWrite("memo"));

  // Closing with a transaction running rolls it back and frees its locks.
  database.StartTransaction({"memo"});
  session_.CloseDatabase(&database);
  session_.CloseDatabase(&database);
  EXPECT_TRUE(probeWrite("memo"));
}

// A table the session closed stays retained (for a remote session on the server) only as far as
// nobody else can tell: another session opens it alone, and what it changes there, the session's
// next open reads.
TEST_P(RemoteDatabaseTest, AClosedTableIsClosedToOthersAndShowsTheirChanges) {
  TDataDirectory& database = open();
  auto count = [&] {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName("plan");
    cursor.OpenTable();
    uint32_t records = cursor.GetRecordCount();
    database.FreeCursor(&cursor);
    return records;
  };
  TDataDirectory& other = prober_.OpenDatabase("data", dataFolder());
  for (uint32_t expected = 0; expected < 3; ++expected) {
    EXPECT_EQ(count(), expected);
    TDataCursor& alone = other.CreateCursor();
    alone.SetTableName("plan");
    alone.SetExclusive(true);
    ASSERT_EQ(ErrorCodeOf([&] { alone.OpenTable(); }), 0);
    std::vector<uint8_t> record(alone.RecordSize(), 0);
    alone.InitRecord(record.data());
    alone.AppendRecord(record.data());
    other.FreeCursor(&alone);
  }
  EXPECT_EQ(count(), 3u);
  // Deleted elsewhere: the next open finds no table.
  other.DeleteTable("plan");
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName("plan");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenTable(); }), KURA_OSENOENT);
}

TEST_P(RemoteDatabaseTest, UnknownDatabaseIsRefused) {
  if (GetParam() != stRemote) GTEST_SKIP() << "only a server resolves database names";
  EXPECT_EQ(ErrorCodeOf([&] { session_.OpenDatabase("nowhere", ""); }), 11010);
}

TEST_P(RemoteDatabaseTest, KilledClientsLocksAreFreedAfterTheGraceTime) {
  if (GetParam() != stRemote) GTEST_SKIP() << "the local case is in the storage tests";
  std::string ready = (folder_.Path() / "ready").string();
  std::string path = std::string(KIWA_TEST_BIN_DIR) + "/remote_hold";
  std::string port = std::to_string(server_.Port());
  std::vector<char*> argv{path.data(), port.data(), ready.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) SleepMilliseconds(10);
  ASSERT_TRUE(std::filesystem::exists(ready));
  EXPECT_FALSE(probeWrite("plan"));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // The server keeps the session for its grace time (one second here), then frees it.
  bool freed = false;
  for (int i = 0; i < 60 && !freed; ++i) {
    SleepMilliseconds(100);
    freed = probeWrite("plan");
  }
  EXPECT_TRUE(freed);
}

INSTANTIATE_TEST_SUITE_P(BothSessions, RemoteDatabaseTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return std::string(info.param == stRemote ? "Remote" : "Local");
                         });

}  // namespace
}  // namespace kura
