// Databases, shared tables, table locks and transactions, in one process and across two.
#include "engine/storage/database/data_directory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_locale.h"
#include "platform/os_sync.h"
#include "tests/platform/os_test_support.h"
#include "tests/support/error_code_of.h"
#include "tests/support/kernel_locks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

extern char** environ;

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::HasFileOpen;
using kiwa_test::KernelLocksHeld;

// Starts the database helper without waiting for it.
pid_t spawnHelper(const std::vector<std::string>& arguments) {
  std::string path = std::string(KIWA_TEST_BIN_DIR) + "/database";
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{path.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return child;
}

int waitHelper(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class DataDirectoryTest : public ::testing::Test {
 protected:
  DataDirectoryTest() {
    std::filesystem::create_directories(folder_.DriveC() / "db");
    engine_.Startup("kura.lck");
    engine_.Settings().TableWriteLockRetryCount = 2;
    engine_.Settings().TableWriteLockWaitTime = 5;
    engine_.Settings().TableTransLockRetryCount = 2;
    engine_.Settings().TableTransLockWaitTime = 5;
  }

  TDataSession& newSession(uint8_t lockRetries) {
    TDataSession& session = engine_.CreateSession();
    session.SetLockRetryCount(lockRetries);
    session.SetLockWaitTime(5);
    return session;
  }
  // Makes the tables in the folder through a session of their own, then closes them.
  void makeTables(const std::vector<std::string>& names) {
    TDataSession& session = newSession(0);
    TDataDirectory& database = session.OpenDatabase("db", kFolder);
    for (const std::string& name : names) {
      database.CloseTable(database.CreateTable(name, kiwa_test::SmallTableParams()));
    }
    session.CloseDatabase(&database);
  }
  int runHelper(const std::vector<std::string>& arguments) {
    return kiwa_test::RunHelper("database", arguments);
  }

  static constexpr const char* kFolder = "c:\\db";
  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
};

TEST_F(DataDirectoryTest, MemoryDatabaseKeepsEverythingOffTheDisk) {
  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("Memory", "");
  EXPECT_TRUE(database.IsMemory());
  EXPECT_FALSE(database.LockFileDisabled());
  TDataTable& table = database.CreateTable("plan", kiwa_test::SmallTableParams());
  EXPECT_FALSE(table.LockRecord(1));
  table.EndRead();  // a record lock leaves the read bracket to its caller
  database.StartTransaction();
  database.Commit();
  database.CloseTable(table);
  EXPECT_EQ(database.GetTableNames(), std::vector<std::string>{"plan"});
  EXPECT_TRUE(database.TableExists("plan.dat"));
  EXPECT_FALSE(database.TableExists("other"));
  // Nothing was written anywhere under the test folder nor in the working folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists("kura.lck"));
  EXPECT_FALSE(std::filesystem::exists("plan.dat"));
  // A second open of the same database is the same object; the last close frees it.
  EXPECT_EQ(&session.OpenDatabase("memory", ""), &database);
  session.CloseDatabase(&database);
  EXPECT_EQ(session.HandleOfDatabase(&database), 1u);
  session.CloseDatabase(&database);
  EXPECT_EQ(session.DatabaseByHandle(1), nullptr);
}

TEST_F(DataDirectoryTest, ASessionHoldsAtMost512Databases) {
  TDataSession& session = newSession(0);
  // Folders that exist: a missing one would be waited for as a lock file that cannot be made.
  for (int i = 0; i <= 512; ++i) {
    std::filesystem::create_directories(folder_.Path() / "root" / "c" / ("db" + std::to_string(i)));
  }
  std::vector<TDataDirectory*> databases;
  for (int i = 0; i < 512; ++i) {
    databases.push_back(&session.OpenDatabase("db", "c:\\db" + std::to_string(i)));
  }
  try {
    session.OpenDatabase("db", "c:\\db512");
    ADD_FAILURE() << "the 513th database was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Handle objects container capacity (512) exceeded");
  }
  // One that is open already, and one in the place of a closed one, still open.
  EXPECT_EQ(&session.OpenDatabase("db", "c:\\db7"), databases[7]);
  session.CloseDatabase(databases[7]);
  session.CloseDatabase(databases[7]);
  session.OpenDatabase("db", "c:\\db512");
  EXPECT_EQ(session.DatabaseHandleCount(), 512u);
}

TEST_F(DataDirectoryTest, TableFilesOpenCloseRenameDelete) {
  makeTables({"plan"});
  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  EXPECT_EQ(database.GetTableNames(), std::vector<std::string>{"plan"});
  // The index file lost: the table still opens, with an empty index file made anew.
  std::filesystem::remove(folder_.DriveC() / "db" / "plan.idx");
  TDataTable& table = database.OpenTable("plan");
  EXPECT_TRUE(table.IndexesMissing());
  EXPECT_TRUE(std::filesystem::exists(folder_.DriveC() / "db" / "plan.idx"));
  EXPECT_EQ(ErrorCodeOf([&] { database.OpenTable("plan", "", true); }), 11013);
  EXPECT_EQ(ErrorCodeOf([&] { database.DeleteTable("plan"); }), 11013);
  database.CloseTable(table);
  EXPECT_EQ(database.Tables().size(), 0u);
  database.RenameTable("plan", database, "week");
  EXPECT_EQ(database.GetTableNames(), std::vector<std::string>{"week"});
  EXPECT_EQ(ErrorCodeOf([&] { database.OpenTable("plan"); }), 11010);
  database.DeleteTable("week");
  EXPECT_TRUE(database.GetTableNames().empty());
}

TEST_F(DataDirectoryTest, OpenTablesAreFoundByNameInAnyCaseWhateverTheirNumber) {
  const std::vector<std::string> names = {"echo", "alpha", "Charlie", "delta", "bravo"};
  makeTables(names);
  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  // Every count of open tables, so that the search halves lists of odd and even length.
  for (size_t open = 1; open <= names.size(); ++open) {
    database.OpenTable(names[open - 1]);
    std::vector<std::string> sorted(names.begin(), names.begin() + open);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return SameTextCompare(a, b) < 0; });
    for (size_t i = 0; i < sorted.size(); ++i) {
      for (std::string asked : {sorted[i], " " + sorted[i] + " "}) {
        std::transform(asked.begin(), asked.end(), asked.begin(), ::toupper);
        size_t index = 99;
        EXPECT_TRUE(database.FindTable(asked, index)) << open << " " << asked;
        EXPECT_EQ(index, i) << open << " " << asked;
        ASSERT_NE(database.FindTable(asked), nullptr);
        EXPECT_EQ(database.FindTable(asked)->TableName(), sorted[i]);
      }
    }
    // A missing name answers the place it would take among the open ones.
    for (const std::string missing : {"", "aardvark", "beta", "cobra", "dog", "zulu"}) {
      const size_t place = static_cast<size_t>(std::count_if(
          sorted.begin(), sorted.end(),
          [&](const std::string& name) { return SameTextCompare(name, missing) < 0; }));
      size_t index = 99;
      EXPECT_FALSE(database.FindTable(missing, index)) << open << " " << missing;
      EXPECT_EQ(index, place) << open << " " << missing;
    }
  }
  for (const std::string& name : names) database.CloseTable(*database.FindTable(name));
  EXPECT_TRUE(database.Tables().empty());
}

