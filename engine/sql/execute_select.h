// SELECT execution: the rows of a prepared SELECT, live (the source table's filtered cursor) or
// canned (a result table built anew at every execution), with WHERE, joins, IN sub-queries,
// aggregates, GROUP BY, HAVING, DISTINCT, ORDER BY, TOP and MaxRowCount.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

namespace kura {

class TDataQuery;

// Runs the prepared SELECT query (its IN sub-queries first). Answers false when the
// query-progress callback asked to abort (the rows built so far stay); query.ResultCursor then
// holds the result and query.RowsAffected its row count. The results of UNION, INTERSECT and EXCEPT
// operands are merged into query's result.
bool ExecuteSelect(TDataQuery& query);

}  // namespace kura
