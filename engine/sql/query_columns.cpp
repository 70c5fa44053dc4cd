// The column lookups of a query (source tables by correlation name, columns of the source tables,
// result columns), the resolvers through which the verifier types column references, and the
// value routines through which the evaluator reads them from record buffers.
#include "engine/sql/query_columns.h"

#include <cstring>
#include <typeinfo>

#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_tree.h"
#include "engine/library/scratch_bytes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/sql_names.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

// The value of a verified Boolean (or integer) tree: true only when it is not NULL and not zero.
bool conditionHolds(const TExpToken& tree) {
  // A NULL condition counts as not met, so the row is dropped just as for false.
  if (tree.IsNull) return false;
  // A tree without a size is read as a two-byte Boolean. All its bytes are looked at, since an
  // integer such as 256 has a zero low byte and is still true; DataSize() bounds the loop to the
  // bytes really there.
  const int32_t size = tree.Size > 0 ? tree.Size : 2;
  for (int32_t i = 0; i < size && i < tree.DataSize(); ++i)
    if (tree.Value()[i] != 0) return true;
  return false;
}

// object as the query it is: a column token's query and a resolver's context are nearly always
// exactly a TDataQuery, told by its type at once rather than through the general cast; nullptr
// when object is none.
TDataQuery* asQuery(THandleObject* object) {
  if (object == nullptr) return nullptr;
  if (typeid(*object) == typeid(TDataQuery)) return static_cast<TDataQuery*>(object);
  return dynamic_cast<TDataQuery*>(object);
}

// Reads field token->FieldNo of record through cursor into the token's value buffer.
void readColumnValue(TDataCursor& cursor, const uint8_t* record, TExpToken* token) {
  const TFieldDescriptor* d = cursor.FieldValues().GetTableFieldDefinition(token->FieldNo);
  // An unknown field or a missing record gives NULL and leaves the value buffer alone.
  if (d == nullptr || record == nullptr) {
    token->IsNull = true;
    return;
  }
  if (d->type == edtBlob) {
    const bool memo = d->subType == estMemo;
    // The first byte of the field in the record is the null flag: 0 means there is no BLOB to
    // open.
    const bool isNull = record[d->offset] == 0;
    std::vector<uint8_t> contents;
    if (!isNull) {
      auto* writable = const_cast<uint8_t*>(record);  // opening a BLOB notes its handle there
      const uint32_t length = cursor.OpenBlob(token->FieldNo, writable);
      try {
        contents.resize(length);
        if (length > 0) cursor.GetBlob(token->FieldNo, record, true, length, contents.data(), 0);
      } catch (...) {
        // The BLOB opened above must be freed on the error path as well, before the error goes on.
        cursor.FreeBlob(token->FieldNo, writable);
        throw;
      }
      cursor.FreeBlob(token->FieldNo, writable);
    }
    // A memo gets one byte more for its terminating zero: five bytes of text give size 6, five
    // bytes of binary data size 5. A NULL memo still ends as an empty, terminated text.
    token->SetSize(static_cast<int32_t>(contents.size() + (memo ? 1 : 0)));
    if (!contents.empty()) std::memcpy(token->Value(), contents.data(), contents.size());
    if (memo) token->Value()[contents.size()] = 0;
    token->IsNull = isNull;
    return;
  }
  TScratchBytes value(static_cast<size_t>(d->physicalSize) + 1);
  bool isNull = false;
  cursor.FieldValues().GetTableFieldValue(token->FieldNo, record, isNull, value.data());
  if (d->type == edtString) {
    // A string that fills its field has no terminator, so the search is bounded by the physical
    // size. "abc" in a field of ten bytes gives length 3 and size 4.
    const size_t length = strnlen(reinterpret_cast<const char*>(value.data()), d->physicalSize);
    token->SetSize(static_cast<int32_t>(length + 1));
    std::memcpy(token->Value(), value.data(), length);
    token->Value()[length] = 0;
  } else {
    // The buffer only ever grows here, so the token can be reused from row to row without a new
    // allocation each time.
    if (token->DataSize() < static_cast<int32_t>(d->physicalSize))
      token->SetDataSize(d->physicalSize);
    std::memcpy(token->Value(), value.data(), d->physicalSize);
  }
  token->IsNull = isNull;
}

}  // namespace

// Makes a column token already bound to a field of table. The caller owns the token, and fieldNo
// must be a valid field, as its definition is read for the name.
TExpToken* NewFieldColumnToken(THandleObject* query, TSourceTable& table, int16_t fieldNo,
                               int32_t line, int32_t column) {
  const std::string& name = table.FieldDefinition(fieldNo)->name;
  auto* token = new TExpToken;
  token->Kind = tkColumn;
  token->Query = query;
  token->ColumnName = name;
  token->Text = name;
  token->Line = line;
  token->Column = column;
  TypeColumnFromField(token, table, fieldNo);
  return token;
}

