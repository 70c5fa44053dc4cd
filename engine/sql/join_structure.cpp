// The join structure of a statement: the joins seeded between the tables of FROM, the written
// JOIN clauses, RIGHT OUTER joins turned round into LEFT OUTER ones, the WHERE comparisons between
// two tables made into INNER joins, the ON conditions placed where they are evaluated, and the
// redundant joins removed. Every other table than the driver ends as the target of one join.
#include <algorithm>

#include "engine/library/exp_prepare.h"
#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace kura {

namespace {

// The tables a condition names, and whether it spans several of them in a way that no join
// comparison can serve.
struct TTableNames {
  std::vector<TSourceTable*> tables;  // each once, in the order met
  bool spans = false;
};

bool isComparison(const TExpToken* t) {
  return t != nullptr && t->Kind == tkBinary && t->Code >= ecEqual && t->Code <= ecLessEqual;
}

bool isInSubQuery(const TExpToken* t) {
  return t != nullptr && (t->Code == ecInSubQuery || t->Code == ecNotInSubQuery) &&
         t->Kind == tkExtended;
}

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

void mirrorComparisons(TExpToken* t) {
  if (t == nullptr) return;
  if (isComparison(t)) MirrorComparison(t);
  mirrorComparisons(t->Left);
  mirrorComparisons(t->Right);
  for (TExpToken* argument : t->Args) mirrorComparisons(argument);
}

// Frees the operator token of a node whose operands were taken elsewhere.
void freeShell(TExpToken* node) {
  node->Left = nullptr;
  node->Right = nullptr;
  node->Args.clear();
  delete node;
}

// Appends node to slot by AND.
void andInto(TExpressionPtr& slot, TExpToken* node) {
  node->Parent = nullptr;
  TExpToken* raw = slot.release();
  AndExpressions(raw, node);
  slot.reset(raw);
}

}  // namespace

// The structural work on one query, with the name analysis it needs.
class TJoinBuilder {
 public:
  explicit TJoinBuilder(TDataQuery& query) : q_(query) {}

  TTableNames namesOf(const TExpToken* t) const {
    TTableNames names;
    if (t == nullptr) return names;
    switch (t->Kind) {
      case tkColumn: {
        auto* table = dynamic_cast<TSourceTable*>(t->SourceTable);
        if (table != nullptr && table->Query == &q_) names.tables.push_back(table);
        return names;
      }
      case tkConstant:
        return names;
      case tkUnary:
        return namesOf(t->Left);
      case tkBinary: {
        names = namesOf(t->Left);
        const TTableNames right = namesOf(t->Right);
        const bool differ = mergeNames(names, right);
        const bool bothColumns = ContainsColumn(t->Left) && ContainsColumn(t->Right);
        if (differ && !(isComparison(t) && bothColumns)) names.spans = true;
        return names;
      }
      default: {
        bool differ = false;
        for (const TExpToken* argument : t->Args)
          differ = mergeNames(names, namesOf(argument)) || differ;
        if (differ || isInSubQuery(t)) names.spans = true;
        return names;
      }
    }
  }

  bool hasJoinComparison(const TExpToken* t) const {
    if (t == nullptr) return false;
    if (t->Kind == tkBinary && (t->Code == ecAnd || t->Code == ecOr))
      return hasJoinComparison(t->Left) || hasJoinComparison(t->Right);
    if (t->Kind == tkUnary && t->Code == ecNot) return hasJoinComparison(t->Left);
    if (isComparison(t)) return differentTables(namesOf(t->Left), namesOf(t->Right));
    if (t->Kind == tkExtended && t->ArgumentCount() > 1 && !isInSubQuery(t)) {
      const TTableNames first = namesOf(t->GetArgument(0));
      for (int32_t i = 1; i < t->ArgumentCount(); ++i)
        if (differentTables(first, namesOf(t->GetArgument(i)))) return true;
    }
    return false;
  }

  // ---- WHERE ----

