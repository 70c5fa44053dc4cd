// Filter bitmaps built again on a local cursor: constants computed anew by ReapplyFilter, callback
// filters asked at every read bracket under strict change detection, a record whose test meets
// 8708 left out, and a callback filter applied after an expression asked only for what the
// expression leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/engine/storage/support/local_goods_fixture.h"
#include "tests/support/filter_table.h"

namespace kura {
namespace {

using kiwa_test::TGoodsRow;

class FilterRebuildTest : public kiwa_test::LocalGoodsTest {
 protected:
  FilterRebuildTest() : LocalGoodsTest(200, 9) {}
  template <typename Pred>
  size_t count(Pred pred) const {
    size_t n = 0;
    for (const TGoodsRow& r : rows_) n += pred(r) ? 1 : 0;
    return n;
  }
};

// Records met by a callback filter, and the records it refuses with 8708.
struct TProbe {
  std::set<uint32_t> asked;
  uint32_t vanishing = 0;
  int calls = 0;
  static bool Test(void* owner, uint32_t, const uint8_t*, uint32_t n) {
    auto* self = static_cast<TProbe*>(owner);
    ++self->calls;
    self->asked.insert(n);
    if (n == self->vanishing) {
      TErrorContext context;
      context.errorCode = KURA_KEYORRECDELETED;
      EngineRaiseError(context);
    }
    return true;
  }
};

TEST_F(FilterRebuildTest, ReapplyComputesDerivedConstantsAgain) {
  uint32_t handle = 0;
  cursor_->AddFilter(nullptr, "Qty > 0", handle, false, false, false, false, nullptr, true,
                     nullptr);
  // The constant stands for a value the caller computes: a column of its own.
  TExpToken source;
  source.Kind = tkColumn;
  source.ColumnName = "Limit";
  source.DataType = edtInteger;
  source.SetSize(4);
  cursor_->GetFilter(handle).Expression->Right->SourceExpression = &source;
  int32_t limit = 30;
  TColumnValueFunc column = [&limit](THandleObject*, const uint8_t*, TExpToken* token) {
    token->SetSize(4);
    EncodeFixed32(token->Value(), static_cast<uint32_t>(limit));
    token->IsNull = false;
  };
  cursor_->ActivateFilter(handle);
  cursor_->ReapplyFilter(handle, 0, column, nullptr);
  EXPECT_EQ(cursor_->FilteredCount(), count([](auto& r) { return r.qty && *r.qty > 30; }));
  limit = -10;
  cursor_->ReapplyFilter(handle, 0, column, nullptr);
  EXPECT_EQ(cursor_->FilteredCount(), count([](auto& r) { return r.qty && *r.qty > -10; }));
  cursor_->GetFilter(handle).Expression->Right->SourceExpression = nullptr;
}

TEST_F(FilterRebuildTest, ReapplyPlacedAtAnEdgeReadsAsAfterSetToBeginOrEnd) {
  // A reapply (or an activation) that places the cursor at an edge must leave it exactly where
  // SetToBegin / SetToEnd would: the reads that follow give the same records, in physical order and
  // in index order, whatever record the cursor stood on (one the new value leaves out included).
  TExpToken source;
  source.Kind = tkColumn;
  source.ColumnName = "Limit";
  source.DataType = edtInteger;
  source.SetSize(4);
  int32_t limit = 0;
  TColumnValueFunc column = [&limit](THandleObject*, const uint8_t*, TExpToken* token) {
    token->SetSize(4);
    EncodeFixed32(token->Value(), static_cast<uint32_t>(limit));
    token->IsNull = false;
  };
  using TPlace = TDataCursor::TFilterPlace;
  std::vector<uint8_t> record(cursor_->RecordSize());
  size_t read = 0;
  // Physical order, the primary index and ByQty, the filtered column's own.
  for (const int slot : {kPhysicalOrderSlot, 0, 3}) {
    SCOPED_TRACE(slot);
    cursor_->SwitchToIndex(slot);
    uint32_t handle = 0;
    cursor_->AddFilter(nullptr, "Qty > 0", handle, false, false, false, false, nullptr, true,
                       nullptr);
    cursor_->GetFilter(handle).Expression->Right->SourceExpression = &source;
    cursor_->ActivateFilter(handle);
    for (const int32_t value : {-20, 40, 10, 1000}) {
      SCOPED_TRACE(value);
      for (const TPlace place : {TPlace::Begin, TPlace::End}) {
        const bool backward = place == TPlace::End;
        // Stand on some record of the old set, then take the new value.
        cursor_->SetToBegin();
        for (int i = 0; i < 5; ++i) cursor_->GetNextRecord(record.data());
        limit = value;
        ASSERT_TRUE(cursor_->ReapplyFilter(handle, 0, column, nullptr, place));
        std::vector<uint32_t> ids;
        while ((backward ? cursor_->GetPriorRecord(record.data())
                         : cursor_->GetNextRecord(record.data())) == 0)
          ids.push_back(kiwa_test::RecordIdOf(record));
        EXPECT_EQ(ids, kiwa_test::WalkIds(*cursor_, backward));
        read += ids.size();
        // An activation placed at the edge leaves the cursor there as well.
        cursor_->DeactivateFilter(handle);
        cursor_->SetToBegin();
        for (int i = 0; i < 5; ++i) cursor_->GetNextRecord(record.data());
        cursor_->ActivateFilter(handle, place);
        std::vector<uint32_t> activated;
        while ((backward ? cursor_->GetPriorRecord(record.data())
                         : cursor_->GetNextRecord(record.data())) == 0)
          activated.push_back(kiwa_test::RecordIdOf(record));
        EXPECT_EQ(activated, ids);
      }
    }
    cursor_->GetFilter(handle).Expression->Right->SourceExpression = nullptr;
    cursor_->DropFilter(handle);
  }
  EXPECT_GT(read, 0u);
}

// A read past either edge in physical order leaves the cursor on the edge record, counted at its
// place: the read back in the other direction starts from there, with or without a filter, whose
// set may be empty or hold a single record.
TEST_F(FilterRebuildTest, PhysicalReadsPastAnEdgeStayOnTheEdgeRecord) {
  cursor_->SwitchToIndex(kPhysicalOrderSlot);
  std::vector<uint8_t> record(cursor_->RecordSize());
  // A quantity only one record has.
  std::string single;
  for (const TGoodsRow& row : rows_) {
    if (row.qty && single.empty() &&
        count([&](auto& r) { return r.qty && *r.qty == *row.qty; }) == 1)
      single = "Qty = " + std::to_string(*row.qty);
  }
  ASSERT_FALSE(single.empty());
  for (const std::string& condition :
       {std::string(), single, std::string("Qty > 40"), std::string("Qty > 100000")}) {
    SCOPED_TRACE(condition);
    uint32_t handle = 0;
    if (!condition.empty()) {
      cursor_->AddFilter(nullptr, condition, handle, false, false, false, false, nullptr, true,
                         nullptr);
      cursor_->ActivateFilter(handle);
    }
    const std::vector<uint32_t> forward = kiwa_test::WalkIds(*cursor_);
    EXPECT_EQ(forward.size(), cursor_->FilteredCount());
    EXPECT_NE(cursor_->GetNextRecord(record.data()), 0);  // still past the end
    if (!forward.empty()) {
      EXPECT_EQ(cursor_->GetRecordNumber(), forward.size());
      ASSERT_EQ(cursor_->GetPriorRecord(record.data()), 0);
      EXPECT_EQ(kiwa_test::RecordIdOf(record), forward.back());
    }
    std::vector<uint32_t> backward;
    cursor_->SetToEnd();
    while (cursor_->GetPriorRecord(record.data()) == 0)
      backward.push_back(kiwa_test::RecordIdOf(record));
    EXPECT_EQ(backward, std::vector<uint32_t>(forward.rbegin(), forward.rend()));
    EXPECT_NE(cursor_->GetPriorRecord(record.data()), 0);
    if (!forward.empty()) {
      EXPECT_EQ(cursor_->GetRecordNumber(), 1u);
      ASSERT_EQ(cursor_->GetNextRecord(record.data()), 0);
      EXPECT_EQ(kiwa_test::RecordIdOf(record), forward.front());
    }
    if (handle != 0) cursor_->DropFilter(handle);
  }
}

// The first constant of tree, depth first.
TExpToken* firstConstant(TExpToken* tree) {
  if (tree == nullptr || tree->Kind == tkConstant) return tree;
  for (TExpToken* child : {tree->Left, tree->Right})
    if (TExpToken* found = firstConstant(child)) return found;
  for (TExpToken* argument : tree->Args)
    if (TExpToken* found = firstConstant(argument)) return found;
  return nullptr;
}

TEST_F(FilterRebuildTest, ReappliedIndexTermsHoldExactlyTheRecordsOfTheNewValue) {
  // Each reapply builds the bitmap again, from the index keys where the value allows it: no
  // record of the value before may stay. The value comes from a Float: it converts to the
  // Integer column where it stands for the same number (answered from the index) and stays a
  // Float where it does not (answered record by record); NULL answers as the evaluator says.
  // A cursor that uses no index gives the records to expect.
  TDataCursor& evaluated = database_->CreateCursor();
  evaluated.SetTableName("goods");
  evaluated.OpenTable();
  evaluated.SetFilterIndexUse(false);
  std::optional<double> value;
  TColumnValueFunc column = [&value](THandleObject*, const uint8_t*, TExpToken* token) {
    token->DataType = edtFloat;
    token->SetSize(8);
    const double number = value.value_or(0);
    std::memcpy(token->Value(), &number, sizeof number);
    token->IsNull = !value.has_value();
  };
  TExpToken source;
  source.Kind = tkColumn;
  source.ColumnName = "Limit";
  source.DataType = edtFloat;
  source.SetSize(8);
  const std::optional<double> values[] = {30.0, 2.5, std::nullopt, 7.0, -50.0, 0.0};
  size_t found = 0;
  for (const char* filter : {"Qty = 0", "Qty <> 0", "Qty < 0", "Qty >= 0", "Qty IN (0, 7)"}) {
    SCOPED_TRACE(filter);
    uint32_t handles[2] = {};
    TDataCursor* cursors[2] = {cursor_, &evaluated};
    for (int i = 0; i < 2; ++i) {
      cursors[i]->AddFilter(nullptr, filter, handles[i], false, false, false, false, nullptr, true,
                            nullptr);
      firstConstant(cursors[i]->GetFilter(handles[i]).Expression.get())->SourceExpression = &source;
      cursors[i]->ActivateFilter(handles[i]);
    }
    for (const std::optional<double>& v : values) {
      SCOPED_TRACE(v.has_value() ? std::to_string(*v) : std::string("NULL"));
      value = v;
      for (int i = 0; i < 2; ++i) cursors[i]->ReapplyFilter(handles[i], 0, column, nullptr);
      const std::vector<uint32_t> ids = kiwa_test::WalkIds(*cursor_);
      EXPECT_EQ(ids, kiwa_test::WalkIds(evaluated));
      found += ids.size();
    }
    for (int i = 0; i < 2; ++i) {
      firstConstant(cursors[i]->GetFilter(handles[i]).Expression.get())->SourceExpression = nullptr;
      cursors[i]->DropFilter(handles[i]);
    }
  }
  EXPECT_GT(found, 0u);
  database_->FreeCursor(&evaluated);
}

TEST_F(FilterRebuildTest, CallbacksSeeWhatTheExpressionLeavesAndLose8708Records) {
  uint32_t first = 0, second = 0;
  cursor_->AddFilter(nullptr, "W < 100", first, false, false, false, false, nullptr, true, nullptr);
  TProbe probe;
  probe.vanishing = 0;
  cursor_->AddFilter(&probe, "", second, false, false, false, true, &TProbe::Test, false, nullptr);
  // Big is not indexed: the expression is not fully optimised, so the callback, applied after
  // it, is asked only for the records with W below 100.
  uint32_t third = 0;
  cursor_->AddFilter(nullptr, "W < 100 AND Big <> 5", third, false, false, false, false, nullptr,
                     true, nullptr);
  cursor_->DropFilter(first);
  cursor_->ActivateFilter(0);
  std::set<uint32_t> wanted;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].w && *rows_[i].w < 100) wanted.insert(static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(probe.asked, wanted);
  EXPECT_EQ(cursor_->FilteredCount(), wanted.size());
  // A record whose test meets 8708 is left out, and the build carries on.
  probe.vanishing = *wanted.begin();
  probe.asked.clear();
  cursor_->DeactivateFilter(second);
  cursor_->ActivateFilter(second);
  EXPECT_EQ(probe.asked, wanted);
  EXPECT_EQ(cursor_->FilteredCount(), wanted.size() - 1);
}

TEST_F(FilterRebuildTest, StrictReadsAskCallbackFiltersAgain) {
  session_.SetStrictChangeDetection(true);
  TProbe probe;
  uint32_t handle = 0;
  cursor_->AddFilter(&probe, "", handle, false, false, false, false, &TProbe::Test, false, nullptr);
  cursor_->ActivateFilter(handle);
  const int afterActivation = probe.calls;
  EXPECT_GE(afterActivation, 200);
  cursor_->SetToBegin();
  EXPECT_GE(probe.calls, afterActivation + 200);
}

}  // namespace
}  // namespace kura
