#include "engine/sql/write_by_key.h"

#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/plan_text.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

TKeyCandidate FindWriteRowByKey(TDataQuery& query) {
  if (query.SourceTables.size() != 1 || query.HasJoins || !query.SubQueries.empty() ||
      query.WhereCondition == nullptr || query.ScanCondition != nullptr || PlanWanted(query))
    return TKeyCandidate::NotByKey;
  TSourceTable& target = *query.SourceTables.front();
  if (target.RowCondition != nullptr || !target.Joins.empty()) return TKeyCandidate::NotByKey;
  TDataCursor& cursor = *target.Cursor;
  // The terms depend on the WHERE tree and the target's primary index, neither of which changes
  // between executions of the prepared statement.
  if (!query.WriteKeyTermsFound) {
    query.WriteKeyTerms =
        UniqueKeyTerms(query.WhereCondition.get(), target, 0, TKeyValues::Constants);
    query.WriteKeyTermsFound = true;
  }
  const std::vector<TWriteKeyTerm>& terms = query.WriteKeyTerms;
  if (terms.empty()) return TKeyCandidate::NotByKey;
  // Every value first: a NULL (which no key equals) or one without a conversion to its column
  // goes the filter way, which gives such cases their answer, before the cursor is touched.
  std::vector<uint8_t>& values = query.WriteKeyRecord;
  values.assign(cursor.RecordSize(), 0);
  cursor.InitRecord(values.data());
  for (const TWriteKeyTerm& term : terms) {
    query.EvaluateConstant(term.value);
    if (term.value->IsNull || !SetKeyValue(query, cursor, term, values.data()))
      return TKeyCandidate::NotByKey;
  }
  query.TableScanCondition.reset();
  query.HasTableScanCondition = false;
  // The filters of an earlier execution would hide the row searched for.
  if (!cursor.FilterHandles().empty()) cursor.DropFilter(0);
  if (cursor.CurrentIndex() != 0) cursor.SwitchToIndex(0);
  return cursor.LookupRecord(values.data(), target.Record()) ? TKeyCandidate::Found
                                                             : TKeyCandidate::Missing;
}

}  // namespace kura
