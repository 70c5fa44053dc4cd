// The join graph of a statement: the joins seeded between the tables of FROM, the written JOIN
// clauses, RIGHT OUTER joins turned round into LEFT OUTER ones, re-rooting, the redundant joins
// removed, and the queries over the graph. Every other table than the driver ends as the target
// of one join.
#include <algorithm>

#include "engine/library/exp_prepare.h"
#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_conditions.h"
#include "engine/sql/query_statement.h"

namespace kura {

void TDataQuery::AddJoin(TSourceTable* source, uint8_t type, TExpToken* condition,
                         TSourceTable* target) {
  for (const auto& join : source->Joins) {
    if (join->Target != target || (join->JoinType != type && join->JoinType != jtCartesian))
      continue;
    if (condition != nullptr) {
      join->JoinType = type;
      AndInto(join->Condition, condition);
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
  if (IsComparison(c)) {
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
  MirrorComparisons(join->Condition.get());
  if (join->JoinType == jtRightOuter) join->JoinType = jtLeftOuter;
  // After the last join of the table whose target the condition names.
  size_t place = 0;
  const TTableNames named = TableNamesOf(*this, join->Condition.get());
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
  // One table without joins (most statements) is such a tree at once.
  if (SourceTables.size() == 1 && SourceTables.front()->Joins.empty()) return;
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
  // A stable sort takes a buffer from the heap even for one table.
  if (SourceTables.size() < 2) return;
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
