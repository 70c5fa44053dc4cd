// Unique key terms: when a condition holds, ANDed, an equality of each field of a unique index of
// a table with a value that reads no column of that table, at most one row of the table meets it,
// and one search of that index finds it where a filter would build a bitmap over the table. An
// UPDATE or DELETE naming its row by primary key and a join on the whole of a unique key of its
// target both go that way.
//
// Only integer columns and values take part: their key bytes equal a value exactly when the value
// equals the column, so a key search can neither miss a row the condition meets nor pick another.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/library/engine_types.h"

namespace kura {

class TDataCursor;
class TDataQuery;
class TExpToken;
class TSourceTable;

// An equality of a key field (column, a column of the searched table) with value.
struct TKeyTerm {
  TExpToken* column = nullptr;
  TExpToken* value = nullptr;
};

// What a key term's value may be.
enum class TKeyValues {
  Constants,     // an expression that reads no column and holds no sub-query
  OtherColumns,  // an integer column of another source table (the current row of a join)
};

// The equality term of condition for each key field of index slot of target's cursor, in key
// order; empty when the index is not unique, is the default RecordID index, or a field has none.
std::vector<TKeyTerm> UniqueKeyTerms(TExpToken* condition, TSourceTable& target, int slot,
                                     TKeyValues values);

// Appends the AND terms of tree to terms, in order.
void AndTerms(TExpToken* tree, std::vector<TExpToken*>& terms);

// Sets term's column in record (a record of cursor's table) to the value of term's value, which
// the caller evaluated; a NULL value makes the column NULL (NULL equals NULL, and a unique index
// holds one NULL key at most). False when the value is not an integer or does not fit the
// column: no key can equal it.
bool SetKeyValue(TDataQuery& query, TDataCursor& cursor, const TKeyTerm& term, uint8_t* record);

// A key term whose value is a column of another source table stored as the key column is (same
// type, same width): the key record takes the value's null flag and bytes straight from that
// table's current record, which sets the same column SetKeyValue sets from the evaluated value.
// source is nullptr when the value has to be evaluated.
struct TKeyCopy {
  TSourceTable* source = nullptr;
  uint16_t from = 0;  // the value's null-flag byte in source's record
  uint16_t to = 0;    // the key column's null-flag byte in the key record
  uint16_t size = 0;  // the value bytes after the flag
};

// How term's value reaches key records of cursor (the target of term's column).
TKeyCopy PlanKeyCopy(const TKeyTerm& term, TDataCursor& cursor);

// Sets copy's key column in record from the current record of copy.source.
// REQUIRES: copy.source is not nullptr.
void CopyKeyValue(const TKeyCopy& copy, uint8_t* record);

}  // namespace kura
