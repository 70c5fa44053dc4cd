// Record operations between processes: concurrent appends, transactions that keep another
// process from writing, rollback, change detection, optimistic edits, and a writer killed with
// SIGKILL after its commits or in the middle of a transaction. The other process is the program
// "records" (records_helper_main.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

// Pits this process against a helper program working on the same table files, and judges the
// outcome by the helper's exit code and by what a cursor here reads afterwards. The fixture
// creates the book table in a temporary folder; run starts a helper and waits for it, while tests
// that need overlap or a kill call spawnRecords and waitRecords themselves. checkTable then walks
// the records and both indexes, so damage shows even where the names are right.
extern char** environ;

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Starts the helper with arguments; with output, its stdout goes to a pipe whose read end is
// returned there.
pid_t spawnRecords(const std::vector<std::string>& arguments, int* output = nullptr) {
  std::string path = std::string(KIWA_TEST_BIN_DIR) + "/records";
  // posix_spawn wants pointers to non-const characters. The pointers in argv lead into path and
  // copies, so neither may change or go away before the spawn call.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{path.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (output != nullptr) {
    if (pipe(pipeEnds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  }
  pid_t child = -1;
  if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    // The parent must give up its write end, or a reader of the pipe would never see end of file
    // after the helper dies.
    close(pipeEnds[1]);
    *output = pipeEnds[0];
  }
  return child;
}

