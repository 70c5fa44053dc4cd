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

}  // namespace kura
