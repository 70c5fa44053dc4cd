// Record operations between processes: concurrent appends, transactions that keep another
// process from writing, rollback, change detection, optimistic edits, and a writer killed with
// SIGKILL after its commits or in the middle of a transaction. The other process is the program
// "records" (records_helper_main.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

pid_t spawnRecords(const std::vector<std::string>& arguments, int* output = nullptr) {
  return kiwa_test::SpawnHelper("records", arguments, output);
}

class RecordProcessesTest : public ::testing::Test {
 protected:
  RecordProcessesTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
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
    return kiwa_test::WaitHelper(spawnRecords(arguments));
  }
  std::vector<uint8_t> append(TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name);
    cursor.AppendRecord(record.data());
    return record;
  }
  // A helper commits one record at a time with action and is killed after a random one of its
  // reported commits: every reported commit is there, whole.
  void expectReportedCommitsAfterAKill(const std::string& action) {
    int output = -1;
    pid_t child = spawnRecords({action, dataFolder(), "1000"}, &output);
    ASSERT_GT(child, 0);
    int reported = kiwa_test::KillAfterRandomCommit(child, output);
    ASSERT_GT(reported, 0);
    kiwa_test::ExpectWholeCommits(kiwa_test::CheckBookTable(openBook()), reported);
  }
  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

TEST_F(RecordProcessesTest, TwoProcessesAppendingAtOnceLoseNothing) {
  constexpr int kEach = 5000;
  pid_t first = spawnRecords({"append", dataFolder(), std::to_string(kEach), "A", "20000"});
  pid_t second = spawnRecords({"append", dataFolder(), std::to_string(kEach), "B", "20000"});
  EXPECT_EQ(kiwa_test::WaitHelper(first), 0);
  EXPECT_EQ(kiwa_test::WaitHelper(second), 0);
  TDataCursor& cursor = openBook();
  std::set<std::string> names = kiwa_test::CheckBookTable(cursor);
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_EQ(cursor.Table()->DataFile()->Header().activeRecordCount, 2u * kEach);
  EXPECT_EQ(cursor.Table()->DataFile()->Header().lastRecordID, 2u * kEach);
}

TEST_F(RecordProcessesTest, TransactionsKeepOthersOutAndRollbackRestoresTheTable) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  database_->StartTransaction({"book"});
  append(cursor, "P-2");
  EXPECT_EQ(run({"append", dataFolder(), "1", "X", "2"}), KURA_WRITELOCK - 10000);
  database_->Commit();
  EXPECT_EQ(run({"append", dataFolder(), "1", "X", "2"}), 0);
  EXPECT_EQ(run({"count", dataFolder()}), 3);

  cursor.Refresh();
  TDataHeader before = cursor.Table()->DataFile()->Header();
  database_->StartTransaction({"book"});
  append(cursor, "P-3");
  cursor.PlaceOnRecord(1);
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  cursor.DeleteRecord(buffer.data());
  EXPECT_EQ(run({"count", dataFolder()}), 3);  // nothing reached the files
  database_->Rollback();
  TDataHeader after = cursor.Table()->DataFile()->Header();
  EXPECT_EQ(after.activeRecordCount, before.activeRecordCount);
  EXPECT_EQ(after.nextRecordNumber, before.nextRecordNumber);
  EXPECT_EQ(after.freeRecordHead, before.freeRecordHead);
  EXPECT_EQ(after.lastRecordID, before.lastRecordID);
  EXPECT_EQ(kiwa_test::CheckBookTable(cursor), (std::set<std::string>{"P-1", "P-2", "X-1"}));
  EXPECT_EQ(run({"append", dataFolder(), "1", "Y", "2"}), 0);  // and the lock is free
}