void TypeColumnFromField(TExpToken* token, TSourceTable& table, int16_t fieldNo) {
  const TFieldDescriptor* d = table.FieldDefinition(fieldNo);
  token->SourceTable = &table;
  token->FieldNo = fieldNo;
  // The name as written is replaced by the correlation name, so the token names its table even if
  // the column was written without one.
  token->TableName = table.CorrelationName;
  if (d == nullptr) return;
  token->DataType = d->type;
  token->SubType = d->subType;
  token->Scale = d->physicalScale;
  // A BLOB has no fixed size; readColumnValue() sets it for each record.
  token->SetSize(d->type == edtBlob ? 0 : d->physicalSize);
}

void TypeColumnFromResult(TExpToken* token, const TResultField& field) {
  token->FieldNo = field.ResultFieldNo;
  token->TableName = field.TableName;
  token->DataType = field.ResultDataType;
  token->SubType = field.ResultSubType;
  token->Scale = field.ResultScale;
  token->SetSize(field.ResultSize);
}

bool ResolveSourceColumn(THandleObject* context, TExpToken* token) {
  // The query noted in the token goes first, so a column is looked up in the query it belongs to;
  // the context is used only when the token has none.
  TDataQuery* query = asQuery(token->Query);
  if (query == nullptr) query = asQuery(context);
  if (query == nullptr) return false;
  int16_t fieldNo = 0;
  TSourceTable* table =
      query->FindColumnSource(token->TableName, token->ColumnName, fieldNo, false);
  if (table == nullptr) return false;
  TypeColumnFromField(token, *table, fieldNo);
  return true;
}

bool ResolveConditionColumn(THandleObject* context, TExpToken* token) {
  TDataQuery* resolving = asQuery(context);
  TDataQuery* owner = asQuery(token->Query);
  if (owner == nullptr) owner = resolving;
  if (owner == nullptr) return false;
  // The token belongs to another query that is an IN sub-query, so it stands for that query's one
  // result column and not for a source column of the query being resolved.
  const bool otherInSubQuery = owner != resolving && owner->SubQueryKind == sqkIn;
  if (otherInSubQuery && !owner->LiveResult && !owner->ResultFields.empty()) {
    // A canned IN sub-query answers from its result table's first column.
    const TResultField& first = *owner->ResultFields.front();
    token->ColumnName = first.Alias;
    TypeColumnFromResult(token, first);
    // The value now comes from the result table, so no source table may stay attached to the
    // token.
    token->SourceTable = nullptr;
    return true;
  }
  // A live IN sub-query has no result table; its first result column is looked up in its source
  // tables under the real column name, not the alias.
  if (otherInSubQuery && !owner->ResultFields.empty())
    token->ColumnName = owner->ResultFields.front()->ColumnName;
  int16_t fieldNo = 0;
  TSourceTable* table =
      owner->FindColumnSource(token->TableName, token->ColumnName, fieldNo, false);
  if (table == nullptr) return false;
  TypeColumnFromField(token, *table, fieldNo);
  return true;
}

bool ResolveHavingSourceColumn(THandleObject* context, TExpToken* token) {
  const TExpToken* parent = token->Parent;
  const bool inAggregate =
      parent != nullptr && parent->Kind == tkFunction &&
      ((parent->Code >= ecSum && parent->Code <= ecStdDev) || parent->Code == ecList);
  // An argument of an aggregate, like qty in HAVING SUM(qty) > total, refers to source rows and is
  // resolved there. Other columns, like total, are accepted here without being typed.
  if (inAggregate) return ResolveSourceColumn(context, token);
  return true;
}

bool ResolveResultColumn(THandleObject* context, TExpToken* token) {
  auto* query = dynamic_cast<TDataQuery*>(context);
  if (query == nullptr) return false;
  int16_t number = 0;
  TResultField* field = query->FindResultColumn(true, token->ColumnName, number, token->TableName);
  if (field == nullptr) return false;
  TypeColumnFromResult(token, *field);
  token->FieldNo = number;
  return true;
}

// Ignores the record passed in: each token reads the current record of its own table, so one
// expression can span all tables of a join. The record buffers must be filled before the
// evaluation.
void SourceColumnValue(THandleObject*, const uint8_t*, TExpToken* token) {
  auto* table = dynamic_cast<TSourceTable*>(token->SourceTable);
  if (table == nullptr || table->Cursor == nullptr || table->RecordBuffer.empty()) {
    token->IsNull = true;
    return;
  }
  readColumnValue(*table->Cursor, table->Record(), token);
}

