// Commits killed at chosen writes (the helper program commit_kill kills itself right before the
// n-th write):
// - A commit over several tables is all or nothing: the helper commits one transaction over three
//   tables; afterwards this process (another one than the committer) opens the tables, in an
//   order that changes from run to run, and finds the transaction in every table or in none, each
//   table verifying clean. A record cut short means no commit; the record's bytes decode only when
//   whole. CI kills once before every write of the commit, with and without waiting for the disk;
//   KIWA_JOINT_KILL_RUNS=50 (or any count) makes that many kills per mode, going round the writes.
// - An exclusive table whose small cache writes changes back during a large transaction holds,
//   after a kill at any write of the transaction, every record as before it or every record as
//   after it, and verifies clean. CI kills at 8 writes spread over the transaction;
//   KIWA_SPILL_KILL_RUNS=50 (or any count) at that many.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/joint_commit_record.h"
#include "engine/storage/tables/spill_undo.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTables = {"alpha", "beta", "gamma"};

std::vector<std::string> readLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class JointCommitKillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new kiwa_test::TempFolder;
    TDataEngine engine;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    fs::create_directories(pristine_->Path() / "db");
    TDataDirectory& database =
        session.OpenDatabase("Pristine", ForwardToBackSlashes((pristine_->Path() / "db").string()));
    for (const std::string& name : kTables) {
      kiwa_test::CreateBook(database, name);
      TDataCursor& cursor = kiwa_test::OpenBook(database, name);
      database.StartTransaction({name});
      for (int i = 1; i <= 30; ++i) {
        std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "P-" + std::to_string(i));
        cursor.AppendRecord(record.data());
      }
      database.Commit();
      database.FreeCursor(&cursor);
    }
    session.CloseDatabase(&database);
  }
  static void TearDownTestSuite() { delete pristine_; }

  static int runs(int writes) {
    const char* text = std::getenv("KIWA_JOINT_KILL_RUNS");
    return text != nullptr ? std::max(1, std::atoi(text)) : writes;
  }
  fs::path run() const { return folder_.Path() / "run"; }
  fs::path log() const { return folder_.Path() / "writes.log"; }
  void copyPristine() {
    fs::remove_all(run());
    fs::create_directories(run());
    for (const auto& entry : fs::directory_iterator(pristine_->Path() / "db")) {
      if (entry.path().filename() != "kura.lck") fs::copy(entry.path(), run());
    }
  }
  // Runs the helper on a fresh copy; its exit code (-1: killed).
  int commit(const std::string& tag, long killAt, bool durable) {
    copyPristine();
    return kiwa_test::WaitHelper(
        kiwa_test::SpawnHelper("commit_kill", {"joint", run().string(), tag, std::to_string(killAt),
                                               durable ? "1" : "0", log().string()}));
  }
  // Opens the tables (from the first'th on, round), checks each and tells whether each holds the
  // transaction of tag; then verifies each table closed.
  std::vector<bool> settle(const std::string& tag, size_t first) {
    std::vector<bool> committed;
    {
      TDataEngine engine;
      engine.Startup("kura.lck");
      TDataSession& session = engine.CreateSession();
      TDataDirectory& database = session.OpenDatabase("Run", ForwardToBackSlashes(run().string()));
      for (size_t k = 0; k < kTables.size(); ++k) {
        const std::string& name = kTables[(first + k) % kTables.size()];
        SCOPED_TRACE(name);
        TDataCursor& cursor = kiwa_test::OpenBook(database, name);
        std::set<std::string> names = kiwa_test::CheckBookTable(cursor);
        std::set<std::string> before;
        for (int i = 1; i <= 30; ++i) before.insert("P-" + std::to_string(i));
        std::set<std::string> after = before;
        after.erase("P-1");
        for (int i = 0; i <= 40; ++i) after.insert(tag + "-" + std::to_string(i));
        EXPECT_TRUE(names == before || names == after) << names.size() << " records";
        committed.push_back(names == after);
        database.FreeCursor(&cursor);
      }
      for (const std::string& name : kTables) {
        TDataCursor& cursor = database.CreateCursor();
        cursor.SetExclusive(true);
        cursor.SetTableName(name);
        EXPECT_TRUE(cursor.RepairTable(true)) << name << " does not verify clean";
        database.FreeCursor(&cursor);
      }
      session.CloseDatabase(&database);
    }
    return committed;
  }
  void expectAllOrNone(const std::vector<bool>& committed, bool expected) {
    ASSERT_EQ(committed.size(), kTables.size());
    for (bool each : committed) EXPECT_EQ(each, expected);
  }

  kiwa_test::TempFolder folder_;
  static kiwa_test::TempFolder* pristine_;
};

