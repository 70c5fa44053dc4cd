// Verification of INSERT, UPDATE and DELETE: the tables opened writable, the
// join structure and conditions of UPDATE and DELETE, the target columns matched with the values
// and the values typed against them.
#include <algorithm>

#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

// Prepares a writing query in steps that build on one another: tables are opened and given record
// buffers, UPDATE and DELETE then settle joins and conditions, and INSERT and UPDATE pair columns
// with values by position. UpdateFields and UpdateValues are the shared state, so a star and a
// feeding sub-select are expanded before the two lengths are compared. Columns come before values
// because a value is typed against the column at its own index. The sub-select is looked up by
// kind, and a null answer means the INSERT lists its values itself.
TDataQuery* insertSelectQuery(const TDataQuery& query) {
  for (const auto& sub : query.SubQueries)
    if (sub->SubQueryKind == sqkInsertSelect) return sub.get();
  return nullptr;
}

}  // namespace

void TDataQuery::prepareWriting() {
  // The tables stay in their index order until an execution has placed its filters (see
  // execute_dml.cpp): physical order without a filter has to read every record of the table to
  // know which exist, and an INSERT, which only appends, never needs it.
  OpenSourceTables();
  AllocateRecordBuffers();
  if (StatementKind == skInsert) {
    // Prepare has already run on the sub-query, so its ResultFields are typed and LiveResult is
    // decided. The values must exist before CheckUpdateFields, which compares the number of
    // columns with them.
    if (insertSelectQuery(*this) != nullptr) InsertValuesFromSubQuery();
    CheckUpdateFields(true);
    CheckUpdateValues();
    OpenFunctionTables();
    return;
  }
  SeedCartesianJoins();
  ResolveJoinClauses();
  NormaliseRightJoins();
  if (WhereCondition != nullptr) {
    CheckCondition(WhereCondition.get());
    DistributeWhere();
  }
  SortSourceTables();
  // Sorting changes the order of the tables, so the positions given out by OpenSourceTables have
  // to be assigned again.
  RenumberPositions();
  RemoveRedundantJoins();
  if (StatementKind == skUpdate) {
    CheckUpdateFields(false);
    CheckUpdateValues();
  }
  // The first check ran before the tables were sorted and renumbered, so the condition is verified
  // again on the final arrangement. The null test is repeated because DistributeWhere ran in
  // between.
  if (WhereCondition != nullptr) CheckCondition(WhereCondition.get());
  VerifyJoinConditions();
  OpenFunctionTables();
}

// Appends to the end of UpdateFields, so the caller must first cut the list at the place where the
// star stood. With fields 1 to 4 and field 3 hidden, it adds 1, 2 and 4, and the statement needs
// three values.
void TDataQuery::AddStarUpdateFields(TSourceTable& table, int32_t line, int32_t column) {
  const int count = static_cast<int>(table.Cursor->FieldValues().GetFieldCount());
  for (int16_t number = 1; number <= count; ++number) {
    const TFieldDescriptor& d = *table.FieldDefinition(number);
    if (d.hidden != 0) continue;
    auto field = std::make_unique<TUpdateField>(this);
    field->SourceTable = &table;
    field->FieldNo = number;
    field->ColumnName = d.name;
    field->TableName = table.CorrelationName;
    field->ClauseText = d.name;
    field->DataType = d.type;
    field->SubType = d.subType;
    field->Size = d.type == edtBlob ? 0 : d.physicalSize;
    field->Scale = d.physicalScale;
    field->Column.reset(NewFieldColumnToken(this, table, number, line, column));
    UpdateFields.push_back(std::move(field));
  }
}

