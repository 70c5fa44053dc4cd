// The analysis of conditions over the source tables, and the distribution of WHERE and ON
// conditions: comparisons between two tables of WHERE become INNER joins, and every other part
// goes where it is evaluated (WHERE for single tables, the scan condition, a table's row
// condition).
#include "engine/sql/join_conditions.h"

#include <algorithm>

#include "engine/library/exp_prepare.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace kura {

namespace {

bool sameTables(const std::vector<TSourceTable*>& a, const std::vector<TSourceTable*>& b) {
  if (a.size() != b.size()) return false;
  for (TSourceTable* t : a)
    if (std::find(b.begin(), b.end(), t) == b.end()) return false;
  return true;
}

bool contains(const std::vector<TSourceTable*>& big, const std::vector<TSourceTable*>& small) {
  for (TSourceTable* t : small)
    if (std::find(big.begin(), big.end(), t) == big.end()) return false;
  return true;
}

// Merges b into a; true when they differ (neither empty, neither holding the other).
bool mergeNames(TTableNames& a, const TTableNames& b) {
  a.spans = a.spans || b.spans;
  if (b.tables.empty()) return false;
  if (a.tables.empty()) {
    a.tables = b.tables;
    return false;
  }
  if (sameTables(a.tables, b.tables) || contains(a.tables, b.tables)) return false;
  if (contains(b.tables, a.tables)) {
    a.tables = b.tables;
    return false;
  }
  for (TSourceTable* t : b.tables)
    if (std::find(a.tables.begin(), a.tables.end(), t) == a.tables.end()) a.tables.push_back(t);
  return true;
}

// Frees the operator token of a node whose operands were taken elsewhere.
void freeShell(TExpToken* node) {
  node->Left = nullptr;
  node->Right = nullptr;
  node->Args.clear();
  delete node;
}

bool differentTables(const TTableNames& a, const TTableNames& b) {
  return !a.tables.empty() && !b.tables.empty() && !sameTables(a.tables, b.tables);
}

}  // namespace

bool IsComparison(const TExpToken* t) {
  return t != nullptr && t->Kind == tkBinary && t->Code >= ecEqual && t->Code <= ecLessEqual;
}

bool IsInSubQuery(const TExpToken* t) {
  return t != nullptr && (t->Code == ecInSubQuery || t->Code == ecNotInSubQuery) &&
         t->Kind == tkExtended;
}

void MirrorComparisons(TExpToken* t) {
  if (t == nullptr) return;
  if (IsComparison(t)) MirrorComparison(t);
  MirrorComparisons(t->Left);
  MirrorComparisons(t->Right);
  for (TExpToken* argument : t->Args) MirrorComparisons(argument);
}

void AndInto(TExpressionPtr& slot, TExpToken* node) {
  node->Parent = nullptr;
  TExpToken* raw = slot.release();
  AndExpressions(raw, node);
  slot.reset(raw);
}

namespace {

// The one source table of query that every column of t names (nullptr when t names none), found
// without collecting lists; false when t names two tables or holds an IN sub-query, which the
// full analysis decides.
bool singleTableOf(const TDataQuery& query, const TExpToken* t, TSourceTable*& table) {
  if (t == nullptr) return true;
  // The same operands as tableNamesOf reads, kind by kind.
  switch (t->Kind) {
    case tkColumn: {
      auto* named = dynamic_cast<TSourceTable*>(t->SourceTable);
      if (named == nullptr || named->Query != &query || named == table) return true;
      if (table != nullptr) return false;
      table = named;
      return true;
    }
    case tkConstant:
      return true;
    case tkUnary:
      return singleTableOf(query, t->Left, table);
    case tkBinary:
      return singleTableOf(query, t->Left, table) && singleTableOf(query, t->Right, table);
    default:
      if (IsInSubQuery(t)) return false;
      for (const TExpToken* argument : t->Args)
        if (!singleTableOf(query, argument, table)) return false;
      return true;
  }
}

TTableNames tableNamesOf(const TDataQuery& query, const TExpToken* t);

}  // namespace