TEST_F(DataDirectoryTest, ATableIsOpenedUnderItsBareNameWhateverFormItIsNamedIn) {
  const std::string longName(60, 'n');
  makeTables({"plan", longName});
  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  struct Case {
    std::string asked;
    std::string listed;  // as the table is listed, in the case asked; empty: no such table
  };
  const Case cases[] = {
      {"plan", "plan"},
      {"PLAN", "PLAN"},
      {"plan.dat", "plan"},
      {"Plan.DAT", "Plan"},
      {"c:\\db\\plan.dat", "plan"},
      {"other\\plan", "plan"},
      {"c:plan", "plan"},
      {" plan ", "plan"},
      {"\tplan.dat ", "plan"},
      {longName + "tail", longName},
      {longName + ".dat", longName},
      {"\"plan\"", ""},
      {"plan.idx", ""},
      {"plan.", ""},
      {"plan\\", ""},
      {"pla n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    if (c.listed.empty()) {
      EXPECT_EQ(ErrorCodeOf([&] { database.OpenTable(c.asked); }), 11010) << c.asked;
      EXPECT_TRUE(database.Tables().empty()) << c.asked;
      continue;
    }
    TDataTable& table = database.OpenTable(c.asked);
    EXPECT_EQ(table.TableName(), c.listed) << c.asked;
    // A second name form reaches the same open table.
    EXPECT_EQ(&database.OpenTable(c.listed), &table) << c.asked;
    database.CloseTable(table);
    database.CloseTable(table);
    EXPECT_TRUE(database.Tables().empty()) << c.asked;
  }
}