// Record locks a transaction holds against another process (the helper's "lock" tries once:
// 0 got it, 3 held elsewhere; record 0 is the whole table).
class TransactionLocksTest : public RecordProcessesTest {
 protected:
  int lockElsewhere(uint32_t record) { return run({"lock", dataFolder(), std::to_string(record)}); }
  void editName(TDataCursor& cursor, uint32_t record, const std::string& name) {
    cursor.PlaceOnRecord(record);
    std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(cursor);
    ASSERT_FALSE(buffer.empty());
    kiwa_test::SetText(cursor, buffer, 1, name);
    cursor.ModifyRecord(buffer.data());
  }
};

// An append that reuses a freed slot takes an existing record number: others must not lock it.
TEST_F(TransactionLocksTest, RecordsChangedInATransactionStayLockedUntilTheCommit) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  append(cursor, "P-2");
  cursor.PlaceOnRecord(2);
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  cursor.DeleteRecord(buffer.data());
  database_->StartTransaction({"book"});
  editName(cursor, 1, "P-1b");
  append(cursor, "P-3");
  ASSERT_EQ(cursor.PhysicalRecord(), 2u);
  append(cursor, "P-4");
  for (uint32_t record : {1u, 2u, 0u}) EXPECT_EQ(lockElsewhere(record), 3) << record;
  database_->Commit();
  for (uint32_t record : {1u, 2u, 3u, 0u}) EXPECT_EQ(lockElsewhere(record), 0) << record;
}

// Appended records' locks live in this process alone until the transaction makes them visible;
// one still held for edit then must exclude the other process at once.
TEST_F(TransactionLocksTest, AnAppendedRecordHeldAcrossTheCommitStaysLocked) {
  TDataCursor& cursor = openBook();
  database_->StartTransaction({"book"});
  for (const char* name : {"A-1", "A-2", "A-3"}) append(cursor, name);
  EXPECT_EQ(lockElsewhere(0), 3);   // no table lock over a transaction holding records
  database_->Commit(false, false);  // intermediate: the records are visible, their locks real
  EXPECT_EQ(lockElsewhere(2), 3);
  editName(cursor, 3, "A-3b");
  cursor.PlaceOnRecord(2);
  ASSERT_FALSE(kiwa_test::ReadForEdit(cursor).empty());
  append(cursor, "A-4");
  cursor.PlaceOnRecord(4);
  std::vector<uint8_t> held = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(held.empty());
  database_->Commit();
  EXPECT_EQ(lockElsewhere(4), 3);
  EXPECT_EQ(lockElsewhere(2), 3);
  EXPECT_EQ(lockElsewhere(3), 0);
  kiwa_test::SetText(cursor, held, 1, "A-4b");
  cursor.ModifyRecord(held.data());  // ends the edit and releases the lock
  EXPECT_EQ(lockElsewhere(4), 0);
  cursor.UnlockRecord(2);
  EXPECT_EQ(lockElsewhere(0), 0);
}

TEST_F(TransactionLocksTest, RollbackLeavesNoLockBehind) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  database_->StartTransaction({"book"});
  for (const char* name : {"P-2", "P-3"}) append(cursor, name);
  editName(cursor, 1, "P-1b");
  editName(cursor, 3, "P-3b");
  database_->Rollback();
  EXPECT_EQ(lockElsewhere(0), 0);
  append(cursor, "P-4");  // takes record 2 again, outside any transaction
  EXPECT_EQ(kiwa_test::CheckBookTable(cursor), (std::set<std::string>{"P-1", "P-4"}));
}

