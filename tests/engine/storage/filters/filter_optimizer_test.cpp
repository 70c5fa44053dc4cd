// Filter optimisation on a local cursor: the levels of terms, the records of NULL, reversed and
// negated index terms, the cost estimates, the reordering of AND terms, and the way comparisons
// are turned round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/library/exp_tree.h"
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

class FilterOptimizerTest : public kiwa_test::LocalGoodsTest {
 protected:
  FilterOptimizerTest() : LocalGoodsTest(600, 3) {}
  uint32_t add(const std::string& text, bool estimate = false, bool caseInsensitive = false) {
    uint32_t handle = 0;
    cursor_->AddFilter(nullptr, text, handle, false, caseInsensitive, estimate, false, nullptr,
                       true, nullptr);
    return handle;
  }
  std::vector<uint32_t> select(const std::string& text) {
    const uint32_t handle = add(text);
    cursor_->ActivateFilter(handle);
    std::vector<uint32_t> ids = kiwa_test::WalkIds(*cursor_);
    cursor_->DropFilter(handle);
    return ids;
  }
  template <typename Pred>
  std::vector<uint32_t> expected(Pred pred) const {
    return kiwa_test::IdsWhere(rows_, pred);
  }
};

TEST_F(FilterOptimizerTest, LevelsOfTerms) {
  struct TCase {
    const char* filter;
    bool caseInsensitive;
    uint8_t level;
  } cases[] = {
      {"Qty > 10", false, kOptimizeFull},            // ByQty leads with Qty
      {"Big > 10", false, kOptimizeNone},            // no index on Big
      {"Qty = 1 OR Big = 2", false, kOptimizeNone},  // OR needs both sides
      {"Qty = 1 AND Big = 2", false, kOptimizePartial},
      {"NOT (Qty = 1)", false, kOptimizePartial},
      {"Name = 'ab*'", true, kOptimizeFull},  // prefix on ByNameCI
      {"Name <> 'ab*'", false, kOptimizePartial},
      {"Name LIKE 'ab%'", false, kOptimizeFull},  // a prefix pattern
      {"Name LIKE '%ab'", false, kOptimizeNone},
      {"Qty IN (1, 2, NULL)", false, kOptimizeFull},
      {"Qty BETWEEN 5 AND 1", false, kOptimizeFull},
      {"Qty > 2.5", false, kOptimizeNone},                  // a fraction keeps its own type
      {"Small = 100000", false, kOptimizeNone},             // beyond SmallInt
      {"Name = 'abababababababab'", false, kOptimizeNone},  // longer than the field
      {"1 = 1", false, kOptimizeFull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.filter);
    const uint32_t handle = add(c.filter, false, c.caseInsensitive);
    EXPECT_EQ(cursor_->GetFilter(handle).OptimizeLevel, c.level);
    cursor_->DropFilter(handle);
  }
  EXPECT_EQ(TDataCursor::CombineAndLevel(kOptimizeFull, kOptimizeNone), kOptimizePartial);
  EXPECT_EQ(TDataCursor::CombineOrLevel(kOptimizePartial, kOptimizeFull), kOptimizePartial);
  EXPECT_EQ(TDataCursor::CombineOrLevel(kOptimizeFull, kOptimizeNone), kOptimizeNone);
}

TEST_F(FilterOptimizerTest, IndexTermsAnswerNullsAsEvaluationDoes) {
  // "<>" takes the NULLs in, orderings leave them out, a NULL constant orders nothing.
  EXPECT_EQ(select("Qty <> 5"), expected([](const TGoodsRow& r) { return r.qty != 5; }));
  EXPECT_EQ(select("Qty < 5"), expected([](const TGoodsRow& r) { return r.qty && *r.qty < 5; }));
  EXPECT_TRUE(select("Qty > NULL").empty());
  EXPECT_EQ(select("Qty = NULL"), expected([](const TGoodsRow& r) { return !r.qty; }));
  EXPECT_TRUE(select("Qty BETWEEN 5 AND 1").empty());
  EXPECT_EQ(select("NOT (Qty = 1)"), expected([](const TGoodsRow& r) { return r.qty != 1; }));
  // A descending index: the greater prices come first in its keys.
  EXPECT_EQ(select("Price >= 3"),
            expected([](const TGoodsRow& r) { return r.price && *r.price >= 3; }));
  // NOT BETWEEN holds for a NULL price: BETWEEN fails there.
  EXPECT_EQ(select("Price NOT BETWEEN -1 AND 1"),
            expected([](const TGoodsRow& r) { return !r.price || *r.price < -1 || *r.price > 1; }));
}