TEST_F(DataDirectoryTest, OnlyAListedTableObjectIsClosed) {
  makeTables({"plan"});
  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  TDataTable& table = database.OpenTable("plan");
  // An object of the same name that the database does not list is refused; the listed one stays.
  TDataTable stray(database, "plan");
  EXPECT_EQ(ErrorCodeOf([&] { database.CloseTable(stray); }), 11010);
  ASSERT_EQ(database.Tables().size(), 1u);
  EXPECT_EQ(database.Tables()[0].get(), &table);
  EXPECT_EQ(table.OpenCount(), 1);
  database.CloseTable(table);
  EXPECT_TRUE(database.Tables().empty());
}

TEST_F(DataDirectoryTest, WriteChangesMovesTheDataHeaderCounterForOtherSessions) {
  makeTables({"plan"});
  TDataSession& first = newSession(0);
  TDataSession& second = newSession(0);
  TDataTable& mine = first.OpenDatabase("db", kFolder).OpenTable("plan");
  TDataTable& theirs = second.OpenDatabase("db", kFolder).OpenTable("plan");
  EXPECT_FALSE(theirs.RefreshIfChanged());
  mine.BeginWrite();
  mine.IndexFile()->MarkHeaderChanged();  // only the index changed
  mine.WriteChanges();
  mine.EndWrite();
  EXPECT_TRUE(theirs.BeginRead());
  theirs.EndRead();
  EXPECT_FALSE(theirs.RefreshIfChanged());
}

TEST_F(DataDirectoryTest, RecordTableAndSemaphoreLocks) {
  makeTables({"plan"});
  TDataSession& session = newSession(0);
  TDataSession& other = newSession(0);
  TDataTable& table = session.OpenDatabase("db", kFolder).OpenTable("plan");
  TDataTable& theirs = other.OpenDatabase("db", kFolder).OpenTable("plan");

  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(0); }), 10258);
  table.LockRecord(9000);  // beyond the first bitmap size
  table.EndRead();
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(9000); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { theirs.LockRecord(9000); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), 10241);
  table.UnlockRecord(9000);
  EXPECT_EQ(ErrorCodeOf([&] { table.UnlockRecord(9000); }), 10242);
  theirs.LockRecord(9000);
  theirs.EndRead();
  theirs.UnlockRecord(9000);

  EXPECT_EQ(ErrorCodeOf([&] { table.UnlockTable(); }), 10242);
  table.LockTable();
  EXPECT_FALSE(table.LockRecord(5));  // the table lock covers it
  EXPECT_FALSE(table.IsRecordLocked(5));
  EXPECT_EQ(ErrorCodeOf([&] { theirs.LockRecord(5); }), 10258);
  EXPECT_EQ(ErrorCodeOf([&] { theirs.LockTable(); }), 10241);
  table.UnlockTable();
  theirs.LockTable();
  theirs.UnlockTable();

  EXPECT_FALSE(table.LockSemaphore(0));
  EXPECT_FALSE(table.LockSemaphore(1025));
  EXPECT_TRUE(table.LockSemaphore(1024));
  EXPECT_FALSE(theirs.LockSemaphore(1024));
  EXPECT_FALSE(theirs.UnlockSemaphore(1024));
  EXPECT_TRUE(table.UnlockSemaphore(1024));
  EXPECT_TRUE(theirs.LockSemaphore(1024));
}

TEST_F(DataDirectoryTest, TransactionsDeferUnlocksUntilTheyEnd) {
  makeTables({"plan"});
  TDataSession& session = newSession(0);
  TDataSession& other = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  TDataTable& table = database.OpenTable("plan");
  TDataTable& theirs = other.OpenDatabase("db", kFolder).OpenTable("plan");

  for (bool commit : {true, false}) {
    database.StartTransaction();
    EXPECT_TRUE(table.InTransactionNow());
    table.LockRecord(3);  // the transaction byte stands for the read lock
    table.UnlockRecord(3);
    EXPECT_TRUE(table.IsRecordUnlockPending(3));
    EXPECT_EQ(ErrorCodeOf([&] { theirs.LockRecord(3); }), 10258);
    table.LockRecord(3);  // taken again without a new byte
    table.UnlockRecord(3);
    EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), 10241);  // a record lock is pending
    // Another session cannot write while the transaction runs.
    EXPECT_EQ(ErrorCodeOf([&] { theirs.BeginWrite(); }), 10227);
    database.Commit(false, false);  // intermediate: everything stays held
    EXPECT_TRUE(database.InTransaction());
    EXPECT_TRUE(table.IsRecordUnlockPending(3));
    if (commit) {
      database.Commit();
    } else {
      database.Rollback();
    }
    EXPECT_FALSE(database.InTransaction());
    EXPECT_FALSE(table.IsRecordUnlockPending(3));
    theirs.LockRecord(3);
    theirs.EndRead();
    theirs.UnlockRecord(3);
    theirs.BeginWrite();
    theirs.EndWrite();
  }
}

