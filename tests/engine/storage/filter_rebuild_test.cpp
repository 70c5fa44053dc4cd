// Filter bitmaps built again on a local cursor: constants computed anew by ReapplyFilter, callback
// filters asked at every read bracket under strict change detection, a record whose test meets
// 8708 left out, and a callback filter applied after an expression asked only for what the
// expression leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/engine/storage/local_goods_fixture.h"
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