TEST_F(FilterOptimizerTest, IndexTermsOfEachTypeTakeNullsAsRecordByRecordEvaluation) {
  // A term of a type other than text settles a NULL column from its shape alone; a cursor that
  // uses no index asks the evaluator for each record.
  TDataCursor& evaluated = database_->CreateCursor();
  evaluated.SetTableName("goods");
  evaluated.OpenTable();
  evaluated.SetFilterIndexUse(false);
  const char* columns[] = {"Qty", "Price", "Small", "W"};
  const char* shapes[] = {
      "= 3", "<> 3", "< 3", "<= 3", "> 3", ">= 3", "BETWEEN 1 AND 20", "NOT BETWEEN 1 AND 20"};
  for (const char* column : columns) {
    for (const char* shape : shapes) {
      const std::string filter = std::string(column) + " " + shape;
      SCOPED_TRACE(filter);
      const uint32_t handle = add(filter);
      EXPECT_EQ(cursor_->GetFilter(handle).OptimizeLevel, kOptimizeFull);
      cursor_->ActivateFilter(handle);
      const std::vector<uint32_t> ids = kiwa_test::WalkIds(*cursor_);
      cursor_->DropFilter(handle);
      uint32_t other = 0;
      evaluated.AddFilter(nullptr, filter, other, false, false, false, false, nullptr, true,
                          nullptr);
      evaluated.ActivateFilter(other);
      EXPECT_EQ(ids, kiwa_test::WalkIds(evaluated));
      evaluated.DropFilter(other);
    }
  }
}

TEST_F(FilterOptimizerTest, EstimatesCountKeysAndPriceTheirScan) {
  const uint32_t handle = add("Qty = 3", true);
  const TExpToken& term = *cursor_->GetFilter(handle).Expression;
  const auto count =
      static_cast<int64_t>(expected([](const TGoodsRow& r) { return r.qty == 3; }).size());
  EXPECT_EQ(term.EstimatedCount, count);
  // ByQty: flag and value (5 bytes) and the RecordID (4); keys stored whole: 40 % more.
  EXPECT_EQ(term.EstimatedCost, count * 9 + (count * 9 * 4) / 10);
  // ByW keeps its keys compressed: 30 % more.
  const uint32_t compressed = add("W = 7", true);
  const TExpToken& w = *cursor_->GetFilter(compressed).Expression;
  EXPECT_EQ(w.EstimatedCost,
            int64_t{w.EstimatedCount} * 7 + (int64_t{w.EstimatedCount} * 7 * 3) / 10);
}