  // Distributes the WHERE node in slot; slot becomes nullptr when the node was placed elsewhere.
  void distributeWhere(TExpToken*& slot) {
    TExpToken* node = slot;
    if (node == nullptr) return;
    const TTableNames names = namesOf(node);
    if (node->Kind == tkUnary && node->Code == ecNot) {
      if (names.tables.size() > 1 || names.spans || hasJoinComparison(node->Left)) toScan(slot);
      return;
    }
    if (node->Kind == tkBinary && (node->Code == ecAnd || node->Code == ecOr)) {
      if (node->Code == ecOr &&
          (names.spans || names.tables.size() > 1 || hasJoinComparison(node))) {
        toScan(slot);
        return;
      }
      distributeWhere(node->Left);
      distributeWhere(node->Right);
      collapse(slot);
      return;
    }
    if (isComparison(node)) {
      const bool leftColumn = ContainsColumn(node->Left);
      const bool rightColumn = ContainsColumn(node->Right);
      if (leftColumn && rightColumn) {
        whereJoinComparison(slot);
        return;
      }
      if (!leftColumn && rightColumn) MirrorComparison(node);
      if (names.spans || names.tables.size() > 1) toScan(slot);
      return;
    }
    if (node->Kind == tkExtended || node->Kind == tkFunction) {
      if (names.spans || names.tables.size() > 1 || isInSubQuery(node)) toScan(slot);
    }
  }

  // ---- ON conditions ----

