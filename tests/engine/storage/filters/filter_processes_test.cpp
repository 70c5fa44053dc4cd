// Filters and the writes of another process: after the program "records" (records_helper_main.cpp)
// appends and modifies records of "book", a filtered cursor's visible set, in index and physical
// order, equals the one a fresh build gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/filter_table.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

class FilterProcessesTest : public ::testing::Test {
 protected:
  FilterProcessesTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    engine_.Settings().TableWriteLockRetryCount = 2000;
    engine_.Settings().TableWriteLockWaitTime = 1;
    database_ = &session_.OpenDatabase("data", dataFolder());
    kiwa_test::CreateBook(*database_);
    TDataCursor& writer = kiwa_test::OpenBook(*database_);
    for (int i = 1; i <= 40; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(writer, "N-" + std::to_string(i));
      kiwa_test::SetInteger(writer, record, 2, i * 7 % 100);
      writer.AppendRecord(record.data());
    }
    database_->FreeCursor(&writer);
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  TDataCursor& filtered(int slot) {
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    if (slot == kPhysicalOrderSlot)
      cursor.SwitchToIndex(kPhysicalOrderSlot);
    else
      cursor.SetIndexName("ByName");
    uint32_t handle = 0;
    cursor.AddFilter(nullptr, "\"Count\" > 60 OR Name = 'X-2'", handle, false, false, false, false,
                     nullptr, true, nullptr);
    cursor.ActivateFilter(handle);
    return cursor;
  }
  int run(const std::vector<std::string>& arguments) {
    return kiwa_test::WaitHelper(kiwa_test::SpawnHelper("records", arguments));
  }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

TEST_F(FilterProcessesTest, AnotherProcessesCommitsReachTheBitmaps) {
  TDataCursor& byName = filtered(1);
  TDataCursor& physical = filtered(kPhysicalOrderSlot);
  const uint32_t before = byName.FilteredCount();
  EXPECT_EQ(physical.FilteredCount(), before);
  // Five records, one of which ("X-2") passes; record 3 (Count 21) is raised to 90 and passes.
  ASSERT_EQ(run({"append", dataFolder(), "5", "X", "2000"}), 0);
  ASSERT_EQ(run({"modify", dataFolder(), "3", "90"}), 0);
  for (TDataCursor* cursor : {&byName, &physical}) {
    cursor->Refresh();
    TDataCursor& fresh = filtered(cursor->CurrentIndex());
    EXPECT_EQ(cursor->FilteredCount(), before + 2);
    EXPECT_EQ(cursor->FilteredCount(), fresh.FilteredCount());
    EXPECT_EQ(kiwa_test::WalkIds(*cursor), kiwa_test::WalkIds(fresh));
    std::vector<uint32_t> backward = kiwa_test::WalkIds(*cursor, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, kiwa_test::WalkIds(fresh));
  }
}

// What a callback filter saw of the table's read lock, record by record; at record writeAt it
// changes record 5 through another session.
struct TScanProbe {
  TDataCursor* cursor = nullptr;
  TDataDirectory* other = nullptr;
  uint32_t writeAt = 0;
  uint32_t seen = 0;
  uint32_t heldLocked = 0;  // records tested while the read lock was held
};

bool probeRecord(void* owner, uint32_t, const uint8_t*, uint32_t) {
  TScanProbe& probe = *static_cast<TScanProbe*>(owner);
  ++probe.seen;
  if (probe.cursor->Table()->LockSlot()->Held() != 0) ++probe.heldLocked;
  if (probe.seen == probe.writeAt) {
    TDataCursor& writer = kiwa_test::OpenBook(*probe.other);
    writer.PlaceOnRecord(5);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(writer);
    kiwa_test::SetInteger(writer, record, 2, 99);
    writer.ModifyRecord(record.data());
    probe.other->FreeCursor(&writer);
  }
  return true;
}

// A long record-by-record scan gives the table's read lock up as it goes (here after every record:
// 40 records, fewer than TableMaxReadLockCount). After a read from disk took it, the records the
// cache serves take no lock again: the writer of another session gets in in the middle of the
// scan, and the cursor sees its change afterwards.
TEST_F(FilterProcessesTest, AScanServedByTheCacheHoldsNoReadLockAfterItsFirstYield) {
  ASSERT_EQ(run({"modify", dataFolder(), "3", "90"}), 0);  // the next read goes to disk
  TDataSession& otherSession = engine_.CreateSession();
  TDataDirectory& other = otherSession.OpenDatabase("other", dataFolder());
  TDataCursor& cursor = kiwa_test::OpenBook(*database_);
  cursor.SwitchToIndex(kPhysicalOrderSlot);
  TScanProbe probe;
  probe.cursor = &cursor;
  probe.other = &other;
  probe.writeAt = 20;
  uint32_t handle = 0;
  cursor.AddFilter(&probe, "", handle, false, false, false, false, probeRecord, false, nullptr);
  cursor.ActivateFilter(handle);
  EXPECT_GE(probe.seen, 40u);
  EXPECT_LE(probe.heldLocked, 2u);
  EXPECT_EQ(cursor.Table()->LockSlot()->Held(), 0);  // the scan ended its read section

  cursor.Refresh();
  cursor.PlaceOnRecord(5);
  EXPECT_EQ(kiwa_test::GetInteger(cursor, cursor.CurrentRecord(), 2), 99);
  cursor.PlaceOnRecord(3);
  EXPECT_EQ(kiwa_test::GetInteger(cursor, cursor.CurrentRecord(), 2), 90);
}

}  // namespace
}  // namespace kura