kiwa_test::TempFolder* JointCommitKillTest::pristine_ = nullptr;

TEST_F(JointCommitKillTest, AKillBeforeAnyWriteOfTheCommitLeavesEveryTableOrNone) {
  for (bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable" : "not durable");
    // A whole run first: it counts the commit's writes, and commits every table.
    ASSERT_EQ(commit("T", 0, durable), 0);
    const std::vector<std::string> writes = readLines(log());
    ASSERT_GT(writes.size(), 6u);
    expectAllOrNone(settle("T", 0), true);
    size_t records = 0;
    for (const std::string& write : writes) {
      records += write.ends_with(std::string(kJointCommitExtension)) ? 1 : 0;
    }
    EXPECT_EQ(records, 1u) << "one record per commit";
    for (const auto& entry : fs::directory_iterator(run())) {
      EXPECT_NE(entry.path().extension(), kJointCommitExtension) << "the record stays behind";
    }
    const int count = runs(static_cast<int>(writes.size()));
    for (int i = 0; i < count; ++i) {
      const long killAt = 1 + i % static_cast<long>(writes.size());
      SCOPED_TRACE("killed before write " + std::to_string(killAt) + " of " +
                   std::to_string(writes.size()));
      ASSERT_EQ(commit("T", killAt, durable), -1);
      // Before the record's write nothing is committed; after it, everything.
      bool recordWritten = false;
      for (long k = 0; k + 1 < killAt; ++k) {
        recordWritten = recordWritten || writes[k].ends_with(std::string(kJointCommitExtension));
      }
      expectAllOrNone(settle("T", static_cast<size_t>(i)), recordWritten);
    }
  }
}

TEST_F(JointCommitKillTest, ARecordCutShortMeansNoCommit) {
  ASSERT_EQ(commit("T", 0, false), 0);
  const std::vector<std::string> writes = readLines(log());
  long afterRecord = 0;
  std::string record;
  for (size_t k = 0; k < writes.size(); ++k) {
    if (writes[k].ends_with(std::string(kJointCommitExtension))) {
      afterRecord = static_cast<long>(k) + 2;
      record = writes[k];
    }
  }
  ASSERT_GT(afterRecord, 0);
  ASSERT_EQ(commit("T", afterRecord, false), -1);
  const fs::path path = run() / fs::path(record).filename();
  ASSERT_TRUE(fs::exists(path));
  fs::resize_file(path, fs::file_size(path) / 2);
  expectAllOrNone(settle("T", 1), false);
}

class SpillKillTest : public ::testing::Test {
 protected:
  static constexpr int kRecords = 2000;
  static void SetUpTestSuite() {
    pristine_ = new kiwa_test::TempFolder;
    TDataEngine engine;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    fs::create_directories(pristine_->Path() / "db");
    TDataDirectory& database =
        session.OpenDatabase("Pristine", ForwardToBackSlashes((pristine_->Path() / "db").string()));
    kiwa_test::CreateBook(database, "big");
    TDataCursor& cursor = kiwa_test::OpenBook(database, "big");
    database.StartTransaction({"big"});
    for (int i = 1; i <= kRecords; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "P-" + std::to_string(i));
      cursor.AppendRecord(record.data());
    }
    database.Commit();
    database.FreeCursor(&cursor);
    session.CloseDatabase(&database);
  }
  static void TearDownTestSuite() { delete pristine_; }

  static int runs() {
    const char* text = std::getenv("KIWA_SPILL_KILL_RUNS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 8;
  }
  fs::path run() const { return folder_.Path() / "run"; }
  fs::path log() const { return folder_.Path() / "writes.log"; }
  int transaction(long killAt) {
    fs::remove_all(run());
    fs::create_directories(run());
    for (const auto& entry : fs::directory_iterator(pristine_->Path() / "db")) {
      if (entry.path().filename() != "kura.lck") fs::copy(entry.path(), run());
    }
    return kiwa_test::WaitHelper(kiwa_test::SpawnHelper(
        "commit_kill",
        {"spill", run().string(), "T", std::to_string(killAt), "0", log().string()}));
  }
  // The table's names after a kill (as at the last commit: false; as at the next: true); the
  // table verifies clean.
  bool settle() {
    std::set<std::string> before;
    std::set<std::string> after;
    for (int i = 1; i <= kRecords; ++i) {
      before.insert("P-" + std::to_string(i));
      after.insert("T-" + std::to_string(i));
    }
    for (int i = 1; i <= 200; ++i) after.insert("T-A" + std::to_string(i));
    TDataEngine engine;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    TDataDirectory& database = session.OpenDatabase("Run", ForwardToBackSlashes(run().string()));
    TDataCursor& cursor = kiwa_test::OpenBook(database, "big");
    std::set<std::string> names = kiwa_test::CheckBookTable(cursor);
    EXPECT_TRUE(names == before || names == after) << names.size() << " records";
    database.FreeCursor(&cursor);
    TDataCursor& verify = database.CreateCursor();
    verify.SetExclusive(true);
    verify.SetTableName("big");
    EXPECT_TRUE(verify.RepairTable(true)) << "the table does not verify clean";
    database.FreeCursor(&verify);
    session.CloseDatabase(&database);
    return names == after;
  }

  kiwa_test::TempFolder folder_;
  static kiwa_test::TempFolder* pristine_;
};

