// The execution side of the optimiser that every statement reading source tables shares: the
// single-table conditions of WHERE become filters of their tables' cursors (or per-row conditions
// where a filter cannot serve), joins become join filters on their targets re-evaluated for each
// row of the tables before them, and an IN sub-query's result is narrowed to the outer value.
//
// Every filter is prepared with partial comparison forbidden: "= 'a*'" is an equality, never a
// prefix test, as it is when the condition is evaluated row by row.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/library/exp_tree.h"

namespace kura {

class TDataCursor;
class TDataQuery;
class TSourceTable;
struct TJoin;

// Drops every filter of the query's source cursors and sub-query results, forgets the join
// filters and empties the per-row table condition, so that an execution starts afresh.
void DropSourceFilters(TDataQuery& query);

// Places each single-table condition of the query's WHERE. pass 1 takes the conditions an index
// serves (level > 0), pass 2 the others; live puts every condition on its table's cursor at once
// (the caller then runs no second pass). A condition on a table reached through a LEFT OUTER join
// is evaluated per candidate row (TableScanCondition), as is an unoptimisable one of a query
// without joins. Conditions spanning several tables join TableScanCondition too. driverSlot (when
// not negative): the index the first source table's cursor is to walk in; a filter this pass
// places on that cursor is activated on it (TDataCursor::ActivateFilterOnIndex), which spares
// the switch its own work. The caller switches a cursor that got no filter. Returns, after the
// first pass, whether a second would place nothing: every term names tables and every source
// table's condition was placed, whichever table the join ordering then puts first.
bool ApplyTableConditions(TDataQuery& query, int pass, bool live, int driverSlot = -1);

// The join filter form of condition for target: every part that reads no column of target is a
// constant computed from the current rows of the other tables, computed again when the filter is
// re-evaluated. Owned by the caller.
TExpToken* BuildJoinFilterTree(TDataQuery& query, TSourceTable& target, TExpToken* condition);

// The join filter of join on its target's cursor for the current rows of the tables before it:
// built and activated the first time in an execution, re-evaluated afterwards. Nothing without an
// ON condition. Answers true when it left the target's cursor where SetToBegin (SetToEnd when
// not forward) would, so that the caller need not move it there; false when the caller must.
// A join on the whole key of a unique index of a target that nothing else narrows goes by key
// search instead (key_terms.h): the target's KeyRow then holds the outcome, and the answer is
// true (the walk reads that row in place of the cursor's).
bool ApplyJoinFilter(TDataQuery& query, TJoin& join, bool forward);

// Whether ApplyJoinFilter will find join's target rows by key search, as far as it can tell
// before the second pass of ApplyTableConditions: besides what it checks itself, no WHERE
// condition of the target alone is left that could still become a filter of its cursor.
bool JoinGoesByKeySearch(TDataQuery& query, const TJoin& join);

// The AND combination of the levels at which the targets' cursors can serve the join filters
// (2 without joins).
uint8_t JoinLevel(TDataQuery& query);

// Picks the driver among the INNER join targets by their (filtered) row counts and turns the join
// tree round to it, as long as the joins stay at least as optimisable; writes the Join Ordering
// plan section.
void OrderJoins(TDataQuery& query);

// Narrows the result cursor of IN sub-query subQuery to the rows whose first column equals value
// and answers that cursor.
TDataCursor* ApplySubQueryFilter(TDataQuery& subQuery, const TExpToken& value);

}  // namespace kura
