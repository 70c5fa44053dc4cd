// Verification of a SELECT: result columns, grouping, ordering, the decision between a live
// result (the source table's own cursor) and a canned one (rows copied into a result table), and
// the join structure and conditions of a canned one.
#include "engine/library/exp_allowed_types.h"
#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_names.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"

namespace kura {

namespace {

// Settles how a SELECT delivers its rows. prepareSelect opens the tables, checks the result
// columns, decides on grouping and looks for an index that gives the wanted order;
// LiveResultPossible then judges the flags these steps left behind. A live query installs its
// result columns as fields on the source cursor, while any other goes on through joins, HAVING and
// the grouping checks to a result table. The order of calls matters, since flags such as Grouped
// and OrderByIndexMatch must be set before the choice is made.
constexpr size_t kMaxClauseColumns = 1024;

// The checks of an ORDER BY or GROUP BY item against the result columns.
template <typename Item>
void checkItems(TDataQuery& query, std::vector<std::unique_ptr<Item>>& items,
                const std::string& clause) {
  // An item names a column or gives its number, and an empty ColumnName marks the second form.
  // Either way it leaves with a valid 1-based ColumnNumber, so later code need not tell the forms
  // apart.
  TExpressionVerifier& verifier = *query.Statement->Verifier;
  if (items.size() > kMaxClauseColumns) {
    // With 1025 items the error points at index 1024, the first one over the limit.
    const TExpToken* at = items[kMaxClauseColumns]->Item.get();
    verifier.ErrorAt(at->Line, at->Column,
                     "Maximum number of " + clause + " columns (1024) exceeded");
  }
  for (const auto& item : items) {
    const TExpToken* at = item->Item.get();
    const TResultField* field = nullptr;
    if (item->ColumnName.empty()) {
      if (item->ColumnNumber < 1 ||
          item->ColumnNumber > static_cast<int64_t>(query.ResultFields.size()))
        verifier.ErrorExpected(at, "column number");
      // Column numbers count from 1: ORDER BY 3 reads ResultFields[2], and with only two result
      // columns it has already failed above.
      field = query.ResultFields[static_cast<size_t>(item->ColumnNumber - 1)].get();
      if (field->ResultDataType == edtBlob)
        verifier.ErrorAt(at->Line, at->Column, "Invalid " + clause + " BLOB column number");
    } else {
      int16_t number = 0;
      field = query.FindResultColumn(false, item->ColumnName, number, item->TableName);
      if (field == nullptr) verifier.ErrorExpected(at, "column name");
      item->ColumnNumber = number;
      if (field->ResultDataType == edtBlob)
        verifier.ErrorAt(at->Line, at->Column, "Invalid " + clause + " BLOB column name");
    }
  }
}

}  // namespace

void TDataQuery::CheckOrderBy() { checkItems(*this, OrderByFields, "ORDER BY"); }

void TDataQuery::CheckGroupBy() { checkItems(*this, GroupByFields, "GROUP BY"); }

void TDataQuery::CheckDistinct() {
  TExpressionVerifier& verifier = *Statement->Verifier;
  if (ResultFields.size() > kMaxClauseColumns) {
    verifier.ErrorAtExpression(ResultFields[kMaxClauseColumns]->Expression.get(),
                               "Maximum number of DISTINCT columns (1024) exceeded");
  }
  for (const auto& field : ResultFields)
    if (field->ResultDataType == edtBlob)
      verifier.ErrorAtExpression(field->Expression.get(), "Invalid DISTINCT BLOB column");
}

// Describes the wanted order as an index definition and compares it with the indexes of the first
// table. The outcome is reset first because prepareSelect may call this twice. CheckOrderBy must
// have run, as it fills in the numbers of named columns.
void TDataQuery::MatchOrderByIndex() {
  OrderByHasExpression = false;
  OrderByIndex = 0;
  OrderByIndexMatch = false;
  if (!HasOrderBy || OrderByFields.empty() || SourceTables.empty()) return;
  TSourceTable* first = SourceTables.front().get();
  TIndexDescriptor wanted;
  wanted.caseInsensitive = OrderByNoCase ? 1 : 0;
  for (const auto& item : OrderByFields) {
    if (item->ColumnNumber < 1 || item->ColumnNumber > static_cast<int64_t>(ResultFields.size()))
      return;
    const TResultField& field = *ResultFields[static_cast<size_t>(item->ColumnNumber - 1)];
    if (field.IsExpression) {
      OrderByHasExpression = true;
      return;
    }
    // An index holds stored fields of its own table, so a column of another table or an aggregate
    // rules out a match.
    if (field.SourceTable != first || field.AggregateKind != akNone) return;
    if (wanted.keyFieldCount >= kMaxIndexKeyFields) return;
    // ORDER BY 2 DESC, 1, where result column 2 is field 5 and column 1 is field 3, gives field
    // numbers 5, 3 and descending flags 1, 0.
    wanted.fieldNumbers[wanted.keyFieldCount] = field.SourceFieldNo;
    wanted.fieldDescending[wanted.keyFieldCount] = item->Descending ? 1 : 0;
    ++wanted.keyFieldCount;
  }
  if (!MergeQueries.empty()) return;
  TDataCursor& cursor = *first->Cursor;
  // For an IN sub-query with an implicit ORDER BY the direction of the index is left out of the
  // comparison.
  const bool checkDescending = !(SubQueryKind == sqkIn && ImplicitOrderBy);
  const int slots = cursor.GetSecondaryIndexCount();
  // Slot 0 comes on top of the secondary indexes, hence the inclusive bound: two secondary indexes
  // mean slots 0, 1 and 2. The first match wins.
  for (int slot = 0; slot <= slots; ++slot) {
    if (cursor.Keys().IndexMatchesFields(wanted, cursor.GetIndexDefinition(slot), checkDescending,
                                         true)) {
      OrderByIndexMatch = true;
      OrderByIndex = static_cast<uint8_t>(slot);
      return;
    }
  }
}

// A live result is the source cursor itself, so whatever needs rows combined, dropped, counted or
// sorted outside an index forces a copy. One source table is required.
bool TDataQuery::LiveResultPossible() const {
  if (!RequestLive || !TargetTableName.empty() || Distinct || HasJoins || Grouped || HasHaving)
    return false;
  if (HasOrderBy && (!OrderByIndexMatch || OrderByHasExpression)) return false;
  if (HasBlobExpression || TopCount >= 0 || !MergeQueries.empty() || !SubQueries.empty())
    return false;
  if (SourceTables.size() != 1) return false;
  switch (SubQueryKind) {
    case sqkStatement:
      return true;
    case sqkIn:
      return !HasExpressionColumns;
    case sqkInsertSelect: {
      if (ParentQuery == nullptr || ParentQuery->SourceTables.empty()) return true;
      const TSourceTable& target = *ParentQuery->SourceTables.front();
      // Reading live from the table being filled could meet the rows just appended, so a select on
      // the INSERT's own target is copied first.
      for (const auto& table : SourceTables) {
        if (SameSqlName(table->DatabaseName, target.DatabaseName) &&
            SameSqlName(table->TableName, target.TableName))
          return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Builds one descriptor for each result field, in result order. Expressions become computed
// fields, and stored columns copy the table's descriptor, then take the alias and result number
// while the source entries keep their origin.
void TDataQuery::SetLiveResultFields() {
  TSourceTable& first = *SourceTables.front();
  TDataCursor& cursor = *first.Cursor;
  std::vector<TFieldDescriptor> fields;
  for (const auto& owned : ResultFields) {
    const TResultField& field = *owned;
    TFieldDescriptor d;
    // RecordID and RecordHash lie in the record's header, without the null flag a field of the
    // record has: their result column computes them from there.
    const bool header = !field.IsExpression && field.SourceFieldNo < 0;
    if (field.IsExpression || header) {
      d.type = field.ResultDataType;
      d.subType = field.ResultSubType;
      // ResultSize is one larger than the declared length of a string: 21 becomes size 20.
      if (d.type == edtString) d.size = static_cast<uint16_t>(field.ResultSize - 1);
      if (d.type == edtBytes || d.type == edtVarBytes) d.size = field.ResultSize;
      if (d.type == edtBcd) d.decimals = field.ResultScale;
      d.computed = 1;
      d.name = field.Alias;
      d.number = field.ResultFieldNo;
      // AddExpression is handed the descriptor, so type, size, name and number have to be filled
      // in before it.
      d.expression =
          cursor.ComputedFields().AddExpression(cursor.FieldValues(), d, *field.Expression);
    } else {
      const TFieldDescriptor* source = first.FieldDefinition(field.SourceFieldNo);
      if (source != nullptr) d = *source;
      d.sourceName = CutToBytes(field.TableName + "." + field.ColumnName, 100);
      d.sourceNumber = field.SourceFieldNo;
      d.sourceDirectory = CutToBytes(first.Database->Directory(), 100);
      d.name = field.Alias;
      d.number = field.ResultFieldNo;
    }
    ComputePhysicalSize(d);
    fields.push_back(std::move(d));
  }
  // Replaces the cursor's fields only once the list is complete, because the loop still looks up
  // source fields and adds expressions through the same cursor.
  cursor.SetCursorFields(std::move(fields));
}

void TDataQuery::prepareSelect() {
  TExpressionVerifier& verifier = *Statement->Verifier;
  if (SelectIdentity) {
    ResolveTargetTable();
    CreateResultTable();
    return;
  }
  // GROUP BY takes precedence over DISTINCT. Clearing the flag here keeps CheckDistinct from
  // running later.
  if (!GroupByFields.empty()) Distinct = false;
  OpenSourceTables();
  CheckResultColumns();
  if (!Grouped) {
    if (HavingCondition != nullptr) {
      verifier.ErrorAtExpression(HavingCondition.get(),
                                 "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    // Aggregates without any plain column, as in SELECT MAX(a), MIN(b), treat the whole input as
    // one group. Setting Grouped also rules out a live result.
    ImplicitGroup = HasAggregateColumns && !HasPlainColumns;
    if (ImplicitGroup) Grouped = true;
    IndexAggregate = false;
    // Marks a lone COUNT(*), or MIN or MAX of a stored field for which an index is found, as
    // answerable from an index. Header columns have negative field numbers and are excluded.
    if (SubQueries.empty() && SourceTables.size() == 1 && ResultFields.size() == 1) {
      const TResultField& field = *ResultFields.front();
      if (field.AggregateKind == akCount && field.CountStar) {
        IndexAggregate = true;
      } else if ((field.AggregateKind == akMin || field.AggregateKind == akMax) &&
                 !field.IsExpression && field.SourceFieldNo > 0) {
        int slot = 0;
        const int16_t number = field.SourceFieldNo;
        if (SourceTables.front()->Cursor->Keys().FindIndexForFields(1, &number, slot, false,
                                                                    false)) {
          IndexAggregate = true;
          IndexAggregateIndex = static_cast<uint8_t>(slot);
        }
      }
    }
  }
  if (HasOrderBy) CheckOrderBy();
  MatchOrderByIndex();

  if (LiveResultPossible()) {
    LiveResult = true;
    SourceCursorResult = true;
    if (WhereCondition != nullptr) {
      CheckCondition(WhereCondition.get());
      DistributeWhere();
    }
    TDataCursor& cursor = *SourceTables.front()->Cursor;
    // Only an outermost query outside a set operation marks the cursor as a result and adds a
    // reference to the table.
    if (ParentQuery == nullptr && SetOperation == soNone) {
      cursor.SetResultCursor(true);
      cursor.SetSourceCursor(true);
      if (cursor.Table() != nullptr) cursor.Table()->AddCursorRef();
    }
    OpenFunctionTables();
    SetLiveResultFields();
    ResultCursor = &cursor;
    // IN sub-queries and members of a set operation read in physical order. Others use
    // OrderByIndex, which is 0 when no ORDER BY was given.
    const bool physical = SubQueryKind == sqkIn || SetOperation != soNone;
    cursor.SwitchToIndex(physical ? kPhysicalOrderSlot : OrderByIndex);
    return;
  }

  LiveResult = false;
  SourceCursorResult = false;
  AllocateRecordBuffers();
  SeedCartesianJoins();
  ResolveJoinClauses();
  NormaliseRightJoins();
  // Without TOP the index match is discarded for a copied result. With TOP it is worked out again,
  // now that the joins have been normalised.
  if (TopCount < 0) {
    OrderByIndexMatch = false;
  } else {
    MatchOrderByIndex();
  }
  if (WhereCondition != nullptr) {
    CheckCondition(WhereCondition.get());
    DistributeWhere();
  }
  if (HavingCondition != nullptr) {
    // HAVING is verified twice: first against the source columns, then, once its aggregates are
    // replaced, against the result columns. The text must be taken before the replacement.
    verifier.SetColumnCallback(this, ResolveHavingSourceColumn);
    verifier.Verify(HavingCondition.get(), true, true);
    HavingText = ExpressionToText(HavingCondition.get());  // the plan shows it as written
    ReplaceHavingAggregates(HavingCondition.get());
    verifier.SetColumnCallback(this, ResolveResultColumn);
    verifier.Verify(HavingCondition.get(), true, true);
    if (HavingCondition->DataType != edtBoolean && HavingCondition->DataType != edtNull)
      verifier.ErrorExpectedType(HavingCondition.get(), TypeSet({edtBoolean}), ets::Plain());
  }
  SortSourceTables();
  RenumberPositions();
  RemoveRedundantJoins();
  if (!GroupByFields.empty()) {
    CheckGroupBy();
  } else if (Distinct) {
    CheckDistinct();
  }
  VerifyJoinConditions();
  // CreateResultTable needs the directory, cursor and table name that ResolveTargetTable sets.
  ResolveTargetTable();
  CreateResultTable();
  OpenFunctionTables();
}

void TDataQuery::VerifyJoinConditions() {
  if (ScanCondition != nullptr) CheckCondition(ScanCondition.get());
  if (HasJoins) {
    for (const auto& table : SourceTables)
      for (const auto& join : table->Joins)
        if (join->Condition != nullptr) CheckCondition(join->Condition.get());
    // ON conditions are distributed first and the remaining WHERE after them, once the join
    // conditions have been verified. CheckJoinTree runs even when there are no joins.
    DistributeOnConditions();
    if (WhereCondition != nullptr) DistributeWhere();
  }
  CheckJoinTree();
}

}  // namespace kura