kiwa_test::TempFolder* SpillKillTest::pristine_ = nullptr;

TEST_F(SpillKillTest, AKillDuringALargeExclusiveTransactionLeavesTheLastOrTheNextCommit) {
  ASSERT_EQ(transaction(0), 0);
  const std::vector<std::string> writes = readLines(log());
  // The cache wrote changes back before the commit: the undo file took the old bytes first.
  bool undo = false;
  for (const std::string& write : writes) {
    undo = undo || write.ends_with(std::string(kSpillUndoExtension));
  }
  ASSERT_TRUE(undo);
  EXPECT_TRUE(settle());
  EXPECT_FALSE(fs::exists(run() / ("big" + std::string(kSpillUndoExtension))));
  std::mt19937 random(std::random_device{}());
  const int count = runs();
  for (int i = 0; i < count; ++i) {
    // One kill in each of count equal stretches of the writes, at a random place in it.
    const auto from = static_cast<long>(writes.size() * i / count);
    const auto to = std::max(from, static_cast<long>(writes.size() * (i + 1) / count) - 1);
    const long killAt = 1 + std::uniform_int_distribution<long>(from, to)(random);
    SCOPED_TRACE("killed before write " + std::to_string(killAt) + " of " +
                 std::to_string(writes.size()));
    ASSERT_EQ(transaction(killAt), -1);
    settle();
  }
}

TEST_F(SpillKillTest, ARollbackPutsBackWhatTheCacheWroteBack) {
  fs::remove_all(run());
  fs::copy(pristine_->Path() / "db", run());
  fs::remove(run() / "kura.lck");
  {
    TDataEngine engine;
    engine.Settings().MaxTableDataBufferCount = 16;
    engine.Settings().MaxTableIndexBufferCount = 16;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    TDataDirectory& database = session.OpenDatabase("Run", ForwardToBackSlashes(run().string()));
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    cursor.SetTableName("big");
    cursor.OpenTable();
    database.StartTransaction({"big"});
    for (uint32_t n = 1; n <= kRecords; n += 3) {
      cursor.PlaceOnRecord(n);
      std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
      ASSERT_FALSE(record.empty());
      kiwa_test::SetText(cursor, record, 1, "R-" + std::to_string(n));
      cursor.ModifyRecord(record.data());
    }
    EXPECT_TRUE(fs::exists(run() / ("big" + std::string(kSpillUndoExtension))));
    database.Rollback();
    EXPECT_FALSE(fs::exists(run() / ("big" + std::string(kSpillUndoExtension))));
    database.FreeCursor(&cursor);
    session.CloseDatabase(&database);
  }
  EXPECT_FALSE(settle());
}

TEST(JointCommitRecord, DecodesOnlyWhole) {
  std::vector<TJointCommitPart> parts = {{"alpha", 0x12345678, 4096, 7, 8},
                                         {"beta", 0x9abcdef0, 1 << 20, 100, 101}};
  std::vector<uint8_t> bytes = EncodeJointCommitRecord(parts);
  std::vector<TJointCommitPart> decoded;
  ASSERT_TRUE(DecodeJointCommitRecord(bytes, decoded));
  EXPECT_EQ(decoded, parts);
  // A longer file (an older, longer record under the new one) still reads the new record.
  std::vector<uint8_t> longer = bytes;
  longer.resize(bytes.size() + 50, 0xee);
  EXPECT_TRUE(DecodeJointCommitRecord(longer, decoded));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(DecodeJointCommitRecord(std::span(bytes).first(cut), decoded)) << cut;
    EXPECT_TRUE(decoded.empty());
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> garbled = bytes;
    garbled[at] ^= 0x40;
    EXPECT_FALSE(DecodeJointCommitRecord(garbled, decoded)) << at;
  }
}

}  // namespace
}  // namespace kura
