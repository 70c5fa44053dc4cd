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
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/database/data_session.h"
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

}  // namespace
}  // namespace kura