  void distributeOn(TJoin& join, TExpToken*& slot, bool inOr, bool hasParent) {
    TExpToken* node = slot;
    if (node == nullptr) return;
    const TTableNames names = namesOf(node);
    const bool several = names.spans || names.tables.size() > 1;
    if (isComparison(node)) {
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
  static bool differentTables(const TTableNames& a, const TTableNames& b) {
    return !a.tables.empty() && !b.tables.empty() && !sameTables(a.tables, b.tables);
  }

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
    andInto(q_.ScanCondition, slot);
    q_.HasScanCondition = true;
    slot = nullptr;
  }
  void toWhere(TExpToken*& slot) {
    andInto(q_.WhereCondition, slot);
    q_.HasWhere = true;
    slot = nullptr;
  }
  void toRowCondition(TJoin& join, TExpToken*& slot) {
    andInto(join.Target->RowCondition, slot);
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

void TDataQuery::AddJoin(TSourceTable* source, uint8_t type, TExpToken* condition,
                         TSourceTable* target) {
  for (const auto& join : source->Joins) {
    if (join->Target != target || (join->JoinType != type && join->JoinType != jtCartesian))
      continue;
    if (condition != nullptr) {
      join->JoinType = type;
      andInto(join->Condition, condition);
    }
    return;
  }
  auto join = std::make_unique<TJoin>();
  join->Source = source;
  join->JoinType = type;
  join->Target = target;
  join->Condition.reset(condition);
  source->Joins.push_back(std::move(join));
}

void TDataQuery::SeedCartesianJoins() {
  for (size_t i = 0; i + 1 < SourceTables.size(); ++i)
    AddJoin(SourceTables[i].get(), jtCartesian, nullptr, SourceTables[i + 1].get());
}

namespace {

TSourceTable* tableOf(const TExpToken* side) {
  const TExpToken* column = FirstColumnToken(const_cast<TExpToken*>(side));
  return column != nullptr ? dynamic_cast<TSourceTable*>(column->SourceTable) : nullptr;
}

// The table an ON condition joins its target to.
TSourceTable* otherTable(TExpToken* c, TSourceTable* target) {
  if (c == nullptr) return nullptr;
  if (c->Kind == tkUnary) return otherTable(c->Left, target);
  if (c->Kind == tkBinary && (c->Code == ecAnd || c->Code == ecOr)) {
    TSourceTable* a = otherTable(c->Left, target);
    TSourceTable* b = otherTable(c->Right, target);
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    return b->Position > a->Position ? b : a;
  }
  if (isComparison(c)) {
    const bool leftColumn = ContainsColumn(c->Left);
    const bool rightColumn = ContainsColumn(c->Right);
    if (leftColumn && rightColumn) {
      TSourceTable* left = tableOf(c->Left);
      TSourceTable* right = tableOf(c->Right);
      if (left == target && right != target) {
        MirrorComparison(c);  // the target's column stands on the right
        return right;
      }
      return left != target ? left : nullptr;
    }
    // A comparison of the target's own column with a constant joins nothing.
    TSourceTable* table = tableOf(leftColumn ? c->Left : c->Right);
    return table != target ? table : nullptr;
  }
  for (const TExpToken* argument : c->Args) {
    TSourceTable* table = tableOf(argument);
    if (table != nullptr && table != target) return table;
  }
  return nullptr;
}

bool namesLaterTable(const TExpToken* c, const TSourceTable* target) {
  if (c == nullptr) return false;
  if (c->Kind == tkColumn) {
    auto* table = dynamic_cast<TSourceTable*>(c->SourceTable);
    return table != nullptr && table->Query == target->Query && table->Position > target->Position;
  }
  if (namesLaterTable(c->Left, target) || namesLaterTable(c->Right, target)) return true;
  for (const TExpToken* argument : c->Args)
    if (namesLaterTable(argument, target)) return true;
  return false;
}

}  // namespace

void TDataQuery::ResolveJoinClauses() {
  TExpressionVerifier& verifier = *Statement->Verifier;
  for (const auto& clause : JoinExpressions) {
    TExpToken* condition = clause->Condition.get();
    TSourceTable* target = clause->Table;
    if (condition == nullptr || target == nullptr) continue;
    CheckCondition(condition);
    TSourceTable* source = otherTable(condition, target);
    if (source == nullptr) {
      verifier.ErrorAtExpression(
          condition, "JOIN clause expression for table " + target->CorrelationName + " is invalid");
    }
    if (source->Position >= target->Position || namesLaterTable(condition, target)) {
      verifier.ErrorAtExpression(condition, "Table correlation name " + source->CorrelationName +
                                                " in JOIN clause expression is invalid");
    }
    AddJoin(source, clause->JoinType, clause->Condition.release(), target);
    HasJoins = true;
  }
}

void TDataQuery::NormaliseRightJoins() {
  // Each turn makes one RIGHT OUTER join a LEFT OUTER one.
  for (size_t turns = 0;; ++turns) {
    if (turns > 2 * SourceTables.size()) RaiseExecError("Internal error: join optimization error");
    TSourceTable* found = nullptr;
    for (const auto& table : SourceTables) {
      if (ReachedByJoinType(jtRightOuter, table.get())) {
        found = table.get();
        break;
      }
    }
    if (found == nullptr) return;
    if (StatementKind != skSelect && JoinTreeRoot(found) == SourceTables.front().get()) {
      Statement->Verifier->ErrorAt(
          found->Line, found->Column,
          found->TableName + " table cannot be the target of a RIGHT OUTER JOIN");
    }
    Reroot(jtRightOuter, found);
    RenumberPositions();
  }
}

void TDataQuery::Reroot(uint8_t type, TSourceTable* table) {
  // A RIGHT OUTER join turns its whole tree round; an INNER re-rooting turns the INNER joins
  // above the table only, so that the tables before it (the first table of UPDATE and DELETE)
  // stay where they are and can join it.
  TSourceTable* parent = JoinSourceOf(type, table);
  if (parent == nullptr && type == jtRightOuter) parent = JoinSourceOf(jtInner, table);
  if (parent == nullptr && type == jtRightOuter) parent = JoinSourceOf(jtCartesian, table);
  if (parent == nullptr) return;
  Reroot(type, parent);
  const size_t parentJoins = parent->Joins.size();
  auto it = std::find_if(parent->Joins.begin(), parent->Joins.end(),
                         [&](const auto& join) { return join->Target == table; });
  if (it == parent->Joins.end()) RaiseExecError("Internal error: join optimization error");
  std::unique_ptr<TJoin> join = std::move(*it);
  parent->Joins.erase(it);
  join->Source = table;
  join->Target = parent;
  mirrorComparisons(join->Condition.get());
  if (join->JoinType == jtRightOuter) join->JoinType = jtLeftOuter;
  // After the last join of the table whose target the condition names.
  size_t place = 0;
  TJoinBuilder builder(*this);
  const TTableNames named = builder.namesOf(join->Condition.get());
  for (size_t i = 0; i < table->Joins.size(); ++i) {
    const TSourceTable* target = table->Joins[i]->Target;
    if (std::find(named.tables.begin(), named.tables.end(), target) != named.tables.end())
      place = i + 1;
  }
  table->Joins.insert(table->Joins.begin() + static_cast<std::ptrdiff_t>(place), std::move(join));

  auto indexOf = [&](const TSourceTable* t) {
    for (size_t i = 0; i < SourceTables.size(); ++i)
      if (SourceTables[i].get() == t) return i;
    RaiseExecError("Internal error: join optimization error");
  };
  const size_t tableIndex = indexOf(table);
  const size_t parentIndex = indexOf(parent);
  if (parentJoins > 1) {
    auto moveBefore = [&](const TSourceTable* t) {
      const size_t from = indexOf(t);
      std::unique_ptr<TSourceTable> moved = std::move(SourceTables[from]);
      SourceTables.erase(SourceTables.begin() + static_cast<std::ptrdiff_t>(from));
      const size_t to = indexOf(parent);
      SourceTables.insert(SourceTables.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    };
    moveBefore(table);
    for (const auto& other : table->Joins)
      if (other->Target != parent) moveBefore(other->Target);
  } else {
    std::swap(SourceTables[tableIndex], SourceTables[parentIndex]);
  }
}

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

void TDataQuery::RemoveRedundantJoins() {
  TSourceTable* driver = SourceTables.empty() ? nullptr : SourceTables.front().get();
  for (const auto& table : SourceTables) {
    for (size_t i = table->Joins.size(); i-- > 0;) {
      TJoin* join = table->Joins[i].get();
      if (JoinedByOtherJoin(join, join->Target)) {
        if (join->JoinType != jtCartesian) {
          Statement->Verifier->ErrorAt(
              join->Target->Line, join->Target->Column,
              "Table correlation name " + join->Target->CorrelationName +
                  " is the target of multiple join conditions in the WHERE or JOIN clause");
        }
        table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // A cartesian join to the driver, or back to a table placed before its source (the order
      // changed under the seeds), joins nothing the walk needs.
      if (join->JoinType == jtCartesian &&
          (join->Target == driver || join->Target->Position <= table->Position))
        table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // A table that lost its seed that way is combined with every row of the driver.
  for (const auto& table : SourceTables) {
    if (table.get() == driver) continue;
    bool targeted = false;
    for (const auto& source : SourceTables)
      for (const auto& join : source->Joins) targeted = targeted || join->Target == table.get();
    if (!targeted) AddJoin(driver, jtCartesian, nullptr, table.get());
  }
}

void TDataQuery::CheckJoinTree() const {
  // Every table but the driver is the target of exactly one join, and every table is reached
  // from the driver once: the row source walks a tree.
  std::vector<const TSourceTable*> reached;
  std::vector<const TSourceTable*> pending;
  if (!SourceTables.empty()) pending.push_back(SourceTables.front().get());
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    if (std::find(reached.begin(), reached.end(), table) != reached.end())
      RaiseExecError("Internal error: join optimization error");
    reached.push_back(table);
    for (const auto& join : table->Joins) pending.push_back(join->Target);
  }
  if (reached.size() != SourceTables.size())
    RaiseExecError("Internal error: join optimization error");
}

void TDataQuery::SortSourceTables() {
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->Position < b->Position; });
}

void TDataQuery::RenumberPositions() {
  uint16_t position = 0;
  for (const auto& table : SourceTables) table->Position = ++position;
}

TSourceTable* TDataQuery::JoinSourceOf(uint8_t type, const TSourceTable* table) const {
  for (const auto& source : SourceTables)
    for (const auto& join : source->Joins)
      if (join->JoinType == type && join->Target == table) return source.get();
  return nullptr;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable* table) const {
  return JoinSourceOf(jtInner, table) != nullptr;
}

bool TDataQuery::ReachedByJoinType(uint8_t type, const TSourceTable* table) const {
  for (size_t steps = 0; table != nullptr && steps <= SourceTables.size(); ++steps) {
    if (JoinSourceOf(type, table) != nullptr) return true;
    table = JoinSourceOf(jtInner, table);
  }
  return false;
}

TSourceTable* TDataQuery::JoinTreeRoot(TSourceTable* table) const {
  for (size_t steps = 0; steps <= SourceTables.size(); ++steps) {
    TSourceTable* source = JoinSourceOf(jtInner, table);
    if (source == nullptr) source = JoinSourceOf(jtLeftOuter, table);
    if (source == nullptr) source = JoinSourceOf(jtRightOuter, table);
    if (source == nullptr) source = JoinSourceOf(jtCartesian, table);
    if (source == nullptr) return table;
    table = source;
  }
  return table;
}

bool TDataQuery::JoinedByOtherJoin(const TJoin* join, const TSourceTable* table) const {
  for (const auto& source : SourceTables)
    for (const auto& other : source->Joins)
      if (other.get() != join && other->JoinType != jtCartesian && other->Target == table)
        return true;
  return false;
}

}  // namespace kura
