// The analysis of conditions that the join structure is built from: the tables a condition
// names, whether it holds a comparison between two tables, and the small tree edits that move
// conditions between the places where they are evaluated.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <vector>

#include "engine/library/exp_tree.h"

namespace kura {

class TDataQuery;
class TSourceTable;

// The tables a condition names (each once, in the order met), and whether it spans several of
// them in a way that no join comparison can serve.
struct TTableNames {
  std::vector<TSourceTable*> tables;
  bool spans = false;
};

// A comparison operator (= <> > < >= <=) of two operands.
bool IsComparison(const TExpToken* token);
// IN (SELECT ...) or NOT IN (SELECT ...).
bool IsInSubQuery(const TExpToken* token);
// The source tables of query that condition names. A column of another query (an outer query's
// column inside an IN sub-query) and a constant name none.
TTableNames TableNamesOf(const TDataQuery& query, const TExpToken* condition);
// The one table of query that every column of condition names, nullptr when it names none, with
// decided true; decided false (and nullptr) when it names several or holds an IN sub-query, which
// only TableNamesOf tells apart. Makes no lists.
TSourceTable* SingleTableOf(const TDataQuery& query, const TExpToken* condition, bool& decided);
// Whether an AND/OR/NOT tree holds a comparison, LIKE, IN list or BETWEEN whose operands name
// different tables.
bool HasJoinComparison(const TDataQuery& query, const TExpToken* condition);
// Mirrors every comparison of the tree (5 < x becomes x > 5).
void MirrorComparisons(TExpToken* tree);
// Appends node to slot by AND (slot takes it when empty).
void AndInto(TExpressionPtr& slot, TExpToken* node);

}  // namespace kura
