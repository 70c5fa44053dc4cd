// The cursor dataset's filters: expression and callback filters switched by Filtered, Filter and
// OnFilterRecord, counts and record numbers under them, the find operations with and without
// Filtered, the saved filter state, and the filter slots that never reach the cursor's other
// filters; each on a local session and on a remote one against the real server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

using Titles = std::vector<std::string>;

class KuraDataSetFiltersTest : public DataSetTest {
 protected:
  // Handlers: N a multiple of 20; Title not t3.
  static void evenTens(kura::TDataSet* d, bool& accept) {
    accept = d->FieldByName("N")->AsInteger() % 20 == 0;
  }
  static void notThird(kura::TDataSet* d, bool& accept) {
    accept = d->FieldByName("Title")->AsString() != "t3";
  }
};

TEST_P(KuraDataSetFiltersTest, ExpressionAndCallbackFiltersShowTheRecordsTheyAccept) {
  makePlan(6);
  struct Case {
    std::string filter;
    kura::TFilterOptions options;
    kura::TFilterRecordEvent handler;
    Titles expected;
  };
  const std::vector<Case> cases = {
      {"N > 30", {}, nullptr, {"t4", "t5", "t6"}},
      {"Title = 'T2'", {kura::foCaseInsensitive}, nullptr, {"t2"}},
      {"Title = 't*'", {}, nullptr, {"t1", "t2", "t3", "t4", "t5", "t6"}},  // partial compare
      {"Title = 't*'", {kura::foNoPartialCompare}, nullptr, {}},
      {"", {}, evenTens, {"t2", "t4", "t6"}},
      {"N > 30", {}, evenTens, {"t4", "t6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TTestTable& t = table("plan");
    t.SetFilter(c.filter);
    t.SetFilterOptions(c.options);
    t.SetOnFilterRecord(c.handler);
    t.SetFiltered(true);
    t.Open();  // the filters are made as the dataset opens
    EXPECT_EQ(titles(t), c.expected);
    EXPECT_EQ(t.RecordCount(), static_cast<int>(c.expected.size()));
    t.Close();
  }
}

TEST_P(KuraDataSetFiltersTest, SwitchingFiltersOnAnOpenDatasetKeepsCountsAndNumbersInStep) {
  makePlan(6);
  TTestTable& t = table("plan");
  t.Open();
  // A Filter text builds nothing until Filtered is set.
  t.SetFilter("N > 20");
  EXPECT_TRUE(t.Cursor()->FilterHandles().empty());
  EXPECT_EQ(t.RecordCount(), 6);
  t.SetRecNo(3);
  t.SetFiltered(true);
  EXPECT_EQ(title(t), "t3");
  EXPECT_EQ(t.RecNo(), 1);
  EXPECT_EQ(t.RecordCount(), 4);
  t.Last();
  EXPECT_EQ(t.RecNo(), 4);
  // Filtered set to its value again still goes to the first record.
  t.SetFiltered(true);
  EXPECT_EQ(title(t), "t3");

  // Switching the text while filtered replaces the filter; a callback narrows it further.
  t.SetFilter("N < 50");
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t3", "t4"}));
  t.SetOnFilterRecord(notThird);
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t4"}));
  EXPECT_EQ(t.RecordCount(), 3);
  t.SetFilterOptions({kura::foCaseInsensitive});
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t4"}));
  t.SetOnFilterRecord(nullptr);
  t.SetFilter("");
  EXPECT_EQ(t.RecordCount(), 6);
  EXPECT_TRUE(t.Cursor()->FilterHandles().empty());

  // A handler that raises keeps the record and goes to the exception handler.
  t.SetFilter("N > 40");
  int reported = 0;
  kura::SetApplicationExceptionHandler([&](const std::exception&) { ++reported; });
  t.SetOnFilterRecord([](kura::TDataSet*, bool& accept) {
    accept = false;
    throw std::runtime_error("handler failed");
  });
  kura::SetApplicationExceptionHandler(nullptr);
  EXPECT_GT(reported, 0);
  EXPECT_EQ(titles(t), Titles{});  // Accept keeps the value the handler gave it
  t.SetOnFilterRecord(nullptr);
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 6);
  // An expression that does not parse raises and leaves the dataset unfiltered.
  t.SetFilter("N >");
  EXPECT_NE(engineCodeOf([&] { t.SetFiltered(true); }), 0);
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST_P(KuraDataSetFiltersTest, FilterSlotsNeverDropOrSwitchTheCursorsOtherFilters) {
  makePlan(6);
  TTestTable& t = table("plan");
  t.Open();
  // A filter the dataset did not make.
  const uint32_t own = addCursorFilter(t, "N > 10");
  t.First();
  // Filtered on and off with no Filter and no handler, a handler added and removed, a text set and
  // emptied: the empty slots hand nothing to the cursor.
  t.SetFiltered(true);
  t.SetOnFilterRecord(notThird);
  t.SetOnFilterRecord(nullptr);
  t.SetFilter("N < 60");
  t.SetFilter("");
  t.SetFiltered(false);
  ASSERT_EQ(t.Cursor()->FilterHandles(), std::vector<uint32_t>{own});
  EXPECT_TRUE(t.Cursor()->GetFilter(own).IsActive);
  EXPECT_EQ(t.RecordCount(), 5);
  EXPECT_EQ(titles(t).front(), "t2");
}

TEST_P(KuraDataSetFiltersTest, FindVisitsOnlyAcceptedRecordsAndLeavesTheWholeSetShown) {
  makePlan(6);
  TTestTable& t = table("plan");
  t.Open();
  t.SetFilter("N <> 30 AND N <> 40");
  const std::vector<std::pair<std::function<bool()>, std::string>> steps = {
      {[&] { return t.FindFirst(); }, "t1"}, {[&] { return t.FindNext(); }, "t2"},
      {[&] { return t.FindNext(); }, "t5"},  {[&] { return t.FindLast(); }, "t6"},
      {[&] { return t.FindPrior(); }, "t5"}, {[&] { return t.FindPrior(); }, "t2"},
  };
  for (const auto& [find, expected] : steps) {
    EXPECT_TRUE(find());
    EXPECT_EQ(title(t), expected);
  }
  // The dataset shows every record again around the found one.
  for (uint32_t handle : t.Cursor()->FilterHandles()) {
    EXPECT_FALSE(t.Cursor()->GetFilter(handle).IsActive);
  }
  EXPECT_EQ(t.RecordCount(), 6);
  t.Next();
  EXPECT_EQ(title(t), "t3");
  // Nothing more in that direction: false, the dataset stays.
  t.FindLast();
  EXPECT_FALSE(t.FindNext());
  EXPECT_EQ(title(t), "t6");
  EXPECT_FALSE(t.Found());

  // Filtered: the search walks the filtered set itself.
  t.SetFilter("N > 30");
  t.SetFiltered(true);
  EXPECT_TRUE(t.FindFirst());
  EXPECT_EQ(title(t), "t4");
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(title(t), "t5");
  EXPECT_EQ(t.RecordCount(), 3);
}

TEST_P(KuraDataSetFiltersTest, SavedFilterStateComesBackWithItsRange) {
  makePlan(6);
  TTestTable& t = table("plan");
  t.Open();
  t.SetFilter("N <> 30");
  t.SetFiltered(true);
  t.SetKeyBuffer(kura::kiRangeStart, true);
  t.FieldByName("Num")->SetValue(2);
  t.Post();
  t.SetKeyBuffer(kura::kiRangeEnd, true);
  t.FieldByName("Num")->SetValue(5);
  t.Post();
  ASSERT_TRUE(t.ApplyKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t2", "t4", "t5"}));

  // Saving clears the properties and keeps the cursor's filters and range; the range removed
  // meanwhile comes back with the restored state.
  t.SaveFilterState();
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.Filter(), "");
  EXPECT_TRUE(t.ResetKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t4", "t5", "t6"}));
  t.RestoreFilterState();
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(t.Filter(), "N <> 30");
  EXPECT_EQ(titles(t), (Titles{"t2", "t4", "t5"}));

  // Clearing switches every filter off and removes the range.
  t.ClearFilters();
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t3", "t4", "t5", "t6"}));

  // A state saved before the dataset closed names no filter of the next cursor.
  t.SetFilter("N <> 30");
  t.SetFiltered(true);
  t.SaveFilterState();
  t.Close();
  t.Open();
  addCursorFilter(t, "N > 10");
  t.RestoreFilterState();
  t.SetFilter("N < 60");
  EXPECT_EQ(titles(t), (Titles{"t2", "t3", "t4", "t5"}));
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraDataSetFiltersTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