TTableNames TableNamesOf(const TDataQuery& query, const TExpToken* t) {
  // Nearly every condition names one table: its columns give it at once. Parts that name one
  // table never differ, so nothing spans.
  TSourceTable* single = nullptr;
  if (singleTableOf(query, t, single)) {
    TTableNames names;
    if (single != nullptr) names.tables.push_back(single);
    return names;
  }
  return tableNamesOf(query, t);
}

TSourceTable* SingleTableOf(const TDataQuery& query, const TExpToken* t, bool& decided) {
  TSourceTable* single = nullptr;
  decided = singleTableOf(query, t, single);
  return single;
}

namespace {

TTableNames tableNamesOf(const TDataQuery& query, const TExpToken* t) {
  TTableNames names;
  if (t == nullptr) return names;
  switch (t->Kind) {
    case tkColumn: {
      auto* table = dynamic_cast<TSourceTable*>(t->SourceTable);
      if (table != nullptr && table->Query == &query) names.tables.push_back(table);
      return names;
    }
    case tkConstant:
      return names;
    case tkUnary:
      return tableNamesOf(query, t->Left);
    case tkBinary: {
      names = tableNamesOf(query, t->Left);
      const TTableNames right = tableNamesOf(query, t->Right);
      const bool differ = mergeNames(names, right);
      const bool bothColumns = ContainsColumn(t->Left) && ContainsColumn(t->Right);
      if (differ && !(IsComparison(t) && bothColumns)) names.spans = true;
      return names;
    }
    default: {
      bool differ = false;
      for (const TExpToken* argument : t->Args)
        differ = mergeNames(names, tableNamesOf(query, argument)) || differ;
      if (differ || IsInSubQuery(t)) names.spans = true;
      return names;
    }
  }
}

}  // namespace

bool HasJoinComparison(const TDataQuery& query, const TExpToken* t) {
  if (t == nullptr) return false;
  if (t->Kind == tkBinary && (t->Code == ecAnd || t->Code == ecOr))
    return HasJoinComparison(query, t->Left) || HasJoinComparison(query, t->Right);
  if (t->Kind == tkUnary && t->Code == ecNot) return HasJoinComparison(query, t->Left);
  if (IsComparison(t))
    return differentTables(TableNamesOf(query, t->Left), TableNamesOf(query, t->Right));
  if (t->Kind == tkExtended && t->ArgumentCount() > 1 && !IsInSubQuery(t)) {
    const TTableNames first = TableNamesOf(query, t->GetArgument(0));
    for (int32_t i = 1; i < t->ArgumentCount(); ++i)
      if (differentTables(first, TableNamesOf(query, t->GetArgument(i)))) return true;
  }
  return false;
}

// The structural work on one query, with the name analysis it needs.
class TJoinBuilder {
 public:
  explicit TJoinBuilder(TDataQuery& query) : q_(query) {}

  TTableNames namesOf(const TExpToken* t) const { return TableNamesOf(q_, t); }
  // Whether t names several tables or spans them, as namesOf tells, without a list when its
  // columns name one table (nearly always).
  bool namesSeveral(const TExpToken* t) const {
    bool decided = false;
    SingleTableOf(q_, t, decided);
    if (decided) return false;
    const TTableNames names = namesOf(t);
    return names.spans || names.tables.size() > 1;
  }
  bool hasJoinComparison(const TExpToken* t) const { return HasJoinComparison(q_, t); }

  // ---- WHERE ----

  // Distributes the WHERE node in slot; slot becomes nullptr when the node was placed elsewhere.
  void distributeWhere(TExpToken*& slot) {
    TExpToken* node = slot;
    if (node == nullptr) return;
    if (node->Kind == tkUnary && node->Code == ecNot) {
      if (namesSeveral(node) || hasJoinComparison(node->Left)) toScan(slot);
      return;
    }
    if (node->Kind == tkBinary && (node->Code == ecAnd || node->Code == ecOr)) {
      if (node->Code == ecOr && (namesSeveral(node) || hasJoinComparison(node))) {
        toScan(slot);
        return;
      }
      distributeWhere(node->Left);
      distributeWhere(node->Right);
      collapse(slot);
      return;
    }
    if (IsComparison(node)) {
      const bool leftColumn = ContainsColumn(node->Left);
      const bool rightColumn = ContainsColumn(node->Right);
      if (leftColumn && rightColumn) {
        whereJoinComparison(slot);
        return;
      }
      if (!leftColumn && rightColumn) MirrorComparison(node);
      if (namesSeveral(node)) toScan(slot);
      return;
    }
    if (node->Kind == tkExtended || node->Kind == tkFunction) {
      if (namesSeveral(node) || IsInSubQuery(node)) toScan(slot);
    }
  }