int waitRecords(pid_t child) {
  int status = 0;
  // A failed spawn arrives here as -1, which waitpid would take to mean any child. Death by a
  // signal also gives -1, so it can't pass for an exit code, which is 0 to 255.
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RecordProcessesTest : public ::testing::Test {
 protected:
  RecordProcessesTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    // Table write locks are retried many times but record locks just once, so a record held by a
    // helper makes LockRecord fail soon instead of stalling the test.
    engine_.Settings().TableWriteLockRetryCount = 2000;
    engine_.Settings().TableWriteLockWaitTime = 1;
    session_.SetLockRetryCount(1);
    session_.SetLockWaitTime(5);
    database_ = &session_.OpenDatabase("data", dataFolder());
    kiwa_test::CreateBook(*database_);
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  TDataCursor& openBook() { return kiwa_test::OpenBook(*database_); }
  int run(const std::vector<std::string>& arguments) {
    return waitRecords(spawnRecords(arguments));
  }
  std::vector<uint8_t> append(TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name);
    cursor.AppendRecord(record.data());
    return record;
  }
  // Checks that every active record has a unique RecordID and exactly its keys in both indexes;
  // returns the names of the active records.
  std::set<std::string> checkTable(TDataCursor& cursor) {
    // Another process may have changed the table, so the header is read only after a refresh.
    cursor.Refresh();
    TDataFile& data = *cursor.Table()->DataFile();
    // nextRecordNumber is one past the last physical record, so the walk also meets deleted
    // records and has to skip them.
    uint32_t count = data.Header().nextRecordNumber - 1;
    std::set<uint32_t> ids;
    std::set<std::string> names;
    std::vector<uint8_t> key(kMaxIndexKeySize, 0);
    for (uint32_t n = 1; n <= count; ++n) {
      cursor.PlaceOnRecord(n);
      const std::vector<uint8_t>& record = cursor.CurrentRecord();
      if (record[0] == kRecordStatusDeleted) continue;
      EXPECT_TRUE(ids.insert(TDataCursor::GetRecordID(record.data())).second) << n;
      names.insert(kiwa_test::GetText(cursor, record, 1));
      for (int slot : {0, 1}) {
        // The index is chosen first because BuildKey and Tree take no slot of their own.
        cursor.SetCurrentIndex(slot);
        cursor.BuildKey(record.data(), key.data());
        EXPECT_TRUE(cursor.Tree().FindKeyOfRecord(key.data(), n)) << n << " in " << slot;
      }
    }
    EXPECT_EQ(ids.size(), data.Header().activeRecordCount);
    for (int slot : {0, 1}) {
      cursor.SetCurrentIndex(slot);
      uint64_t counted = 0;
      // A root of 0 means there is no tree to verify. The count then stays 0, which passes below
      // only if the table has no active records.
      uint32_t root = cursor.Tree().GetRootPage();
      if (root != 0) {
        EXPECT_TRUE(cursor.Tree().VerifySubtree(root, nullptr, nullptr, count, &counted));
      }
      // The walk found a key for every active record; an equal count now rules out surplus keys,
      // such as one left by a deleted record.
      EXPECT_EQ(counted, ids.size()) << "keys of index " << slot;
    }
    return names;
  }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  // Members are built in this order, so the engine exists before its session. The folder comes
  // first and is therefore removed last, after the engine is gone.
  TDataSession& session_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

TEST_F(RecordProcessesTest, TwoProcessesAppendingAtOnceLoseNothing) {
  constexpr int kEach = 5000;
  pid_t first = spawnRecords({"append", dataFolder(), std::to_string(kEach), "A", "20000"});
  pid_t second = spawnRecords({"append", dataFolder(), std::to_string(kEach), "B", "20000"});
  EXPECT_EQ(waitRecords(first), 0);
  EXPECT_EQ(waitRecords(second), 0);
  TDataCursor& cursor = openBook();
  std::set<std::string> names = checkTable(cursor);
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_EQ(cursor.Table()->DataFile()->Header().activeRecordCount, 2u * kEach);
  // With 5000 records from each process the last RecordID is 10000, so no number was skipped, and
  // checkTable has shown that none was given twice.
  EXPECT_EQ(cursor.Table()->DataFile()->Header().lastRecordID, 2u * kEach);
}

TEST_F(RecordProcessesTest, TransactionsKeepOthersOutAndRollbackRestoresTheTable) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  database_->StartTransaction({"book"});
  append(cursor, "P-2");
  // An exit status has room for 8 bits only, so the helper's error code is expected less 10000.
  EXPECT_EQ(run({"append", dataFolder(), "1", "X", "2"}), KURA_WRITELOCK - 10000);
  database_->Commit();
  EXPECT_EQ(run({"append", dataFolder(), "1", "X", "2"}), 0);
  EXPECT_EQ(run({"count", dataFolder()}), 3);

  // The refresh brings in X-1, which the helper appended; without it the header copied next could
  // predate that record and be a wrong yardstick for the rollback.
  cursor.Refresh();
  TDataHeader before = cursor.Table()->DataFile()->Header();
  database_->StartTransaction({"book"});
  append(cursor, "P-3");
  cursor.PlaceOnRecord(1);
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  // The transaction now holds both an append and a delete, so the rollback has to restore the
  // record count, the end of the file and the chain of free records.
  cursor.DeleteRecord(buffer.data());
  EXPECT_EQ(run({"count", dataFolder()}), 3);  // nothing reached the files
  database_->Rollback();
  TDataHeader after = cursor.Table()->DataFile()->Header();
  EXPECT_EQ(after.activeRecordCount, before.activeRecordCount);
  EXPECT_EQ(after.nextRecordNumber, before.nextRecordNumber);
  EXPECT_EQ(after.freeRecordHead, before.freeRecordHead);
  EXPECT_EQ(after.lastRecordID, before.lastRecordID);
  EXPECT_EQ(checkTable(cursor), (std::set<std::string>{"P-1", "P-2", "X-1"}));
  EXPECT_EQ(run({"append", dataFolder(), "1", "Y", "2"}), 0);  // and the lock is free
}

TEST_F(RecordProcessesTest, AnotherProcessesAppendIsSeenAtTheNextReadOrLock) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);

  session_.SetStrictChangeDetection(true);
  ASSERT_EQ(run({"append", dataFolder(), "1", "S", "100"}), 0);
  cursor.GetCurrentRecord(buffer.data(), false);
  // One record from here and one from the helper: with strict detection a plain read is enough to
  // notice the second.
  EXPECT_EQ(cursor.RangeEnd(), 2u);

  session_.SetStrictChangeDetection(false);
  ASSERT_EQ(run({"append", dataFolder(), "1", "T", "100"}), 0);
  cursor.GetCurrentRecord(buffer.data(), false);
  EXPECT_EQ(cursor.RangeEnd(), 2u);  // a read without a lock does not look
  cursor.LockRecord(1);
  EXPECT_EQ(cursor.RangeEnd(), 3u);
  cursor.UnlockRecord(1);
  ASSERT_EQ(run({"append", dataFolder(), "1", "U", "100"}), 0);
  cursor.Refresh();  // the read lock
  EXPECT_EQ(cursor.RangeEnd(), 4u);
}

