// UNION, INTERSECT and EXCEPT, with and without ALL: the results of a SELECT's merge queries
// merged into its own result, in written order. Rows are compared by their visible columns only
// (BLOBs by their contents), so that hidden bytes (aggregate helpers, the row's own number) never
// make two equal rows differ.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

namespace kura {

class TDataQuery;

// Merges the results of query's merge queries (already executed) into query's canned result,
// then keeps at most TOP rows of it in its primary index order.
void MergeResults(TDataQuery& query);

}  // namespace kura