TEST_F(FilterOptimizerTest, EstimatesOfComparisonsCountTheirKeysExactly) {
  using TPred = bool (*)(const TGoodsRow&);
  const struct {
    const char* filter;
    TPred pred;
  } cases[] = {
      {"Qty < 5", [](const TGoodsRow& r) { return r.qty && *r.qty < 5; }},
      {"Qty >= -10", [](const TGoodsRow& r) { return r.qty && *r.qty >= -10; }},
      {"Qty > 50", [](const TGoodsRow& r) { return r.qty && *r.qty > 50; }},
      {"Qty <= -50", [](const TGoodsRow& r) { return r.qty && *r.qty <= -50; }},
      {"Price >= 3", [](const TGoodsRow& r) { return r.price && *r.price >= 3; }},  // descending
      {"Price < -5", [](const TGoodsRow& r) { return r.price && *r.price < -5; }},
      {"W <= 100", [](const TGoodsRow& r) { return r.w && *r.w <= 100; }},  // compressed keys
      {"Small = 7", [](const TGoodsRow& r) { return r.small == 7; }},
      {"Qty = NULL", [](const TGoodsRow& r) { return !r.qty; }},
      {"Qty BETWEEN -5 AND 5",
       [](const TGoodsRow& r) { return r.qty && *r.qty >= -5 && *r.qty <= 5; }},
      {"Qty BETWEEN 5 AND -5", [](const TGoodsRow&) { return false; }},
      {"Price BETWEEN -5 AND 3",  // descending
       [](const TGoodsRow& r) { return r.price && *r.price >= -5 && *r.price <= 3; }},
      {"W BETWEEN 10 AND 200",  // compressed keys
       [](const TGoodsRow& r) { return r.w && *r.w >= 10 && *r.w <= 200; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const uint32_t handle = add(c.filter, true);
    EXPECT_EQ(cursor_->GetFilter(handle).Expression->EstimatedCount,
              static_cast<int32_t>(expected(c.pred).size()));
    cursor_->DropFilter(handle);
  }
}

// Every lower bound over the whole range of values: the first key of a range is searched for in
// its leaf, and equal keys may run on over several leaves.
TEST_F(FilterOptimizerTest, EveryLowerBoundFindsTheFirstKeyOfItsRange) {
  for (int v = -51; v <= 51; ++v) {
    SCOPED_TRACE(v);
    const std::string value = std::to_string(v);
    EXPECT_EQ(select("Qty = " + value), expected([v](const TGoodsRow& r) { return r.qty == v; }));
    EXPECT_EQ(select("Qty > " + value),
              expected([v](const TGoodsRow& r) { return r.qty && *r.qty > v; }));
  }
}

// Every upper bound over the whole range of values: the scan ends in the leaf where the keys pass
// the bound, which may be its last key or lie in the next leaf.
TEST_F(FilterOptimizerTest, EveryUpperBoundFindsTheLastKeyOfItsRange) {
  for (int v = -51; v <= 51; ++v) {
    SCOPED_TRACE(v);
    const std::string value = std::to_string(v);
    EXPECT_EQ(select("Qty < " + value),
              expected([v](const TGoodsRow& r) { return r.qty && *r.qty < v; }));
    EXPECT_EQ(select("Qty >= -40 AND Qty <= " + value),
              expected([v](const TGoodsRow& r) { return r.qty && *r.qty >= -40 && *r.qty <= v; }));
  }
}

TEST_F(FilterOptimizerTest, AnAndOfTwoBoundsGivesTheRecordsOfBoth) {
  using TPred = bool (*)(const TGoodsRow&);
  const struct {
    const char* filter;
    TPred pred;
  } cases[] = {
      {"Qty >= -5 AND Qty <= 5",
       [](const TGoodsRow& r) { return r.qty && *r.qty >= -5 && *r.qty <= 5; }},
      {"Qty < 20 AND Qty > 10",
       [](const TGoodsRow& r) { return r.qty && *r.qty > 10 && *r.qty < 20; }},
      {"Qty > 5 AND Qty < -5", [](const TGoodsRow&) { return false; }},
      {"Qty >= 7 AND Qty <= 7", [](const TGoodsRow& r) { return r.qty == 7; }},
      {"Price > -3 AND Price <= 4",
       [](const TGoodsRow& r) { return r.price && *r.price > -3 && *r.price <= 4; }},
      {"Qty >= 3 AND Qty >= 10", [](const TGoodsRow& r) { return r.qty && *r.qty >= 10; }},
      {"Qty = 4 AND Qty < 9", [](const TGoodsRow& r) { return r.qty == 4; }},
      {"Qty < 10 AND Small > 0",
       [](const TGoodsRow& r) { return r.qty && *r.qty < 10 && r.small && *r.small > 0; }},
      {"Qty <> 3 AND Qty < 9",
       [](const TGoodsRow& r) { return r.qty != 3 && r.qty && *r.qty < 9; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(select(c.filter), expected(c.pred));
  }
}

// ANDs whose terms an index answers in part, with and without estimates (which may reorder the
// terms and leave an index term to the records). After reordering, every token keeps the level and
// estimates that optimising the reordered tree afresh gives.
TEST_F(FilterOptimizerTest, AndsOfIndexAndRecordTermsGiveTheRecordsOfAll) {
  using TPred = bool (*)(const TGoodsRow&);
  const struct {
    const char* filter;
    TPred pred;
  } cases[] = {
      {"Qty < 10 AND Big = 2",
       [](const TGoodsRow& r) { return r.qty && *r.qty < 10 && r.big == 2; }},
      {"Big > 0 AND Qty BETWEEN -5 AND 5 AND Flag",
       [](const TGoodsRow& r) {
         return r.big && *r.big > 0 && r.qty && *r.qty >= -5 && *r.qty <= 5 && r.flag == true;
       }},
      {"Small > -100 AND Big > 0 AND Qty = 1",
       [](const TGoodsRow& r) {
         return r.small && *r.small > -100 && r.big && *r.big > 0 && r.qty == 1;
       }},
      {"NOT (Qty = 1) AND Small < 0",
       [](const TGoodsRow& r) { return r.qty != 1 && r.small && *r.small < 0; }},
      {"(Qty = 1 OR Qty = 2) AND Big <> 3",
       [](const TGoodsRow& r) { return (r.qty == 1 || r.qty == 2) && r.big != 3; }},
      {"1 = 1 AND Qty > 40", [](const TGoodsRow& r) { return r.qty && *r.qty > 40; }},
      {"Big = 2 AND 1 = 0", [](const TGoodsRow&) { return false; }},
  };
  for (const auto& c : cases) {
    for (const bool estimate : {false, true}) {
      SCOPED_TRACE(std::string(c.filter) + (estimate ? " with estimates" : ""));
      const uint32_t handle = add(c.filter, estimate);
      TExpToken* tree = cursor_->GetFilter(handle).Expression.get();
      struct TNoted {
        uint8_t level;
        int32_t count;
        int64_t cost;
      };
      std::vector<TNoted> noted;
      auto note = [](auto& self, const TExpToken* t, std::vector<TNoted>& out) -> void {
        if (t == nullptr) return;
        out.push_back({t->OptimizeLevel, t->EstimatedCount, t->EstimatedCost});
        self(self, t->Left, out);
        self(self, t->Right, out);
        for (const TExpToken* argument : t->Args) self(self, argument, out);
      };
      note(note, tree, noted);
      std::vector<TNoted> fresh;
      cursor_->OptimizeFilter(tree, estimate);
      note(note, tree, fresh);
      ASSERT_EQ(noted.size(), fresh.size());
      for (size_t i = 0; i < noted.size(); ++i) {
        EXPECT_EQ(noted[i].level, fresh[i].level) << "token " << i;
        EXPECT_EQ(noted[i].count, fresh[i].count) << "token " << i;
        EXPECT_EQ(noted[i].cost, fresh[i].cost) << "token " << i;
      }
      cursor_->ActivateFilter(handle);
      EXPECT_EQ(kiwa_test::WalkIds(*cursor_), expected(c.pred));
      cursor_->DropFilter(handle);
    }
  }
}

// A filtered cursor in index order lists the keys of its visible records: for a few of them it
// builds them from the records, for many it walks the index. Both give the index's order.
TEST_F(FilterOptimizerTest, FilteredIndexOrderIsTheOrderOfTheIndex) {
  using TPred = bool (*)(const TGoodsRow&);
  const struct {
    const char* filter;
    TPred pred;
  } filters[] = {
      {"Qty = 7", [](const TGoodsRow& r) { return r.qty == 7; }},  // a few records
      {"W < 40", [](const TGoodsRow& r) { return r.w && *r.w < 40; }},
      {"Qty > -40", [](const TGoodsRow& r) { return r.qty && *r.qty > -40; }},  // most of them
  };
  for (const char* index : {"ByPrice", "ByNameCI", "ByW", "ByQty"}) {
    cursor_->SetIndexName(index);
    const std::vector<uint32_t> all = kiwa_test::WalkIds(*cursor_);
    for (const auto& f : filters) {
      SCOPED_TRACE(std::string(index) + ": " + f.filter);
      std::vector<uint32_t> want;
      for (uint32_t id : all)
        if (f.pred(rows_[id - 1])) want.push_back(id);
      const uint32_t handle = add(f.filter);
      cursor_->ActivateFilter(handle);
      EXPECT_EQ(kiwa_test::WalkIds(*cursor_), want);
      std::vector<uint32_t> backward = kiwa_test::WalkIds(*cursor_, true);
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, want);
      cursor_->DropFilter(handle);
    }
  }
  // Within a range only the keys of the range are listed.
  cursor_->SetIndexName("ByQty");
  std::vector<uint8_t> low(cursor_->RecordSize()), high(cursor_->RecordSize());
  TGoodsRow bound;
  cursor_->InitRecord(low.data());
  bound.qty = -10;
  kiwa_test::PutGoodsRow(*cursor_, low.data(), bound);
  cursor_->InitRecord(high.data());
  bound.qty = 10;
  kiwa_test::PutGoodsRow(*cursor_, high.data(), bound);
  cursor_->SetRange(false, low.data(), 1, high.data(), 1);
  std::vector<uint32_t> want;
  for (uint32_t id : kiwa_test::WalkIds(*cursor_))
    if (rows_[id - 1].w && *rows_[id - 1].w < 40) want.push_back(id);
  const uint32_t handle = add("W < 40");
  cursor_->ActivateFilter(handle);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(kiwa_test::WalkIds(*cursor_), want);
}

TEST_F(FilterOptimizerTest, ReorderedTermsKeepTheEstimatesOfAFreshOptimisation) {
  // The levels and estimates after the AND terms were reordered are those a new optimisation of
  // the reordered tree finds, also where a cheaper term took a costlier one's index scan.
  for (const char* text : {"Small > -100 AND Qty = 1", "Big = 2 AND Small > -100 AND Qty = 1",
                           "Price < 100 AND (W < 40 AND Qty BETWEEN 1 AND 20) AND Small = 3"}) {
    SCOPED_TRACE(text);
    const uint32_t handle = add(text, true);
    const TFilter& filter = cursor_->GetFilter(handle);
    EXPECT_TRUE(filter.Reordered);
    TExpressionPtr fresh(CopyExpression(filter.Expression.get()));
    EXPECT_EQ(cursor_->OptimizeFilter(fresh.get(), true), filter.OptimizeLevel);
    auto same = [](auto& self, const TExpToken* a, const TExpToken* b) -> void {
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a == nullptr) return;
      SCOPED_TRACE(ExpressionToText(a));
      EXPECT_EQ(a->OptimizeLevel, b->OptimizeLevel);
      EXPECT_EQ(a->EstimatedCount, b->EstimatedCount);
      EXPECT_EQ(a->EstimatedCost, b->EstimatedCost);
      if (a->Kind == tkBinary || a->Kind == tkUnary) {
        self(self, a->Left, b->Left);
        self(self, a->Right, b->Right);
      }
    };
    same(same, filter.Expression.get(), fresh.get());
    cursor_->DropFilter(handle);
  }
}

TEST_F(FilterOptimizerTest, AndTermsAreReorderedCheapestFirst) {
  // Without estimates the term an index answers goes first.
  uint32_t handle = add("Big = 2 AND Qty = 1");
  EXPECT_TRUE(cursor_->GetFilter(handle).Reordered);
  EXPECT_EQ(ExpressionToText(cursor_->GetFilter(handle).Expression->Left), "Qty = 1");
  // With estimates the smaller range goes first, although both have an index.
  handle = add("Small > -100 AND Qty = 1", true);
  EXPECT_TRUE(cursor_->GetFilter(handle).Reordered);
  EXPECT_EQ(ExpressionToText(cursor_->GetFilter(handle).Expression->Left), "Qty = 1");
  handle = add("Qty = 1 AND Small > -100", true);
  EXPECT_FALSE(cursor_->GetFilter(handle).Reordered);
  cursor_->ActivateFilter(handle);
  EXPECT_EQ(cursor_->FilteredCount(), expected([](const TGoodsRow& r) {
                                        return r.qty == 1 && r.small && *r.small > -100;
                                      }).size());
  EXPECT_GE(cursor_->FilterTime(), 0.0);
}

TEST_F(FilterOptimizerTest, ComparisonsAreTurnedRoundOnlyAtTheRoot) {
  uint32_t handle = add("5 < Qty");
  EXPECT_EQ(ExpressionToText(cursor_->GetFilter(handle).Expression.get()), "Qty > 5");
  handle = add("Qty = 1 AND 5 < Qty");
  EXPECT_NE(ExpressionToText(cursor_->GetFilter(handle).Expression.get()).find("5 < Qty"),
            std::string::npos);
  // A Boolean column alone is a filter.
  EXPECT_EQ(select("Flag"), expected([](const TGoodsRow& r) { return r.flag == true; }));
}

TEST_F(FilterOptimizerTest, PhysicalOrderFollowsTheVisibleSet) {
  cursor_->SwitchToIndex(kPhysicalOrderSlot);
  const uint32_t handle = add("Small >= 0 AND W < 200");
  cursor_->ActivateFilter(handle);
  const std::vector<uint32_t> visible =
      expected([](const TGoodsRow& r) { return r.small && *r.small >= 0 && r.w && *r.w < 200; });
  EXPECT_EQ(cursor_->GetRecordCount(), visible.size());
  EXPECT_EQ(kiwa_test::WalkIds(*cursor_), visible);
  std::vector<uint32_t> backward = kiwa_test::WalkIds(*cursor_, true);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, visible);
  std::vector<uint8_t> record(cursor_->RecordSize());
  for (uint32_t k = 1; k <= visible.size(); k += 7) {
    ASSERT_TRUE(cursor_->SetToRecordNumber(k));
    EXPECT_EQ(cursor_->GetRecordNumber(), k);
    ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(kiwa_test::RecordIdOf(record), visible[k - 1]);
  }
  // Deleting a visible record lowers the count and takes it out of the walk.
  cursor_->SetToRecordNumber(2);
  ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
  cursor_->DeleteRecord(record.data());
  EXPECT_EQ(cursor_->FilteredCount(), visible.size() - 1);
  std::vector<uint32_t> rest = visible;
  rest.erase(rest.begin() + 1);
  EXPECT_EQ(kiwa_test::WalkIds(*cursor_), rest);
}

}  // namespace
}  // namespace kura