TEST_F(RecordProcessesTest, OptimisticEditOfARecordAnotherProcessChangedGives8708) {
  session_.SetLockProtocol(lpOptimistic);
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  // The record is read before the helper changes it, so the buffer holds outdated contents when
  // ModifyRecord gets it. The helper's exit code 0 shows that this read keeps nobody from writing.
  std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(buffer.empty());
  ASSERT_EQ(run({"modify", dataFolder(), "1", "42"}), 0);
  kiwa_test::SetInteger(cursor, buffer, 2, 43);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(buffer.data()); }), KURA_KEYORRECDELETED);
  cursor.PlaceOnRecord(1);
  // The helper's 42 has to stand; 43 here would mean that the refused edit was written after all.
  EXPECT_EQ(kiwa_test::GetInteger(cursor, cursor.CurrentRecord(), 2), 42);
}

TEST_F(RecordProcessesTest, AWriterKilledAfterACommitLeavesEveryReportedCommit) {
  std::mt19937 random(std::random_device{}());
  // At most 40 of the 1000 requested commits are awaited, so the kill normally lands while the
  // helper is still writing.
  int killAfter = std::uniform_int_distribution<int>(1, 40)(random);
  int output = -1;
  pid_t child = spawnRecords({"commits", dataFolder(), "1000"}, &output);
  ASSERT_GT(child, 0);
  FILE* lines = fdopen(output, "r");
  int reported = 0;
  char line[32];
  // The count is tested before fgets, so no further line is awaited once enough commits are
  // reported. If the helper ends early, fgets returns null and the check of reported fails.
  while (reported < killAfter && std::fgets(line, sizeof line, lines) != nullptr) {
    reported = std::atoi(line);
  }
  kill(child, SIGKILL);
  // Waiting makes sure the helper is gone before the table is opened and checked.
  waitRecords(child);
  std::fclose(lines);
  ASSERT_EQ(reported, killAfter);

  TDataCursor& cursor = openBook();
  std::set<std::string> names = checkTable(cursor);
  for (int i = 1; i <= reported; ++i) {
    EXPECT_EQ(names.count("C-" + std::to_string(i)), 1u) << "commit " << i << " of " << reported;
  }
  // The writer may have committed more before the signal arrived, each of them whole and in
  // order: the table holds C-1 to C-m without a gap.
  for (size_t i = 1; i <= names.size(); ++i) {
    // The names are distinct, so finding C-1 up to their number leaves no room for others: with
    // C-1 and C-3 the size is 2 and C-2 is missed.
    EXPECT_EQ(names.count("C-" + std::to_string(i)), 1u) << "commit " << i;
  }
}

TEST_F(RecordProcessesTest, AWriterKilledInATransactionLeavesNothingAndNoLocks) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  std::string ready = (folder_.Path() / "ready").string();
  pid_t child = spawnRecords({"uncommitted", dataFolder(), ready});
  ASSERT_GT(child, 0);
  // The helper signals through this file; the wait gives up after 1000 rounds of 10 ms, about 10
  // seconds.
  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(ready));
  // This failure proves that the helper really holds a lock on record 1, without which the
  // successful lock after the kill would show nothing.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.LockRecord(1); }), KURA_RECLOCKFAILED);
  kill(child, SIGKILL);
  waitRecords(child);

  cursor.LockRecord(1);
  cursor.UnlockRecord(1);
  append(cursor, "P-2");
  EXPECT_EQ(checkTable(cursor), (std::set<std::string>{"P-1", "P-2"}));
}

}  // namespace
}  // namespace kura
