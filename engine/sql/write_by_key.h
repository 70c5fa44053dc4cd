// FindWriteRowByKey: the one candidate row of an UPDATE or DELETE whose WHERE condition names it
// by its primary key. When the condition holds, ANDed, an equality of each field of the target's
// unique primary index with a value that reads no column, at most one row can meet it: a key
// search on that index finds it, where a filter would estimate its costs and build a bitmap over
// the table on every execution. The whole WHERE condition is still checked on the row found.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include "engine/sql/key_terms.h"

namespace kura {

class TDataQuery;

// An equality of a primary key field with a value that reads no column.
using TWriteKeyTerm = TKeyTerm;

enum class TKeyCandidate {
  NotByKey,  // the statement takes the filter path (also for a NULL or unconvertible key value)
  Missing,   // no row has the key
  Found,     // the target's cursor stands on the row, read into the target's record buffer
};

// Decides and, when the statement goes by key, searches: the target's cursor is then in the
// order of its primary index with no filters.
TKeyCandidate FindWriteRowByKey(TDataQuery& query);

}  // namespace kura