// A transaction that edits many records holds the table's whole record range in place of their
// locks: no other process or session can lock any record until it ends, and then only the records
// still held stay locked. A small transaction leaves the other records free.
TEST_F(TransactionLocksTest, ALargeTransactionHoldsEveryRecordUntilItEnds) {
  TDataCursor& cursor = openBook();
  for (int i = 1; i <= 120; ++i) append(cursor, "P-" + std::to_string(i));
  TDataSession& other = engine_.CreateSession();
  other.SetLockRetryCount(0);
  TDataCursor& beside = kiwa_test::OpenBook(other.OpenDatabase("data", dataFolder()));

  database_->StartTransaction({"book"});
  for (uint32_t record = 1; record <= 10; ++record) {
    editName(cursor, record, "S-" + std::to_string(record));
  }
  EXPECT_EQ(lockElsewhere(5), 3);
  EXPECT_EQ(lockElsewhere(50), 0);
  beside.LockRecord(50);
  beside.UnlockRecord(50);
  database_->Commit();

  enum class End { commit, rollback, intermediateThenCommit };
  for (End end : {End::commit, End::rollback, End::intermediateThenCommit}) {
    SCOPED_TRACE(static_cast<int>(end));
    const std::string prefix = "L" + std::to_string(static_cast<int>(end)) + "-";
    database_->StartTransaction({"book"});
    for (uint32_t record = 1; record <= 100; ++record) {
      editName(cursor, record, prefix + std::to_string(record));
    }
    cursor.PlaceOnRecord(105);  // held for edit across the end of the transaction
    std::vector<uint8_t> held = kiwa_test::ReadForEdit(cursor);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(lockElsewhere(110), 3);
    EXPECT_EQ(ErrorCodeOf([&] { beside.LockRecord(110); }), KURA_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { cursor.Table()->LockTable(); }), KURA_LOCKED);
    if (end == End::intermediateThenCommit) {
      database_->Commit(false, false);
      EXPECT_EQ(lockElsewhere(110), 3);
      editName(cursor, 101, prefix + "101");
    }
    end == End::rollback ? database_->Rollback() : database_->Commit();
    EXPECT_EQ(lockElsewhere(105), 3);
    EXPECT_EQ(lockElsewhere(50), 0);
    EXPECT_EQ(lockElsewhere(0), 3);  // record 105 is held
    beside.LockRecord(110);
    beside.UnlockRecord(110);
    cursor.UnlockRecord(105);
    EXPECT_EQ(lockElsewhere(0), 0);
    ASSERT_FALSE(cursor.Table()->LockTable());
    cursor.Table()->UnlockTable();
  }
  std::set<std::string> names = kiwa_test::CheckBookTable(cursor);
  for (const char* name : {"L2-1", "L2-100", "L2-101", "P-102"}) EXPECT_EQ(names.count(name), 1u);
}

TEST_F(RecordProcessesTest, AnotherProcessesAppendIsSeenAtTheNextReadOrLock) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);

  session_.SetStrictChangeDetection(true);
  ASSERT_EQ(run({"append", dataFolder(), "1", "S", "100"}), 0);
  cursor.GetCurrentRecord(buffer.data(), false);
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

TEST_F(RecordProcessesTest, RecordsReadAheadBeforeAnotherProcessesChangeAreReadAgain) {
  TDataCursor& cursor = openBook();
  for (int i = 1; i <= 60; ++i) append(cursor, "P-" + std::to_string(i));
  cursor.FlushBuffers(true);
  cursor.Table()->DataFile()->FreeAllBuffers();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SwitchToIndex(0);
  cursor.SetToBegin();
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  // The runs read so far hold records the walk has not reached yet.
  ASSERT_TRUE(cursor.Table()->DataFile()->Holds(21));
  ASSERT_EQ(run({"modify", dataFolder(), "21", "77"}), 0);
  ASSERT_EQ(run({"modify", dataFolder(), "55", "88"}), 0);
  cursor.Refresh();
  std::vector<uint32_t> ids;
  while (cursor.GetNextRecord(record.data()) == 0) {
    const uint32_t id = TDataCursor::GetRecordID(record.data());
    ids.push_back(id);
    if (id == 21 || id == 55) {
      EXPECT_EQ(kiwa_test::GetInteger(cursor, record, 2), id == 21 ? 77 : 88);
    }
  }
  std::vector<uint32_t> rest(40);
  std::iota(rest.begin(), rest.end(), 21u);
  EXPECT_EQ(ids, rest);
}

