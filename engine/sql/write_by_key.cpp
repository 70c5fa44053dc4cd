#include "engine/sql/write_by_key.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/exp_convert.h"
#include "engine/library/exp_prepare.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_conditions.h"
#include "engine/sql/plan_text.h"
#include "engine/storage/data_cursor.h"

namespace kura {

namespace {

void andTerms(TExpToken* tree, std::vector<TExpToken*>& terms) {
  if (tree == nullptr) return;
  if (tree->Kind == tkBinary && tree->Code == ecAnd) {
    andTerms(tree->Left, terms);
    andTerms(tree->Right, terms);
    return;
  }
  terms.push_back(tree);
}

// Integer columns only: their key bytes equal a value exactly when the value equals the column,
// so a key search can neither miss a row the condition meets nor pick another one.
bool integerType(TEngineDataType type) {
  return type == edtSmallInt || type == edtInteger || type == edtLargeInt || type == edtWord;
}

bool isKeyColumn(const TExpToken* token, const TSourceTable& target) {
  return token != nullptr && token->Kind == tkColumn && token->FieldNo != 0 &&
         token->SourceTable == &target && token->PartialLength == 0 && integerType(token->DataType);
}

bool isValue(const TExpToken* token) {
  return token != nullptr && !ContainsColumn(token) && !IsInSubQuery(token);
}

// The equality term of each primary key field; empty when one is missing.
std::vector<TWriteKeyTerm> keyTerms(TDataQuery& query, TSourceTable& target) {
  TDataCursor& cursor = *target.Cursor;
  if (cursor.PrimaryIsRecordID() || !cursor.IsUniqueIndex(0)) return {};
  const TIndexDescriptor& index = cursor.GetIndexDefinition(0);
  if (index.keyFieldCount == 0) return {};
  std::vector<TExpToken*> terms;
  andTerms(query.WhereCondition.get(), terms);
  std::vector<TWriteKeyTerm> found(index.keyFieldCount);
  for (TExpToken* term : terms) {
    if (term->Kind != tkBinary || term->Code != ecEqual) continue;
    TWriteKeyTerm candidate{term->Left, term->Right};
    if (!isKeyColumn(candidate.column, target)) std::swap(candidate.column, candidate.value);
    if (!isKeyColumn(candidate.column, target) || !isValue(candidate.value)) continue;
    for (int i = 0; i < index.keyFieldCount; ++i) {
      if (index.fieldNumbers[static_cast<size_t>(i)] == candidate.column->FieldNo &&
          found[static_cast<size_t>(i)].column == nullptr)
        found[static_cast<size_t>(i)] = candidate;
    }
  }
  for (const TWriteKeyTerm& term : found)
    if (term.column == nullptr) return {};
  return found;
}

}  // namespace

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
    query.WriteKeyTerms = keyTerms(query, target);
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
    TExpToken& value = *term.value;
    query.EvaluateConstant(&value);
    if (value.IsNull || !integerType(value.DataType)) return TKeyCandidate::NotByKey;
    const TExpToken& column = *term.column;
    std::vector<uint8_t>& buffer = query.ValueScratch;
    buffer.assign(
        static_cast<size_t>(std::max({value.DataSize(), column.Size, value.Size, 64}) + 1), 0);
    std::memcpy(buffer.data(), value.Value(),
                static_cast<size_t>(std::min<int32_t>(value.DataSize(), value.Size)));
    if (value.DataType != column.DataType &&
        !ConvertFieldValue(value.DataType, value.Size, value.Scale, column.DataType, column.Size,
                           column.Scale, buffer.data(), buffer.size()))
      return TKeyCandidate::NotByKey;
    cursor.SetFieldValue(column.FieldNo, values.data(), false, false, buffer.data());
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