void TDataQuery::CheckUpdateFields(bool insertForm) {
  TExpressionVerifier& verifier = *Statement->Verifier;
  TSourceTable* target = SourceTables.empty() ? nullptr : SourceTables.front().get();
  // The list can grow and shrink inside the loop, so it is walked by index and the step is taken
  // in the body.
  for (size_t i = 0; i < UpdateFields.size();) {
    TUpdateField& field = *UpdateFields[i];
    TExpToken* column = field.Column.get();
    const bool star = field.ColumnName == "*";
    if (star && !insertForm) verifier.ErrorExpected(column, "column name");
    int16_t number = 0;
    TSourceTable* table = FindColumnSource(field.TableName, field.ColumnName, number, false);
    if (table == nullptr) verifier.ErrorExpected(column, "column name");
    // A join makes columns of other tables resolvable, but only the first source table is written.
    // An empty table list ends here too, so target is not null below.
    if (table != target) {
      verifier.ErrorAt(column->Line, column->Column,
                       "Only columns from the table being updated can be assigned a value");
    }
    if (star) {
      // The columns of a written "*" are placed there; those of an INSERT without column list
      // at the target table.
      const bool written = column->Line != 0;
      const int32_t line = written ? column->Line : target->Line;
      const int32_t at = written ? column->Column : target->Column;
      // This destroys the entry that field and column refer to; neither may be used afterwards,
      // which is why the position was copied out first.
      UpdateFields.erase(UpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
      std::vector<std::unique_ptr<TUpdateField>> rest(
          std::make_move_iterator(UpdateFields.begin() + static_cast<std::ptrdiff_t>(i)),
          std::make_move_iterator(UpdateFields.end()));
      UpdateFields.resize(i);
      AddStarUpdateFields(*target, line, at);
      const size_t added = UpdateFields.size() - i;
      for (auto& later : rest) UpdateFields.push_back(std::move(later));
      // Traced for A, *, B with i at 1 and a star of three columns: B is set aside, the list is
      // cut to A, three fields are appended, B returns, and i becomes 4, the index of B. The added
      // fields are skipped because they were already typed from their descriptors.
      i += added;
      continue;
    }
    // number is the column's table field number as its name found it.
    const TFieldDescriptor* d = table->Cursor->FieldValues().TableFieldOfNameNumber(number);
    field.SourceTable = table;
    field.FieldNo = number;
    field.TableName = table->CorrelationName;
    if (d != nullptr) {
      field.ColumnName = d->name;
      field.ClauseText = d->name;
      field.DataType = d->type;
      field.SubType = d->subType;
      field.Size = d->type == edtBlob ? 0 : d->physicalSize;
      field.Scale = d->physicalScale;
    }
    TypeColumnFromField(column, *table, number);
    ++i;
  }
  if (UpdateFields.size() != UpdateValues.size()) {
    const std::string message = "The number of columns must match match the number of values";
    const TExpToken* at = nullptr;
    if (UpdateFields.size() < UpdateValues.size()) {
      at = UpdateFields.empty() ? UpdateValues.front()->Value.get()
                                : UpdateFields.back()->Column.get();
    } else {
      // With three columns and two values the error points at UpdateFields[2], the first column
      // left without a value. With too many values it points at the last column, or at the first
      // value if there are no columns.
      at = UpdateFields[UpdateValues.size()]->Column.get();
    }
    verifier.ErrorAt(at->Line, at->Column, message);
  }
  HasBlobColumns = false;
  for (const auto& field : UpdateFields)
    if (field->DataType == edtBlob) HasBlobColumns = true;
}

// With parameterValuesOnly set, constants that are not among the statement's parameters are
// skipped, as their type cannot have changed. Other expressions are still verified, since a
// parameter may be inside them.
void TDataQuery::CheckUpdateValues(bool parameterValuesOnly) {
  TExpressionVerifier& verifier = *Statement->Verifier;
  const bool fromSubQuery = insertSelectQuery(*this) != nullptr;
  const std::vector<TExpToken*>& params = Statement->Params;
  for (size_t i = 0; i < UpdateValues.size() && i < UpdateFields.size(); ++i) {
    TExpToken* value = UpdateValues[i]->Value.get();
    const TExpToken* column = UpdateFields[i]->Column.get();
    if (parameterValuesOnly && value->Kind == tkConstant &&
        std::find(params.begin(), params.end(), value) == params.end())
      continue;
    if (StatementKind == skInsert) {
      if (!fromSubQuery) {
        // INSERT values get no column resolver, whereas UPDATE values may refer to the source
        // tables. Values taken from a sub-select skip verification because their tokens are built
        // from result fields that are already typed.
        verifier.SetColumnCallback(this, nullptr);
        verifier.Verify(value, true, false);
      }
    } else {
      verifier.SetColumnCallback(this, ResolveSourceColumn);
      verifier.Verify(value, true, false);
    }
    // A string constant meant for a date, time or timestamp column is converted before
    // CheckAssignable, which then judges the converted constant.
    if (value->Kind == tkConstant && value->DataType == edtString &&
        (column->DataType == edtDate || column->DataType == edtTime ||
         column->DataType == edtTimestamp))
      verifier.CoerceDateTimeConstant(column, value);
    verifier.CheckAssignable(column, value, true);
  }
}

void TDataQuery::InsertValuesFromSubQuery() {
  TDataQuery& select = *insertSelectQuery(*this);
  for (const auto& owned : select.ResultFields) {
    const TResultField& field = *owned;
    // Hidden result fields yield no value, otherwise later values would shift against their
    // columns.
    if (field.IsHidden) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->ClauseText = field.ClauseText;
    // A live select has no result table to read from, so its expression is copied and evaluated
    // for the INSERT itself; the copy is owned by the new value. Otherwise the token names a
    // column of the select's result by its alias.
    if (select.LiveResult) {
      value->Value.reset(CopyExpression(field.Expression.get()));
      value->Value->Line = field.Expression->Line;
      value->Value->Column = field.Expression->Column;
    } else {
      auto* token = new TExpToken;
      value->Value.reset(token);
      token->Kind = tkColumn;
      token->Query = &select;
      token->ColumnName = field.Alias;
      token->Text = field.Alias;
      token->Line = field.Expression != nullptr ? field.Expression->Line : 0;
      token->Column = field.Expression != nullptr ? field.Expression->Column : 0;
      TypeColumnFromResult(token, field);
    }
    UpdateValues.push_back(std::move(value));
  }
}

}  // namespace kura