// A lookup copies its record out of the data cache without a buffer; the record read again (a
// lookup, an edit) then takes a buffer made from the bytes just read. Another process's change
// must reach both, strict or not; an edit after a lookup reads the record from the file once.
TEST_F(RecordProcessesTest, RecordsCopiedOutWithoutABufferShowAnotherProcessesChange) {
  // A data cache much smaller than the file: most lookups read their record alone.
  engine_.Settings().MaxTableDataBufferSize = 8192;
  engine_.Settings().MaxTableIndexBufferCount = 3;
  TDataCursor& cursor = openBook();
  for (int i = 1; i <= 600; ++i) append(cursor, "P-" + std::to_string(i));
  cursor.FlushBuffers(true);
  TDataFile& data = *cursor.Table()->DataFile();
  data.FreeAllBuffers();
  cursor.SwitchToIndex(1);
  std::vector<uint8_t> found(cursor.RecordSize(), 0);
  const auto lookup = [&](uint32_t n) {
    std::vector<uint8_t> values = kiwa_test::NewBook(cursor, "P-" + std::to_string(n));
    EXPECT_TRUE(cursor.LookupRecord(values.data(), found.data())) << n;
    return kiwa_test::GetInteger(cursor, found, 2);
  };
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "refreshed");
    session_.SetStrictChangeDetection(strict);
    const uint32_t n = strict ? 450 : 150;
    EXPECT_EQ(lookup(n), 7);
    EXPECT_FALSE(data.Holds(n));
    ASSERT_EQ(run({"modify", dataFolder(), std::to_string(n), "77"}), 0);
    if (!strict) cursor.Refresh();
    EXPECT_EQ(lookup(n), 77);
    EXPECT_EQ(cursor.GetCurrentRecord(found.data(), false), 0);
    EXPECT_EQ(kiwa_test::GetInteger(cursor, found, 2), 77);

    const uint32_t edited = n + 100;
    const uint64_t reads = data.RunReads();
    EXPECT_EQ(lookup(edited), 7);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
    ASSERT_FALSE(record.empty());
    kiwa_test::SetInteger(cursor, record, 2, 55);
    cursor.ModifyRecord(record.data());
    EXPECT_EQ(data.RunReads(), reads + 1);
    EXPECT_EQ(lookup(edited), 55);
  }
  kiwa_test::CheckBookTable(cursor);
}

// One walk of the book table through index slot (0 RecordID, 1 ByName) while another process
// may be committing: keys strictly in order, every record's hash right, all permanent records
// ("P-") met once.
void checkWalk(TDataCursor& cursor, int slot, bool forward, int permanent) {
  cursor.SwitchToIndex(slot);
  forward ? cursor.SetToBegin() : cursor.SetToEnd();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  uint32_t lastId = 0;
  std::string lastName;
  int met = 0;
  for (int n = 0;; ++n) {
    const int result =
        forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
    if (result != 0) break;
    const std::array<uint8_t, 16> hash = cursor.ComputeRecordHash(record.data());
    ASSERT_TRUE(std::equal(hash.begin(), hash.end(), record.begin() + kRecordHashOffset))
        << "record hash, index " << slot;
    const uint32_t id = TDataCursor::GetRecordID(record.data());
    const std::string name = kiwa_test::GetText(cursor, record, 1);
    if (n > 0 && slot == 0) {
      ASSERT_TRUE(forward ? id > lastId : id < lastId) << id << lastId;
    }
    if (n > 0 && slot == 1) {
      ASSERT_TRUE(forward ? name > lastName : name < lastName) << name;
    }
    lastId = id;
    lastName = name;
    if (name.rfind("P-", 0) == 0) ++met;
  }
  EXPECT_EQ(met, permanent) << "index " << slot << (forward ? " forward" : " backward");
}