TEST_F(DataDirectoryTest, ReadLocksShareAndWriteLocksWaitAcrossProcesses) {
  makeTables({"plan"});
  TDataSession& first = newSession(0);
  TDataSession& second = newSession(0);
  TDataTable& one = first.OpenDatabase("db", kFolder).OpenTable("plan");
  TDataTable& two = second.OpenDatabase("db", kFolder).OpenTable("plan");
  one.BeginRead();
  two.BeginRead();  // read locks share
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 227);
  one.EndRead();
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 227);
  two.EndRead();
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 0);

  // A transaction keeps the other process's write lock out until it commits.
  TDataDirectory& database = first.OpenDatabase("db", kFolder);
  database.StartTransaction({"plan"});
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 227);
  database.Commit();
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 0);
  database.StartTransaction();  // unrestricted: the database-wide lock
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 227);
  database.Rollback();
  EXPECT_EQ(runHelper({"write", kFolder, "2", "plan"}), 0);
}

TEST_F(DataDirectoryTest, RestrictedTransactionTakesTablesInSlotOrder) {
  makeTables({"alpha", "beta"});
  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  ASSERT_EQ(database.OpenTable("alpha").LockSlotNumber(), 1);
  ASSERT_EQ(database.OpenTable("beta").LockSlotNumber(), 2);
  const std::filesystem::path folder = folder_.DriveC() / "db";
  const std::filesystem::path lockFile = folder / "kura.lck";
  const pid_t self = getpid();
  // What a process holds on the lock file while it has it open (its share mode), nothing else.
  const size_t opened = KernelLocksHeld(self, lockFile).size();
  database.StartTransaction({"alpha"});
  // Exactly one lock more: alpha's transaction byte.
  const std::vector<std::string> held = KernelLocksHeld(self, lockFile);
  EXPECT_EQ(held.size(), opened + 1);
  const std::string alphaByte =
      " " + std::to_string(engine_.LockLayout().TableTransactionLockOffset(1));
  EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const std::string& lock) {
    return lock.ends_with(alphaByte + alphaByte);
  })) << ::testing::PrintToString(held);

  // The helper asks for beta, then alpha; it takes alpha first and waits there holding nothing.
  // Its retries (20 ms apart) outlast a slow start under load; it gets alpha after the commit.
  pid_t child = spawnHelper({"trans", kFolder, "1000", "beta", "alpha"});
  ASSERT_GT(child, 0);
  // Wait until the helper has opened both tables (alpha, asked for last, opens last) and holds
  // no more than its share mode (an open holds a read byte for a moment), then give it time to
  // take a byte it should not.
  const std::filesystem::path alphaIndex = folder / "alpha.idx";
  for (int i = 0; i < 2000 && !(HasFileOpen(child, alphaIndex) &&
                                KernelLocksHeld(child, lockFile).size() == opened);
       ++i) {
    SleepMilliseconds(10);
  }
  SleepMilliseconds(300);
  EXPECT_TRUE(HasFileOpen(child, alphaIndex));  // still waiting for alpha
  const std::vector<std::string> helperHeld = KernelLocksHeld(child, lockFile);
  EXPECT_EQ(helperHeld.size(), opened)  // the helper holds no table byte
      << ::testing::PrintToString(helperHeld);
  EXPECT_EQ(KernelLocksHeld(self, lockFile).size(), opened + 1);
  database.Commit();
  EXPECT_EQ(waitHelper(child), 0);
  EXPECT_EQ(KernelLocksHeld(self, lockFile).size(), opened);
}

TEST_F(DataDirectoryTest, LocksOfAKilledProcessAreFreeAtOnce) {
  makeTables({"plan"});
  std::string ready = (folder_.Path() / "ready").string();
  pid_t child = spawnHelper({"hold", kFolder, ready, "plan"});
  ASSERT_GT(child, 0);
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) SleepMilliseconds(10);
  ASSERT_TRUE(std::filesystem::exists(ready));
  EXPECT_EQ(runHelper({"write", kFolder, "0", "plan"}), 227);
  kill(child, SIGKILL);
  waitHelper(child);

  TDataSession& session = newSession(0);
  TDataDirectory& database = session.OpenDatabase("db", kFolder);
  TDataTable& table = database.OpenTable("plan");
  database.StartTransaction({"plan"});
  table.LockRecord(1);
  database.Commit();
  table.UnlockRecord(1);
  EXPECT_EQ(runHelper({"write", kFolder, "0", "plan"}), 0);
}

}  // namespace
}  // namespace kura
