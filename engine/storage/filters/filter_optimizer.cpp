// TFilterBuilder: optimisation levels and estimated counts and costs of filter trees, and the
// order of AND terms (cheapest first).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/library/exp_prepare.h"
#include "engine/storage/cursor/cursor_index_keeper.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/tables/data_file.h"

namespace kura {

// ---- Levels and estimates ----

uint8_t TDataCursor::CombineAndLevel(uint8_t a, uint8_t b) {
  if (a == kOptimizeFull && b == kOptimizeFull) return kOptimizeFull;
  if (a == kOptimizeNone && b == kOptimizeNone) return kOptimizeNone;
  return kOptimizePartial;
}

// OR is stricter than AND: a side no index can answer may match any record, so None on one side
// makes the whole OR None. The same pair gives Partial in CombineAndLevel, where the other side
// still narrows the records.
uint8_t TDataCursor::CombineOrLevel(uint8_t a, uint8_t b) {
  if (a == kOptimizeFull && b == kOptimizeFull) return kOptimizeFull;
  if (a != kOptimizeNone && b != kOptimizeNone) return kOptimizePartial;
  return kOptimizeNone;
}

// The cost is in bytes, so it compares directly with a record count times the record size. With
// 1000 keys of 20 bytes it is 20000 + 8000 = 28000, or 26000 on a compressed index.
int64_t TFilterBuilder::keyCost(int64_t count) const {
  const TKeyLayout& layout = cursor_.Keys().Layout();
  const int64_t k = count * layout.keySize;
  const double share = layout.compression != icNone ? 0.3 : 0.4;
  return k + static_cast<int64_t>(std::floor(static_cast<double>(k) * share));
}

// Counts in the cursor's current index, so the caller must have made plan.slot current first.
int64_t TFilterBuilder::estimateTerm(const TExpToken* token, const TTermPlan& plan) {
  // A plain comparison counts the keys of its range from the index's key counts.
  TKeyRange range;
  if (termRange(const_cast<TExpToken*>(token), plan, range))
    return CountKeyRange(cursor_, range.low, range.high);
  // So does BETWEEN, whose records are the keys between its bounds, unless a NULL column passes
  // it too.
  if (token->Kind == tkExtended && token->Code == ecBetween &&
      !nullColumnPasses(const_cast<TExpToken*>(token), plan)) {
    betweenBounds(token, plan, range);
    return CountKeyRange(cursor_, range.low, range.high);
  }
  // Any other term is counted by building its whole bitmap, so this estimate costs as much as
  // answering the term from the index. A table without slots counts 0.
  TDataBitmap bitmap;
  bitmap.SetSize(cursor_.Table()->DataFile()->GetUnitCount());
  if (bitmap.Size() > 0) termBitmap(bitmap, const_cast<TExpToken*>(token), plan, kBuildAll);
  return bitmap.CountSetBits();
}

// Empties the list of term estimates, which optimize then fills for OptimizeReordered to reuse.
// Counting switches the current index, so the keeper puts the caller's index back.
uint8_t TFilterBuilder::OptimizeFilter(TExpToken* tree, bool estimate) {
  if (tree == nullptr) return kOptimizeNone;
  termEstimateCount_ = 0;
  TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
  return optimize(tree, estimate);
}

// Second pass over a tree whose terms may have moved. Estimates are found by token address, so the
// tree must be the one last given to OptimizeFilter.
uint8_t TFilterBuilder::OptimizeReordered(TExpToken* tree, bool estimate) {
  if (tree == nullptr) return kOptimizeNone;
  TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
  reuseEstimates_ = true;
  // The flag must not outlive a throw: while it is set, optimize records no new estimates.
  try {
    const uint8_t level = optimize(tree, estimate);
    reuseEstimates_ = false;
    return level;
  } catch (...) {
    reuseEstimates_ = false;
    throw;
  }
}

uint8_t TFilterBuilder::optimize(TExpToken* t, bool estimate) {
  const int64_t slots = cursor_.Table()->DataFile()->GetUnitCount();
  const int64_t recordSize = cursor_.Table()->DataFile()->Header().recordSize;
  // Without estimate only the level is written, and counts and costs from an earlier pass stay on
  // the token.
  auto set = [&](uint8_t level, int64_t count, int64_t cost) {
    t->OptimizeLevel = level;
    if (estimate) {
      t->EstimatedCount = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
      t->EstimatedCost = cost;
    }
    return level;
  };
  if (!ContainsColumn(t)) return set(kOptimizeFull, slots, slots * recordSize);
  if (t->Kind == tkUnary && t->Left != nullptr) {
    const uint8_t level = optimize(t->Left, estimate);
    // NOT never reaches Full, and its cost adds reading the counted records: an operand with count
    // 100 and cost 2800, at 200 bytes a record, gives 2800 + 20000 = 22800.
    if (t->Code == ecNot) {
      return set(level == kOptimizeNone ? kOptimizeNone : kOptimizePartial, t->Left->EstimatedCount,
                 t->Left->EstimatedCost + int64_t{t->Left->EstimatedCount} * recordSize);
    }
    return set(level, t->Left->EstimatedCount, t->Left->EstimatedCost);
  }
  if (t->Kind == tkBinary && (t->Code == ecAnd || t->Code == ecOr) && t->Left && t->Right) {
    optimize(t->Left, estimate);
    optimize(t->Right, estimate);
    TExpToken* l = t->Left;
    TExpToken* r = t->Right;
    if (t->Code == ecOr) {
      const uint8_t level = TDataCursor::CombineOrLevel(l->OptimizeLevel, r->OptimizeLevel);
      if (level == kOptimizeNone) return set(level, slots, slots * recordSize);
      // A record matching both sides is counted twice. The sum is taken in 64 bits and set caps it
      // at INT32_MAX.
      return set(level, int64_t{l->EstimatedCount} + r->EstimatedCount,
                 l->EstimatedCost + r->EstimatedCost);
    }
    if (!estimate)
      return set(TDataCursor::CombineAndLevel(l->OptimizeLevel, r->OptimizeLevel), 0, 0);
    if (l->EstimatedCost == r->EstimatedCost) {
      return set(TDataCursor::CombineAndLevel(l->OptimizeLevel, r->OptimizeLevel),
                 std::min(l->EstimatedCount, r->EstimatedCount), l->EstimatedCost);
    }
    TExpToken* a = l->EstimatedCost < r->EstimatedCost ? l : r;
    TExpToken* b = a == l ? r : l;
    // With 10 records left by A at 200 bytes each, reading costs 2000; if B's index cost is 28000,
    // B drops to None with count 10 and cost 2000.
    if (int64_t{a->EstimatedCount} * recordSize < b->EstimatedCost) {
      // Reading the records the cheaper term leaves costs less than B's own index scan.
      b->OptimizeLevel = kOptimizeNone;
      b->EstimatedCount = a->EstimatedCount;
      b->EstimatedCost = int64_t{a->EstimatedCount} * recordSize;
    }
    // The levels are combined after B may have been dropped, so two Full terms can come out
    // Partial.
    return set(TDataCursor::CombineAndLevel(l->OptimizeLevel, r->OptimizeLevel),
               std::min(l->EstimatedCount, r->EstimatedCount), l->EstimatedCost + r->EstimatedCost);
  }
  bool wantMatches = false;
  const TFieldDescriptor* textField = nullptr;
  std::string search;
  if (textSearchTerm(t, wantMatches, textField, search)) {
    // The full-text index keeps no key statistics.
    return set(kOptimizeFull, 0, 0);
  }
  // A term missing from the list, as when the list was full, is estimated again below.
  if (estimate && reuseEstimates_) {
    const auto end = termEstimates_.begin() + static_cast<std::ptrdiff_t>(termEstimateCount_);
    const auto found = std::find_if(termEstimates_.begin(), end,
                                    [t](const TTermEstimate& e) { return e.term == t; });
    if (found != end) return set(found->level, found->count, found->cost);
  }
  TTermPlan plan;
  if ((IsComparisonTerm(t) || IsListOrRangeTerm(t)) && planTerm(t, plan)) {
    int64_t count = 0;
    int64_t cost = 0;
    if (estimate) {
      TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
      cursor_.SetCurrentIndex(plan.slot);
      // An index without key statistics yields count 0 and cost 0, so its terms rank among the
      // cheapest.
      count = cursor_.Keys().Layout().noKeyStatistics ? 0 : estimateTerm(t, plan);
      cost = keyCost(count);
      // The cost of this kind of term includes reading each counted record, and its level below is
      // Partial for the same case.
      if (t->Kind == tkCompare && t->Code == ecNotEqual && t->PartialLength > 0) {
        cost += count * recordSize;
      }
    }
    const bool partial = t->Kind == tkCompare && t->Code == ecNotEqual && t->PartialLength > 0;
    const uint8_t level = partial ? kOptimizePartial : kOptimizeFull;
    if (estimate && !reuseEstimates_ && termEstimateCount_ < termEstimates_.size())
      termEstimates_[termEstimateCount_++] = {t, level, count, cost};
    return set(level, count, cost);
  }
  return set(kOptimizeNone, slots, slots * recordSize);
}

// ---- Order of AND terms ----

namespace {

bool isAnd(const TExpToken* t) { return t != nullptr && t->Kind == tkBinary && t->Code == ecAnd; }

// Ties go to x, so argument order matters. A cheaper y still loses if its level is 0 and x's is
// not: x at cost 500 and level 2 beats y at cost 100 and level 0.
TExpToken* betterTerm(TExpToken* x, TExpToken* y, bool estimate) {
  if (estimate && x->EstimatedCost != y->EstimatedCost) {
    const bool yCheaper = y->EstimatedCost < x->EstimatedCost;
    return yCheaper && (y->OptimizeLevel != 0 || (x->OptimizeLevel == 0 && y->OptimizeLevel == 0))
               ? y
               : x;
  }
  if ((x->OptimizeLevel == 0 && y->OptimizeLevel != 0) ||
      (x->OptimizeLevel == 1 && y->OptimizeLevel == 2)) {
    return y;
  }
  return x;
}

// Returns the best term that is not itself an AND, setting Parent and AndDepth on the way down.
// Each nested AND must have both operands, as they are dereferenced here.
TExpToken* collectAndTerms(TExpToken* parent, TExpToken* x, bool estimate) {
  if (isAnd(x)) {
    for (TExpToken* operand : {x->Left, x->Right}) {
      operand->Parent = x;
      operand->AndDepth = x->AndDepth + 1;
    }
    return betterTerm(collectAndTerms(x, x->Left, estimate), collectAndTerms(x, x->Right, estimate),
                      estimate);
  }
  x->Parent = parent;
  return x;
}

// Brings the best term of an AND chain to the left operand, then does the same for each operand.
// It stops at the first token that is not an AND, so ANDs beneath an OR stay as they are.
bool reorder(TExpToken* t, bool estimate) {
  if (t == nullptr) return false;
  t->AndDepth = 1;
  if (!isAnd(t) || t->Left == nullptr || t->Right == nullptr) return false;
  TExpToken* l = collectAndTerms(t, t->Left, estimate);
  TExpToken* r = collectAndTerms(t, t->Right, estimate);
  TExpToken* b = betterTerm(l, r, estimate);
  bool moved = false;
  // In (A AND B) AND C with B best and deeper than C, the exchange gives (A AND C) AND B and the
  // swap B AND (A AND C).
  if (b == l && r->AndDepth < l->AndDepth) {
    ExchangeTokens(l, r);
    SwapOperands(t);
    moved = true;
  } else if (b == r) {
    if (l->AndDepth < r->AndDepth)
      ExchangeTokens(l, r);
    else
      SwapOperands(t);
    moved = true;
  }
  // Two separate calls, since joining them with || would skip the right side once the left had
  // moved.
  const bool left = reorder(t->Left, estimate);
  const bool right = reorder(t->Right, estimate);
  return moved || left || right;
}

}  // namespace

// With estimate set, the order rests on the costs stored in the tokens, so an estimating optimize
// pass must come first.
bool TFilterBuilder::ReorderAndTerms(TExpToken* tree, bool estimate) {
  return reorder(tree, estimate);
}

}  // namespace kura
