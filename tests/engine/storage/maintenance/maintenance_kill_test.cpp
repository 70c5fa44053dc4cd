// Maintenance killed at any moment: a helper process adds an index, optimises, empties or repairs
// a table with small caches and is killed with SIGKILL after a random delay. Afterwards the table
// opens (after a repair where needed), verifies clean, and holds every record it held before, by
// RecordID and content, except those the operation removes by design (emptying removes all or
// none).
//
// CI runs a table of 2,000 records and two kills per operation. KIWA_MAINTENANCE_KILL_RUNS=50 (or
// any count) runs that many kills per operation on a table of 20,000 records.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

struct TKillPlan {
  int runs = 2;
  int records = 2000;
};

TKillPlan killPlan() {
  TKillPlan plan;
  if (const char* runs = std::getenv("KIWA_MAINTENANCE_KILL_RUNS")) {
    plan.runs = std::max(1, std::atoi(runs));
    plan.records = 20000;
  }
  return plan;
}

// Name and Count of a record.
using TContents = std::map<uint32_t, std::pair<std::string, int32_t>>;

class MaintenanceKillTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new kiwa_test::TempFolder;
    TDataEngine engine;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    fs::create_directories(pristine_->Path() / "db");
    TDataDirectory& database =
        session.OpenDatabase("Pristine", ForwardToBackSlashes((pristine_->Path() / "db").string()));
    TTableDefinition d = kiwa_test::BookDefinition("kill");
    d.indexes.resize(1);  // no ByName: the add-index run makes it
    TIndexDescriptor byCount;
    byCount.name = "ByCount";
    byCount.fieldNumbers[0] = 2;
    d.indexes.push_back(byCount);
    d.fields[1].maximumText.clear();
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    cursor.CreateTable(d, true);
    for (int i = 1; i <= killPlan().records; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "K-" + std::to_string(i));
      kiwa_test::SetInteger(cursor, record, 2, (i * 7919) % 1000);
      cursor.AppendRecord(record.data());
    }
    // A few gaps in the physical order: deleted records in the free chain.
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int i = 0; i < 3; ++i) {
      cursor.MoveBy(97);
      record = kiwa_test::ReadForEdit(cursor);
      cursor.DeleteRecord(record.data());
    }
    cursor.CloseTable();
    contents_ = new TContents(read(database));
    session.CloseDatabase(&database);
  }
  static void TearDownTestSuite() {
    delete contents_;
    delete pristine_;
  }
  static TContents read(TDataDirectory& database) {
    TContents result;
    TDataCursor& cursor = kiwa_test::OpenBook(database, "kill");
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize());
    while (cursor.GetNextRecord(record.data()) == 0) {
      result[TDataCursor::GetRecordID(record.data())] = {kiwa_test::GetText(cursor, record, 1),
                                                         kiwa_test::GetInteger(cursor, record, 2)};
    }
    database.FreeCursor(&cursor);
    return result;
  }
  // A fresh copy of the pristine table in the run's folder.
  void copyPristine() {
    fs::remove_all(run());
    fs::create_directories(run());
    for (const auto& entry : fs::directory_iterator(pristine_->Path() / "db")) {
      if (entry.path().filename() != "kura.lck") fs::copy(entry.path(), run());
    }
  }
  fs::path run() const { return folder_.Path() / "run"; }
  // Opens (repairing when the open or a verify fails), verifies and reads the run's table.
  TContents settle() {
    TDataEngine engine;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    TDataDirectory& database = session.OpenDatabase("Run", ForwardToBackSlashes(run().string()));
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    cursor.SetTableName("kill");
    bool sound = false;
    try {
      cursor.OpenTable();
      cursor.CloseTable();
      sound = cursor.RepairTable(true);
    } catch (const EKuraEngineError&) {
      cursor.CloseTable();
    }
    if (!sound) cursor.RepairTable(false);
    EXPECT_TRUE(cursor.RepairTable(true)) << "the table does not verify clean";
    database.FreeCursor(&cursor);
    TContents result = read(database);
    session.CloseDatabase(&database);
    return result;
  }

  kiwa_test::TempFolder folder_;
  static kiwa_test::TempFolder* pristine_;
  static TContents* contents_;
};

kiwa_test::TempFolder* MaintenanceKillTest::pristine_ = nullptr;
TContents* MaintenanceKillTest::contents_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Operations, MaintenanceKillTest,
                         ::testing::Values("addindex", "optimise", "empty", "repair"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(MaintenanceKillTest, AKilledOperationLosesNoRecord) {
  const std::string action = GetParam();
  const std::string folder = run().string();
  // One whole run first: its length bounds the random delays.
  copyPristine();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kiwa_test::WaitHelper(kiwa_test::SpawnHelper("maintenance", {action, folder})), 0);
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> delay(0, length.count());
  for (int run = 0; run < killPlan().runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    copyPristine();
    pid_t child = kiwa_test::SpawnHelper("maintenance", {action, folder});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(child, SIGKILL);
    kiwa_test::WaitHelper(child);
    const TContents after = settle();
    if (action == "empty" && after.empty()) continue;  // emptied: removed by design
    EXPECT_EQ(after.size(), contents_->size());
    EXPECT_TRUE(after == *contents_) << "records differ after a kill";
  }
}

}  // namespace
}  // namespace kura