  // ---- ON conditions ----

  void distributeOn(TJoin& join, TExpToken*& slot, bool inOr, bool hasParent) {
    TExpToken* node = slot;
    if (node == nullptr) return;
    const bool several = namesSeveral(node);
    if (IsComparison(node)) {
      const bool leftColumn = ContainsColumn(node->Left);
      const bool rightColumn = ContainsColumn(node->Right);
      if (leftColumn && rightColumn) {
        if (namesOf(node->Left).spans || namesOf(node->Right).spans ||
            namesOf(node->Left).tables.size() > 1 || namesOf(node->Right).tables.size() > 1)
          toRowCondition(join, slot);
        return;
      }
      if (!leftColumn && !rightColumn) return;
      if (!leftColumn) MirrorComparison(node);
      singleCondition(join, slot, several, inOr, hasParent);
      return;
    }
    if (node->Kind == tkBinary && (node->Code == ecAnd || node->Code == ecOr)) {
      if (node->Code == ecOr && several && !hasJoinComparison(node)) {
        toRowCondition(join, slot);
        return;
      }
      if (hasJoinComparison(node)) {
        const bool orNode = node->Code == ecOr;
        distributeOn(join, node->Left, inOr || orNode, true);
        distributeOn(join, node->Right, inOr || orNode, true);
        collapse(slot);
        return;
      }
      if (join.JoinType == jtInner) {
        if (!inOr) toWhere(slot);
      } else if (!inOr && !hasParent) {
        toRowCondition(join, slot);
      }
      return;
    }
    singleCondition(join, slot, several, inOr, hasParent);
  }

  TDataQuery& q_;

 private:
  // A NOT, a one-column comparison, LIKE, IN, BETWEEN or a function of an ON condition. A join
  // filter on the target is what would keep such a condition of a LEFT OUTER join in its place;
  // without one it is evaluated for each row of the target.
  void singleCondition(TJoin& join, TExpToken*& slot, bool several, bool inOr, bool hasParent) {
    if (several) {
      toRowCondition(join, slot);
      return;
    }
    if (join.JoinType == jtInner) {
      if (!inOr) toWhere(slot);
      return;
    }
    if (!inOr && !hasParent) toRowCondition(join, slot);
  }

  void toScan(TExpToken*& slot) {
    AndInto(q_.ScanCondition, slot);
    q_.HasScanCondition = true;
    slot = nullptr;
  }
  void toWhere(TExpToken*& slot) {
    AndInto(q_.WhereCondition, slot);
    q_.HasWhere = true;
    slot = nullptr;
  }
  void toRowCondition(TJoin& join, TExpToken*& slot) {
    AndInto(join.Target->RowCondition, slot);
    slot = nullptr;
  }

  // After both operands of an AND/OR node were distributed: the node goes when both went, and
  // is replaced by the remaining operand when one went.
  static void collapse(TExpToken*& slot) {
    TExpToken* node = slot;
    if (node->Left != nullptr && node->Right != nullptr) return;
    TExpToken* rest = node->Left != nullptr ? node->Left : node->Right;
    if (rest != nullptr) rest->Parent = node->Parent;
    freeShell(node);
    slot = rest;
  }

  // The tables joined below table (not the seeded cartesian ones) follow it.
  void raisePositions(TSourceTable* table) {
    for (const auto& join : table->Joins) {
      if (join->JoinType == jtCartesian) continue;
      join->Target->Position = static_cast<uint16_t>(table->Position + 1);
      raisePositions(join->Target);
    }
  }

  void makeJoin(TExpToken*& slot, TSourceTable* source, TSourceTable* target) {
    TExpToken* node = slot;
    slot = nullptr;
    node->Parent = nullptr;
    q_.AddJoin(source, jtInner, node, target);
    q_.HasJoins = true;
  }

