/*
 * Finds the equalities of an ANDed condition that together fix every field of a unique index, and
 * writes their values into a key record. UniqueKeyTerms splits the condition with AndTerms and
 * keeps one term per key field. PlanKeyCopy then tells how a term's value travels: a null source
 * in its result means SetKeyValue has to write the evaluated value, otherwise CopyKeyValue moves
 * the bytes from the other table's record. Both writers rely on the caller having the value
 * evaluated or the source row current beforehand.
 */
#include "engine/sql/key_terms.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/library/exp_convert.h"
#include "engine/library/exp_prepare.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_conditions.h"
#include "engine/sql/source_table.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

bool integerType(TEngineDataType type) {
  return type == edtSmallInt || type == edtInteger || type == edtLargeInt || type == edtWord;
}

bool isIntegerColumn(const TExpToken* token) {
  return token != nullptr && token->Kind == tkColumn && token->FieldNo != 0 &&
         token->PartialLength == 0 && integerType(token->DataType);
}

bool isKeyColumn(const TExpToken* token, const TSourceTable& target) {
  return isIntegerColumn(token) && token->SourceTable == &target;
}

// A null operand is refused here, so half-built equalities need no check by the caller. A column
// whose SourceTable is null also fails, since dynamic_cast of a null pointer gives null.
bool isValue(const TExpToken* token, const TSourceTable& target, TKeyValues values) {
  if (token == nullptr) return false;
  if (values == TKeyValues::OtherColumns)
    return isIntegerColumn(token) && token->SourceTable != &target &&
           dynamic_cast<const TSourceTable*>(token->SourceTable) != nullptr;
  return !ContainsColumn(token) && !IsInSubQuery(token);
}

}  // namespace

// Only AND nodes are opened, so a = 1 AND (b = 2 OR c = 3) gives two terms, the whole OR being the
// second.
void AndTerms(TExpToken* tree, std::vector<TExpToken*>& terms) {
  if (tree == nullptr) return;
  if (tree->Kind == tkBinary && tree->Code == ecAnd) {
    AndTerms(tree->Left, terms);
    AndTerms(tree->Right, terms);
    return;
  }
  terms.push_back(tree);
}

std::vector<TKeyTerm> UniqueKeyTerms(TExpToken* condition, TSourceTable& target, int slot,
                                     TKeyValues values) {
  TDataCursor& cursor = *target.Cursor;
  if ((slot == 0 && cursor.PrimaryIsRecordID()) || !cursor.IsUniqueIndex(slot)) return {};
  const TIndexDescriptor& index = cursor.GetIndexDefinition(slot);
  if (index.keyFieldCount == 0) return {};
  std::vector<TExpToken*> terms;
  AndTerms(condition, terms);
  std::vector<TKeyTerm> found(index.keyFieldCount);
  for (TExpToken* term : terms) {
    if (term->Kind != tkBinary || term->Code != ecEqual) continue;
    TKeyTerm candidate{term->Left, term->Right};
    // An equality may be written either way round: 5 = id is turned into id, 5. If neither side is
    // a key column, the swapped pair fails the next test.
    if (!isKeyColumn(candidate.column, target)) std::swap(candidate.column, candidate.value);
    if (!isKeyColumn(candidate.column, target) || !isValue(candidate.value, target, values))
      continue;
    for (int i = 0; i < index.keyFieldCount; ++i) {
      // The first term for a field wins: id = 1 AND id = 2 keeps 1 and drops the other, so the
      // result does not stand for the whole condition.
      if (index.fieldNumbers[static_cast<size_t>(i)] == candidate.column->FieldNo &&
          found[static_cast<size_t>(i)].column == nullptr)
        found[static_cast<size_t>(i)] = candidate;
    }
  }
  // One field without a term empties the result, because a partial key such as a = 1 on an index
  // over (a, b) may match several rows.
  for (const TKeyTerm& term : found)
    if (term.column == nullptr) return {};
  return found;
}

bool SetKeyValue(TDataQuery& query, TDataCursor& cursor, const TKeyTerm& term, uint8_t* record) {
  const TExpToken& value = *term.value;
  const TExpToken& column = *term.column;
  // NULL is handled before the type test, so a NULL of a non-integer type still sets the column.
  if (value.IsNull) {
    cursor.SetFieldValue(column.FieldNo, record, false, false, nullptr);
    return true;
  }
  if (!integerType(value.DataType)) return false;
  std::vector<uint8_t>& buffer = query.ValueScratch;
  // The conversion works in place, so the buffer must hold the value both before and after it.
  // Sizes up to 64 give 65 zeroed bytes.
  buffer.assign(static_cast<size_t>(std::max({value.DataSize(), column.Size, value.Size, 64}) + 1),
                0);
  // The column values written next clear what this key value leaves in the shared buffer.
  query.ValueScratchDirty = buffer.size();
  std::memcpy(buffer.data(), value.Value(),
              static_cast<size_t>(std::min<int32_t>(value.DataSize(), value.Size)));
  // A failed conversion returns before SetFieldValue, leaving the record untouched.
  if (value.DataType != column.DataType &&
      !ConvertFieldValue(value.DataType, value.Size, value.Scale, column.DataType, column.Size,
                         column.Scale, buffer.data(), buffer.size()))
    return false;
  cursor.SetFieldValue(column.FieldNo, record, false, false, buffer.data());
  return true;
}

TKeyCopy PlanKeyCopy(const TKeyTerm& term, TDataCursor& cursor) {
  const TExpToken& value = *term.value;
  const TExpToken& column = *term.column;
  auto* source = dynamic_cast<TSourceTable*>(value.SourceTable);
  if (value.Kind != tkColumn || source == nullptr || source->Cursor == nullptr ||
      source->RecordBuffer.empty() || value.PartialLength != 0 || column.PartialLength != 0)
    return {};
  // The checks are made once here so that CopyKeyValue needs none. The source buffer must hold the
  // flag byte and the value: offset 10 with size 4 needs at least 15 bytes.
  const TFieldDescriptor* from =
      source->Cursor->FieldValues().GetTableFieldDefinition(value.FieldNo);
  const TFieldDescriptor* to = cursor.FieldValues().GetTableFieldDefinition(column.FieldNo);
  // Pseudo-fields have no null flag; another type or width needs the conversion of SetKeyValue.
  if (from == nullptr || to == nullptr || from->number <= 0 || to->number <= 0 ||
      !integerType(to->type) || from->type != to->type || from->physicalSize != to->physicalSize ||
      from->offset + 1u + from->physicalSize > source->RecordBuffer.size())
    return {};
  return {source, from->offset, to->offset, to->physicalSize};
}

// The source record is fetched on each call, so one plan serves while the source moves from row to
// row. The record passed must have the layout of the cursor's table given to PlanKeyCopy.
void CopyKeyValue(const TKeyCopy& copy, uint8_t* record) {
  const uint8_t* from = copy.source->Record() + copy.from;
  uint8_t* to = record + copy.to;
  // A NULL value makes the column NULL with zero bytes, as SetFieldValue does.
  if (from[0] == 0) {
    std::memset(to, 0, copy.size + 1u);
    return;
  }
  // Any non-zero source flag is written as 1, so equal values give equal key bytes.
  to[0] = 1;
  std::memcpy(to + 1, from + 1, copy.size);
}

}  // namespace kura