TEST_F(RecordProcessesTest, AReaderBesideACommittingWriterSeesOnlyWholeCommits) {
  // Small caches: most reads of the reader go to the disk.
  engine_.Settings().MaxTableIndexBufferCount = 3;
  engine_.Settings().MaxTableDataBufferCount = 8;
  constexpr int kPermanent = 150;
  TDataCursor& cursor = openBook();
  for (int i = 0; i < kPermanent; ++i) append(cursor, "P-" + std::to_string(1000 + i));
  cursor.FlushBuffers();
  ASSERT_FALSE(session_.StrictChangeDetection());

  pid_t writer = spawnRecords({"churn", dataFolder(), "500", "17"});
  ASSERT_GT(writer, 0);
  std::mt19937 random(5);
  std::vector<uint8_t> values(cursor.RecordSize(), 0);
  std::vector<uint8_t> found(cursor.RecordSize(), 0);
  int status = 0;
  int rounds = 0;
  for (bool running = true; running && !HasFailure(); ++rounds) {
    running = waitpid(writer, &status, WNOHANG) == 0;
    for (int slot : {0, 1}) {
      for (bool forward : {true, false}) checkWalk(cursor, slot, forward, kPermanent);
    }
    cursor.SwitchToIndex(1);
    for (int i = 0; i < 20; ++i) {
      const std::string name = "P-" + std::to_string(1000 + random() % kPermanent);
      values = kiwa_test::NewBook(cursor, name);
      ASSERT_TRUE(cursor.LookupRecord(values.data(), found.data())) << name;
      EXPECT_EQ(kiwa_test::GetText(cursor, found, 1), name);
      const std::array<uint8_t, 16> hash = cursor.ComputeRecordHash(found.data());
      ASSERT_TRUE(std::equal(hash.begin(), hash.end(), found.begin() + kRecordHashOffset));
    }
  }
  if (HasFailure()) kill(writer, SIGKILL);
  if (waitpid(writer, &status, 0) == writer) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_GT(rounds, 2) << "the reader walked while the writer ran";
  kiwa_test::CheckBookTable(cursor);
}

TEST_F(RecordProcessesTest, OptimisticEditOfARecordAnotherProcessChangedGives8708) {
  session_.SetLockProtocol(lpOptimistic);
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(buffer.empty());
  ASSERT_EQ(run({"modify", dataFolder(), "1", "42"}), 0);
  kiwa_test::SetInteger(cursor, buffer, 2, 43);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(buffer.data()); }), KURA_KEYORRECDELETED);
  cursor.PlaceOnRecord(1);
  EXPECT_EQ(kiwa_test::GetInteger(cursor, cursor.CurrentRecord(), 2), 42);
}

TEST_F(RecordProcessesTest, AWriterKilledAfterACommitLeavesEveryReportedCommit) {
  expectReportedCommitsAfterAKill("commits");
}

TEST_F(RecordProcessesTest, AWriterKilledAfterADurableCommitLeavesEveryReportedCommit) {
  // Each commit waits for the disk: its journal is sealed and retired.
  expectReportedCommitsAfterAKill("durable-commits");
}

TEST_F(RecordProcessesTest, AWriterKilledInATransactionLeavesNothingAndNoLocks) {
  TDataCursor& cursor = openBook();
  append(cursor, "P-1");
  std::string ready = (folder_.Path() / "ready").string();
  pid_t child = spawnRecords({"uncommitted", dataFolder(), ready});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kiwa_test::WaitForFile(ready));
  EXPECT_EQ(ErrorCodeOf([&] { cursor.LockRecord(1); }), KURA_RECLOCKFAILED);
  kill(child, SIGKILL);
  kiwa_test::WaitHelper(child);

  cursor.LockRecord(1);
  cursor.UnlockRecord(1);
  append(cursor, "P-2");
  EXPECT_EQ(kiwa_test::CheckBookTable(cursor), (std::set<std::string>{"P-1", "P-2"}));
}

}  // namespace
}  // namespace kura