  bool joinable(const TExpToken* node) const {
    const TExpToken* right = node->Right;
    return (right->Kind == tkConstant) || !ContainsConstant(right);
  }

  bool hasJoin(const TSourceTable* from, const TSourceTable* to, uint8_t type) const {
    for (const auto& join : from->Joins)
      if (join->Target == to && join->JoinType == type) return true;
    return false;
  }

  // Whether to is below from through joins of any type (the seeded cartesian ones included): a
  // join from to to from would close a loop.
  bool below(const TSourceTable* from, const TSourceTable* to) const {
    std::vector<const TSourceTable*> pending{from};
    std::vector<const TSourceTable*> seen;
    while (!pending.empty()) {
      const TSourceTable* table = pending.back();
      pending.pop_back();
      if (table == to) return true;
      if (std::find(seen.begin(), seen.end(), table) != seen.end()) continue;
      seen.push_back(table);
      for (const auto& join : table->Joins) pending.push_back(join->Target);
    }
    return false;
  }

  // The top of the INNER joins above table.
  TSourceTable* innerRoot(TSourceTable* table) const {
    for (size_t steps = 0; steps <= q_.SourceTables.size(); ++steps) {
      TSourceTable* source = q_.JoinSourceOf(jtInner, table);
      if (source == nullptr) break;
      table = source;
    }
    return table;
  }

  bool reachable(const TSourceTable* from, const TSourceTable* to) const {
    for (const auto& join : from->Joins) {
      if (join->JoinType == jtCartesian) continue;
      if (join->Target == to || reachable(join->Target, to)) return true;
    }
    return false;
  }

  void whereJoinComparison(TExpToken*& slot) {
    TExpToken* node = slot;
    const TTableNames left = namesOf(node->Left);
    const TTableNames right = namesOf(node->Right);
    if (left.spans || right.spans || left.tables.size() > 1 || right.tables.size() > 1) {
      toScan(slot);
      return;
    }
    if (left.tables.empty() || right.tables.empty()) {
      if (left.tables.empty() && right.tables.empty()) return;
      // A side that reads an outer query's column only.
      return;
    }
    TSourceTable* q = left.tables.front();
    TSourceTable* p = right.tables.front();
    if (q == p) return;
    if (q->Position > p->Position) {
      MirrorComparison(node);
      std::swap(q, p);
    }
    if (hasJoin(q, p, jtInner)) {
      if (joinable(node)) return makeJoin(slot, q, p);
      return toScan(slot);
    }
    if (hasJoin(q, p, jtLeftOuter) || hasJoin(p, q, jtLeftOuter)) return toScan(slot);
    if (hasJoin(p, q, jtInner)) {
      MirrorComparison(node);
      if (joinable(node)) return makeJoin(slot, p, q);
      return toScan(slot);
    }
    if (!q_.IsInnerJoinTarget(p)) {
      if (joinable(node)) return makeJoin(slot, q, p);
      return toScan(slot);
    }
    if (reachable(q, p) || q_.IsInnerJoinTarget(q)) return toScan(slot);
    if (!joinable(node)) return toScan(slot);
    if (q_.StatementKind != skSelect && q == q_.SourceTables.front().get()) {
      // Turning p's tree round must not take q into it.
      if (below(innerRoot(p), q)) return toScan(slot);
      q_.Reroot(jtInner, p);
      q_.RenumberPositions();
      return makeJoin(slot, q, p);
    }
    MirrorComparison(node);
    std::swap(q, p);
    p->Position = static_cast<uint16_t>(q->Position + 1);
    raisePositions(p);
    makeJoin(slot, q, p);
  }
};

void TDataQuery::DistributeWhere() {
  TJoinBuilder builder(*this);
  TExpToken* root = WhereCondition.release();
  builder.distributeWhere(root);
  // What stays are the conditions of single tables.
  WhereCondition.reset(root);
  if (root == nullptr) HasWhere = false;
}

void TDataQuery::DistributeOnConditions() {
  TJoinBuilder builder(*this);
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      TExpToken* root = join->Condition.release();
      builder.distributeOn(*join, root, false, false);
      join->Condition.reset(root);
    }
  }
}

}  // namespace kura