// Reads from the record that the caller passes, laid out as a row of the result table of the query
// in context. Without a result cursor the value is NULL.
void ResultColumnValue(THandleObject* context, const uint8_t* record, TExpToken* token) {
  auto* query = dynamic_cast<TDataQuery*>(context);
  if (query == nullptr || query->ResultCursor == nullptr) {
    token->IsNull = true;
    return;
  }
  readColumnValue(*query->ResultCursor, record, token);
}

// ---- TDataQuery lookups ----

TSourceTable* TDataQuery::FindColumnSource(const std::string& correlation,
                                           const std::string& column, int16_t& fieldNo,
                                           bool acceptEmpty) const {
  // 0 means no particular field: it stays so when nothing is found and also when "*" or an
  // accepted empty name matches a whole table.
  fieldNo = 0;
  const bool anyColumn = column == "*" || (column.empty() && acceptEmpty);
  if (!correlation.empty()) {
    for (const auto& table : SourceTables) {
      // A table that matches by name but lacks the column does not end the search; later entries
      // are still tried, and tables with other correlation names never are.
      if (!SameSqlName(table->CorrelationName, correlation)) continue;
      if (anyColumn) return table.get();
      const int16_t number = table->FindFieldNumber(column);
      if (number != 0) {
        fieldNo = number;
        return table.get();
      }
    }
    return nullptr;
  }
  if (anyColumn) return SourceTables.empty() ? nullptr : SourceTables.front().get();
  // Without a correlation name the first table in list order that has the column wins; with id in
  // both a and b, "FROM a, b" gives a.id and no ambiguity is reported.
  for (const auto& table : SourceTables) {
    const int16_t number = table->FindFieldNumber(column);
    if (number != 0) {
      fieldNo = number;
      return table.get();
    }
  }
  return nullptr;
}

TSourceTable* TDataQuery::FindSourceTable(const std::string& correlation) const {
  if (correlation.empty()) return SourceTables.empty() ? nullptr : SourceTables.front().get();
  for (const auto& table : SourceTables)
    if (SameSqlName(table->CorrelationName, correlation)) return table.get();
  return nullptr;
}

TResultField* TDataQuery::FindResultColumn(bool aggregatesToo, const std::string& name,
                                           int16_t& number, const std::string& correlation) const {
  for (const auto& field : ResultFields) {
    const bool aggregate = field->AggregateKind != akNone;
    bool found;
    // With a correlation name only the source table and column names are compared, never the
    // alias.
    if (!correlation.empty()) {
      found = (aggregatesToo || !aggregate) && SameSqlName(field->TableName, correlation) &&
              SameSqlName(field->ColumnName, name);
    } else {
      // The alias matches even when aggregates are not wanted. For SUM(qty) AS total with
      // aggregatesToo false, "qty" finds nothing but "total" finds the field.
      found = ((aggregatesToo || !aggregate) && SameSqlName(field->ColumnName, name)) ||
              SameSqlName(field->Alias, name);
    }
    if (found) {
      // Set only on a match; after a null result the caller's number is unchanged.
      number = field->ResultFieldNo;
      return field.get();
    }
  }
  return nullptr;
}

TResultField* TDataQuery::FindResultFieldByExpression(const TExpToken* expression) const {
  for (const auto& field : ResultFields)
    if (SameExpression(field->Expression.get(), expression)) return field.get();
  return nullptr;
}

void TDataQuery::EvaluateOnSourceRows(TExpToken* tree) {
  // No record is passed, because SourceColumnValue reads the current records of the source tables.
  EvaluateExpression(tree, nullptr, this, SourceColumnValue, LocaleID);
}

bool TDataQuery::EvaluateCondition(TExpToken* tree) {
  // No condition lets every row through. Otherwise the result is left in the tree itself, where
  // conditionHolds() reads it.
  if (tree == nullptr) return true;
  EvaluateOnSourceRows(tree);
  return conditionHolds(*tree);
}

bool TDataQuery::EvaluateHaving(const uint8_t* record) {
  if (HavingCondition == nullptr) return true;
  // HAVING is tested on a finished result row, so the aggregates must already be stored in record.
  EvaluateOnResultRow(*this, record, HavingCondition.get());
  return conditionHolds(*HavingCondition);
}

void TDataQuery::EvaluateConstant(TExpToken* tree) {
  // The empty column function means that the tree must hold no column references.
  EvaluateExpression(tree, nullptr, this, TColumnValueFunc(), LocaleID);
}

void TDataQuery::EvaluateOnResultRow(TDataQuery& context, const uint8_t* record, TExpToken* tree) {
  // The columns come from the result table of context, which may be another query, while the
  // locale is that of this one.
  EvaluateExpression(tree, record, &context, ResultColumnValue, LocaleID);
}

}  // namespace kura
