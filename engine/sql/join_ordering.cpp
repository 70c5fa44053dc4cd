// Join ordering at execution: the smallest table that an INNER join reaches becomes the driver
// when that keeps the join filters as well served by indexes as before.
#include <algorithm>
#include <vector>

#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_conditions.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/query_filters.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/data_filter.h"

namespace kura {

namespace {

// Every ON condition names only tables placed at or before its join's target.
bool conditionsFollowOrder(TDataQuery& query) {
  // Compares positions, so RenumberPositions must have run after any re-rooting. With the target
  // at position 2, a condition naming the table at 3 fails; the target itself passes, as equal
  // positions are allowed.
  for (const auto& table : query.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      for (TSourceTable* named : TableNamesOf(query, join->Condition.get()).tables)
        if (named->Position > join->Target->Position) return false;
    }
  }
  return true;
}

}  // namespace

// Folds the levels of all join conditions into one, starting from full, so a query without join
// conditions counts as fully optimized. Each call also overwrites the OptimizeLevel of the joins
// it visits.
uint8_t JoinLevel(TDataQuery& query) {
  uint8_t level = kOptimizeFull;
  for (const auto& table : query.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      TExpressionPtr tree(BuildJoinFilterTree(query, *join->Target, join->Condition.get()));
      join->OptimizeLevel = join->Target->Cursor->OptimizeFilter(tree.get(), false);
      level = TDataCursor::CombineAndLevel(level, join->OptimizeLevel);
    }
  }
  return level;
}

// Tries INNER join targets as driver, smallest first, and keeps the first that passes the index
// and order tests. NoJoinOptimize leaves before any level is computed.
void OrderJoins(TDataQuery& query) {
  PlanJoinOrdering(query);
  if (query.NoJoinOptimize) return;
  const uint8_t level0 = JoinLevel(query);
  std::vector<TSourceTable*> tried;
  // A single table with a row condition keeps the loop below from running at all.
  const bool rowConditions = std::any_of(query.SourceTables.begin(), query.SourceTables.end(),
                                         [](const auto& t) { return t->RowCondition != nullptr; });
  bool reordered = false;
  for (size_t attempt = 0; attempt < query.SourceTables.size() && !rowConditions; ++attempt) {
    TSourceTable* driver = query.SourceTables.front().get();
    const uint32_t driverCount = driver->Cursor->GetRecordCount();
    TSourceTable* best = nullptr;
    uint32_t bestCount = 0;
    for (const auto& table : query.SourceTables) {
      TSourceTable* candidate = table.get();
      if (!query.IsInnerJoinTarget(candidate) || query.ReachedByJoinType(jtLeftOuter, candidate) ||
          std::find(tried.begin(), tried.end(), candidate) != tried.end())
        continue;
      // UPDATE and DELETE keep their first table, the one they write, as the root of its tree.
      if (query.StatementKind != skSelect &&
          (candidate == query.SourceTables.front().get() ||
           query.JoinTreeRoot(candidate) == query.SourceTables.front().get()))
        continue;
      const uint32_t count = candidate->Cursor->GetRecordCount();
      // The strict comparison lets the earlier table win a tie.
      if (best == nullptr || count < bestCount) {
        best = candidate;
        bestCount = count;
      }
    }
    // With a driver of 1000 rows and candidates of 200 and 50, the 50 is tried first and the 200
    // only if that is rejected. A candidate as large as the driver gains nothing.
    if (best == nullptr || bestCount >= driverCount) continue;
    tried.push_back(best);
    query.Reroot(jtInner, best);
    query.RenumberPositions();
    const uint8_t level = JoinLevel(query);
    // A full level must stay full and a partial one may not drop below partial; any other starting
    // level accepts every result. Re-rooting must also have brought the candidate to the front.
    if ((level0 != kOptimizeFull || level == kOptimizeFull) &&
        (level0 != kOptimizePartial || level >= kOptimizePartial) && conditionsFollowOrder(query) &&
        query.SourceTables.front().get() == best) {
      reordered = true;
      break;
    }
    // Turns the INNER joins back towards the old driver, so that the next attempt measures against
    // it again.
    query.Reroot(jtInner, driver);
    query.RenumberPositions();
  }
  if (!PlanWanted(query)) return;
  if (reordered) {
    for (const std::string& line :
         {std::string("Optimized Join Ordering"), std::string("-----------------------"),
          std::string(), JoinDescription(query), std::string()})
      query.AddPlanLine(line);
  } else {
    query.AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    query.AddPlanLine("");
  }
}

}  // namespace kura
