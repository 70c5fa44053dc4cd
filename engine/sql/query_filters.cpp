#include "engine/sql/query_filters.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/library/exp_prepare.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_conditions.h"
#include "engine/sql/key_terms.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/data_filter.h"

namespace kura {

namespace {

// Whether tree reads a column of table.
bool readsTable(const TExpToken* tree, const TSourceTable* table) {
  if (tree == nullptr) return false;
  if (tree->Kind == tkColumn) return tree->SourceTable == table;
  if (readsTable(tree->Left, table) || readsTable(tree->Right, table)) return true;
  for (const TExpToken* argument : tree->Args)
    if (readsTable(argument, table)) return true;
  return false;
}

// Every column of a filter tree reads the filtered cursor's records.
void bindColumns(TExpToken* tree, TDataCursor* cursor) {
  if (tree == nullptr) return;
  if (tree->Kind == tkColumn && tree->FieldNo != 0) tree->SourceTable = cursor;
  bindColumns(tree->Left, cursor);
  bindColumns(tree->Right, cursor);
  for (TExpToken* argument : tree->Args) bindColumns(argument, cursor);
}

// The table a single-table condition belongs to: the table it names, the first one when it names
// none; nullptr when it spans several.
TSourceTable* conditionTable(TDataQuery& query, const TExpToken* condition) {
  if (IsInSubQuery(condition)) return nullptr;
  bool decided = false;
  TSourceTable* single = SingleTableOf(query, condition, decided);
  if (decided) return single != nullptr ? single : query.SourceTables.front().get();
  const TTableNames names = TableNamesOf(query, condition);
  if (names.spans || names.tables.size() > 1) return nullptr;
  if (names.tables.empty()) return query.SourceTables.front().get();
  return names.tables.front();
}

bool reachedByOuterJoin(TDataQuery& query, TSourceTable* table) {
  return query.HasJoins && query.ReachedByJoinType(jtLeftOuter, table);
}

void collectAnd(TExpToken* tree, std::vector<TExpToken*>& terms, std::vector<TExpToken*>& ands) {
  if (tree->Kind == tkBinary && tree->Code == ecAnd && tree->Left != nullptr &&
      tree->Right != nullptr) {
    ands.push_back(tree);
    collectAnd(tree->Left, terms, ands);
    collectAnd(tree->Right, terms, ands);
    return;
  }
  terms.push_back(tree);
}

// column op constant.
bool isBound(const TExpToken* t, TExpTokenCode code) {
  return t != nullptr && t->Kind == tkBinary && t->Code == code && t->Left != nullptr &&
         t->Left->Kind == tkColumn && t->Right != nullptr && t->Right->Kind == tkConstant;
}

// In the AND chain of a prepared tree, "x >= a AND x <= b" on one column becomes
// "x BETWEEN a AND b", which selects the same rows and which a filter answers from one key range
// of an index instead of intersecting two open-ended ones. Answers the (new) root.
TExpToken* joinBounds(TExpToken* tree) {
  // Room for the usual few terms at once: the vectors grow one allocation at a time otherwise.
  std::vector<TExpToken*> terms, ands;
  terms.reserve(8);
  ands.reserve(8);
  collectAnd(tree, terms, ands);
  bool changed = false;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (!isBound(terms[i], ecGreaterEqual)) continue;
    for (size_t j = 0; j < terms.size(); ++j) {
      TExpToken* low = terms[i];
      TExpToken* high = terms[j];
      if (!isBound(high, ecLessEqual) || high->Left->FieldNo != low->Left->FieldNo ||
          high->Left->SourceTable != low->Left->SourceTable)
        continue;
      auto* between = new TExpToken();
      between->Kind = tkExtended;
      between->Code = ecBetween;
      between->Text = "BETWEEN";
      between->DataType = edtBoolean;
      between->SetSize(2);
      between->Args = {low->Left, low->Right, high->Right};
      for (TExpToken* argument : between->Args) argument->Parent = between;
      FreeExpression(high->Left);
      for (TExpToken* shell : {low, high}) {
        shell->Left = shell->Right = nullptr;
        FreeExpression(shell);
      }
      terms[i] = between;
      terms[j] = nullptr;
      changed = true;
      break;
    }
  }
  if (!changed) return tree;
  for (TExpToken* node : ands) {
    node->Left = node->Right = nullptr;
    FreeExpression(node);
  }
  TExpressionPtr root;
  for (TExpToken* term : terms)
    if (term != nullptr) AndInto(root, term);
  return root.release();
}

// The condition of one table: the WHERE's own terms of that table, ANDed in their order by nodes
// of its own (one term stands alone). What is made of it (the prepared filter, the per-row
// condition) is a copy, so the terms are lent rather than copied; while lent they stand as roots
// (no parent), as copies would, and they go back to the WHERE as they were.
class TBorrowedCondition {
 public:
  TBorrowedCondition() = default;
  TBorrowedCondition(TBorrowedCondition&& other) noexcept
      : terms_(std::move(other.terms_)), root_(std::exchange(other.root_, nullptr)) {}
  TBorrowedCondition& operator=(TBorrowedCondition&&) = delete;
  ~TBorrowedCondition() { giveBack(); }

  void Add(TExpToken* term) {
    giveBack();
    if (terms_.empty()) terms_.reserve(4);
    terms_.push_back({term, term->Parent});
  }

  // The terms ANDed, left to right.
  TExpToken* Tree() {
    if (root_ != nullptr || terms_.empty()) return root_;
    try {
      for (const TLent& lent : terms_) {
        lent.term->Parent = nullptr;
        root_ =
            root_ == nullptr ? lent.term : NewBooleanBinaryToken(ecAnd, root_, lent.term, "AND");
      }
    } catch (...) {
      giveBack();
      throw;
    }
    return root_;
  }

 private:
  struct TLent {
    TExpToken* term;
    TExpToken* parent;
  };

  // Frees the AND nodes made here (not the terms) and gives every term its parent back.
  void giveBack() {
    while (root_ != nullptr && root_->Kind == tkBinary && root_->Code == ecAnd && !isLent(root_)) {
      TExpToken* node = root_;
      root_ = node->Left;
      node->Left = node->Right = nullptr;
      FreeExpression(node);
    }
    root_ = nullptr;
    for (const TLent& lent : terms_) lent.term->Parent = lent.parent;
  }

  bool isLent(const TExpToken* token) const {
    return std::any_of(terms_.begin(), terms_.end(),
                       [token](const TLent& lent) { return lent.term == token; });
  }

  std::vector<TLent> terms_;
  TExpToken* root_ = nullptr;
};

// The prepared filter tree of condition for table's cursor; owned by the caller.
TExpToken* prepareTableFilter(TDataQuery& query, TSourceTable& table, TExpToken* condition) {
  TExpToken* prepared =
      PrepareFilterExpression(condition, &query, SourceColumnValue, query.LocaleID, false, true);
  if (prepared == nullptr) query.RaiseExecError("Internal error: table filter error");
  prepared = joinBounds(prepared);
  bindColumns(prepared, table.Cursor);
  return prepared;
}

// "x > a AND x < b" (either bound inclusive, in either order) on one column, against constants
// that are not NULL: a filter scans the keys between both bounds at once, whichever term it
// would take first.
bool oneKeyRange(const TExpToken* t) {
  if (t->Kind != tkBinary || t->Code != ecAnd) return false;
  auto lower = [](const TExpToken* x) {
    return isBound(x, ecGreater) || isBound(x, ecGreaterEqual);
  };
  auto upper = [](const TExpToken* x) { return isBound(x, ecLess) || isBound(x, ecLessEqual); };
  const TExpToken* a = t->Left;
  const TExpToken* b = t->Right;
  if (!(lower(a) && upper(b)) && !(upper(a) && lower(b))) return false;
  return a->Left->FieldNo == b->Left->FieldNo && a->Left->SourceTable == b->Left->SourceTable &&
         !a->Right->IsNull && !b->Right->IsNull;
}

// Whether the estimated counts of tree's terms decide how its filter is built: they order the
// terms of an AND (and may let one term test only the records another leaves). A tree without
// an AND, or one key range, is built the same whatever they are.
bool estimatesDecide(const TExpToken* t) {
  if (t == nullptr) return false;
  if (t->Kind == tkUnary) return estimatesDecide(t->Left);
  if (t->Kind != tkBinary || (t->Code != ecAnd && t->Code != ecOr)) return false;
  if (oneKeyRange(t)) return false;
  return t->Code == ecAnd || estimatesDecide(t->Left) || estimatesDecide(t->Right);
}

// Whether a table condition's filter estimates its counts: counting a range's keys reads the
// index, which only the plan text or a choice between AND terms needs. A remote cursor's filter
// asks for them as before.
bool tableFilterCosts(const TDataQuery& query, const TSourceTable& table, const TExpToken* tree) {
  return PlanWanted(query) || table.Cursor->IsRemote() || estimatesDecide(tree);
}

// treeOptimized: OptimizeFilter(tree, false) ran on table's cursor just before.
uint32_t addFilter(TSourceTable& table, TExpToken* tree, bool costs, bool treeOptimized = false) {
  uint32_t handle = 0;
  try {
    table.Cursor->AddFilter(nullptr, std::string(), handle, true, false, costs, false, nullptr,
                            true, tree, treeOptimized);
  } catch (...) {
    FreeExpression(tree);
    throw;
  }
  return handle;
}

void activateFilter(TDataQuery& query, TSourceTable& table, uint32_t handle,
                    const TExpToken* condition, int slot = -1) {
  TFilter& filter = table.Cursor->GetFilter(handle);
  PlanTableFilter(query, table, condition, filter);
  if (filter.EstimateCosts) {
    query.QueryCost += filter.Expression != nullptr ? filter.Expression->EstimatedCost : 0;
    query.QueryCostGiven = true;
  }
  // Every walk of a source table starts over from its edge: the reposition on the record the
  // cursor stood on would read a record for nothing.
  if (slot >= 0) {
    table.Cursor->ActivateFilterOnIndex(handle, slot, TDataCursor::TFilterPlace::Begin);
  } else {
    table.Cursor->ActivateFilter(handle, TDataCursor::TFilterPlace::Begin);
  }
}

void toPerRow(TDataQuery& query, TExpToken* condition) {
  AndInto(query.TableScanCondition, CopyExpression(condition));
  query.HasTableScanCondition = true;
}

void toPerRow(TDataQuery& query, TExpToken* condition, const TSourceTable& table, int level,
              bool outerJoin) {
  toPerRow(query, condition);
  PlanPerRowCondition(query, table, condition, level, outerJoin);
}

void applyTableCondition(TDataQuery& query, int pass, bool live, TExpToken* condition,
                         TSourceTable& table, int driverSlot) {
  if (live) {
    TExpToken* prepared = prepareTableFilter(query, table, condition);
    const uint32_t handle = addFilter(table, prepared, tableFilterCosts(query, table, prepared));
    activateFilter(query, table, handle, condition);
    return;
  }
  TExpressionPtr prepared(prepareTableFilter(query, table, condition));
  const uint8_t level = table.Cursor->OptimizeFilter(prepared.get(), false);
  if (pass == 1 && level == kOptimizeNone) return;
  // The second pass leaves a table placed by the first alone. Every other table's condition is
  // placed now, whatever its level: it may differ from the first pass's, as a term that names no
  // table goes with the driver, which the join ordering may have changed.
  table.ConditionPlaced = pass == 1;
  const bool outerJoin = reachedByOuterJoin(query, &table);
  if (outerJoin || (pass == 2 && !query.HasJoins)) {
    toPerRow(query, condition, table, level, outerJoin);
    return;
  }
  const bool costs = tableFilterCosts(query, table, prepared.get());
  const uint32_t handle = addFilter(table, prepared.release(), costs, true);
  const bool driver = &table == query.SourceTables.front().get();
  activateFilter(query, table, handle, condition, driver ? driverSlot : -1);
}

// A constant standing for the value of expression on the current rows, computed again whenever
// the filter holding it is re-evaluated.
TExpToken* linkedConstant(TDataQuery& query, const TExpToken* model, TExpToken* expression) {
  TExpToken* constant =
      EvaluateToConstant(model, expression, nullptr, &query, SourceColumnValue, query.LocaleID);
  constant->SourceExpression = expression;
  return constant;
}

// The join filter form of node for target: every part that reads no column of target becomes a
// linked constant.
TExpToken* joinFilterTree(TDataQuery& query, TSourceTable& target, TExpToken* node,
                          const TExpToken* model) {
  if (!readsTable(node, &target))
    return linkedConstant(query, model != nullptr ? model : node, node);
  if (node->Kind == tkColumn) return CopyExpression(node);
  auto* copy = new TExpToken();
  copy->Assign(*node);
  copy->Left = copy->Right = nullptr;
  copy->Args.assign(node->Args.size(), nullptr);
  TExpressionPtr owner(copy);
  const bool comparison = IsComparison(node);
  if (node->Left != nullptr) {
    copy->Left = joinFilterTree(query, target, node->Left, comparison ? node->Right : nullptr);
    copy->Left->Parent = copy;
  }
  if (node->Right != nullptr) {
    copy->Right = joinFilterTree(query, target, node->Right, comparison ? node->Left : nullptr);
    copy->Right->Parent = copy;
  }
  for (size_t i = 0; i < node->Args.size(); ++i) {
    if (node->Args[i] == nullptr) continue;
    const TExpToken* argumentModel = i > 0 ? node->Args[0] : nullptr;
    copy->Args[i] = joinFilterTree(query, target, node->Args[i], argumentModel);
    copy->Args[i]->Parent = copy;
  }
  if (comparison && copy->Left->Kind == tkConstant && copy->Right->Kind != tkConstant)
    MirrorComparison(copy);
  return owner.release();
}

// The IN token of tree whose sub-query is subQuery.
const TExpToken* inToken(const TExpToken* tree, const TDataQuery* subQuery) {
  if (tree == nullptr) return nullptr;
  if (IsInSubQuery(tree)) {
    const TExpToken* placeholder = tree->GetArgument(1);
    if (placeholder != nullptr && placeholder->Query == subQuery) return tree;
  }
  for (const TExpToken* child : {tree->Left, tree->Right})
    if (const TExpToken* found = inToken(child, subQuery)) return found;
  for (const TExpToken* argument : tree->Args)
    if (const TExpToken* found = inToken(argument, subQuery)) return found;
  return nullptr;
}

// The first index slot on whose whole unique key join's condition finds its target (keyTerms
// the equalities of its fields), when nothing else narrows the target (no filter, no range) or
// asks for the filter's plan text; -1 when join cannot go by key search.
int keySearchSlot(TDataQuery& query, const TJoin& join, std::vector<TKeyTerm>& keyTerms) {
  keyTerms.clear();
  TSourceTable& target = *join.Target;
  TDataCursor& cursor = *target.Cursor;
  if (join.Condition == nullptr || PlanWanted(query) || cursor.IsRemote() ||
      !cursor.FilterHandles().empty() || cursor.RangeActive())
    return -1;
  for (int slot = 0; slot <= cursor.GetSecondaryIndexCount(); ++slot) {
    keyTerms = UniqueKeyTerms(join.Condition.get(), target, slot, TKeyValues::OtherColumns);
    if (!keyTerms.empty()) return slot;
  }
  return -1;
}

// Whether join goes by key search this execution (keySearchSlot).
void decideKeySearch(TDataQuery& query, TJoin& join) {
  join.KeyDecided = true;
  join.KeyCopies.clear();
  const int slot = keySearchSlot(query, join, join.KeyTerms);
  if (slot < 0) return;
  TSourceTable& target = *join.Target;
  TDataCursor& cursor = *target.Cursor;
  join.KeySlot = slot;
  for (const TKeyTerm& term : join.KeyTerms) join.KeyCopies.push_back(PlanKeyCopy(term, cursor));
  join.KeyRecord.assign(cursor.RecordSize(), 0);
  cursor.InitRecord(join.KeyRecord.data());
  std::vector<TExpToken*> terms;
  AndTerms(join.Condition.get(), terms);
  target.KeyCheck = terms.size() > join.KeyTerms.size() ? join.Condition.get() : nullptr;
}

// The target's row for the current rows of the tables before it, by one search of the key
// index: the walk reads it (or finds none) from the target's KeyRow.
void searchKey(TDataQuery& query, TJoin& join) {
  TSourceTable& target = *join.Target;
  TDataCursor& cursor = *target.Cursor;
  target.KeyRow = TKeyRow::Missing;
  for (size_t i = 0; i < join.KeyTerms.size(); ++i) {
    if (join.KeyCopies[i].source != nullptr) {
      CopyKeyValue(join.KeyCopies[i], join.KeyRecord.data());
      continue;
    }
    const TKeyTerm& term = join.KeyTerms[i];
    query.EvaluateOnSourceRows(term.value);
    // No key equals a value outside the range of its column.
    if (!SetKeyValue(query, cursor, term, join.KeyRecord.data())) return;
  }
  if (cursor.CurrentIndex() != join.KeySlot) cursor.SwitchToIndex(join.KeySlot);
  if (cursor.LookupRecord(join.KeyRecord.data(), nullptr)) target.KeyRow = TKeyRow::Pending;
}

}  // namespace

TExpToken* BuildJoinFilterTree(TDataQuery& query, TSourceTable& target, TExpToken* condition) {
  TExpToken* tree = joinFilterTree(query, target, condition, nullptr);
  bindColumns(tree, target.Cursor);
  return tree;
}

void DropSourceFilters(TDataQuery& query) {
  for (const auto& table : query.SourceTables) {
    // A cursor without filters has nothing to drop; dropping would only move it to its start.
    if (table->Cursor != nullptr && table->Cursor->Open() &&
        !table->Cursor->FilterHandles().empty()) {
      table->Cursor->DropFilter(0);
    }
  }
  query.ResetSources();
  query.TableScanCondition.reset();
  query.HasTableScanCondition = false;
}

bool ApplyTableConditions(TDataQuery& query, int pass, bool live, int driverSlot) {
  if (query.SourceTables.empty() || query.WhereCondition == nullptr) return true;
  std::vector<TExpToken*> terms;
  terms.reserve(8);
  AndTerms(query.WhereCondition.get(), terms);
  // The terms of one table form one condition, so that its filter sees them together (two
  // bounds on one indexed column make one key range).
  std::vector<std::pair<TSourceTable*, TBorrowedCondition>> conditions;
  bool everyTermHasTable = true;
  for (TExpToken* term : terms) {
    TSourceTable* table = conditionTable(query, term);
    if (table == nullptr) {
      everyTermHasTable = false;
      if (pass == 2 || live) toPerRow(query, term);
      continue;
    }
    if (pass == 2 && table->ConditionPlaced) continue;
    auto at = std::find_if(conditions.begin(), conditions.end(),
                           [table](const auto& entry) { return entry.first == table; });
    if (at == conditions.end()) {
      conditions.emplace_back(table, TBorrowedCondition());
      at = conditions.end() - 1;
    }
    at->second.Add(term);
  }
  for (auto& [table, condition] : conditions)
    applyTableCondition(query, pass, live, condition.Tree(), *table, driverSlot);
  return pass == 1 && everyTermHasTable &&
         std::all_of(query.SourceTables.begin(), query.SourceTables.end(),
                     [](const auto& table) { return table->ConditionPlaced; });
}

bool ApplyJoinFilter(TDataQuery& query, TJoin& join, bool forward) {
  if (join.Condition == nullptr) return false;
  TSourceTable& target = *join.Target;
  if (!join.KeyDecided) decideKeySearch(query, join);
  if (!join.KeyTerms.empty()) {
    searchKey(query, join);
    return true;
  }
  if (join.FilterHandle != 0) {
    // The walk starts the target over after each new filter: placed there at once, its cursor
    // needs no repositioning on the record it stood on.
    return target.Cursor->ReapplyFilter(
        static_cast<uint32_t>(join.FilterHandle), query.LocaleID, SourceColumnValue, &query,
        forward ? TDataCursor::TFilterPlace::Begin : TDataCursor::TFilterPlace::End);
  }
  TExpToken* tree = BuildJoinFilterTree(query, target, join.Condition.get());
  const uint32_t handle = addFilter(target, tree, query.JoinOptimizeCosts);
  join.FilterHandle = static_cast<int32_t>(handle);
  join.OptimizeLevel = target.Cursor->GetFilter(handle).OptimizeLevel;
  if (!join.PlanWritten) {
    join.PlanWritten = true;
    PlanJoinFilter(query, join, target.Cursor->GetFilter(handle));
  }
  target.Cursor->ActivateFilter(handle);
  return false;
}

bool JoinGoesByKeySearch(TDataQuery& query, const TJoin& join) {
  std::vector<TKeyTerm> keyTerms;
  if (keySearchSlot(query, join, keyTerms) < 0) return false;
  // A condition of the target's own still to be placed would become a filter of its cursor.
  if (query.WhereCondition == nullptr) return true;
  std::vector<TExpToken*> terms;
  AndTerms(query.WhereCondition.get(), terms);
  return std::none_of(terms.begin(), terms.end(),
                      [&](TExpToken* term) { return conditionTable(query, term) == join.Target; });
}

TDataCursor* ApplySubQueryFilter(TDataQuery& subQuery, const TExpToken& value) {
  TDataCursor* cursor = subQuery.ResultCursor;
  if (cursor == nullptr || subQuery.ResultFields.empty()) return cursor;
  if (subQuery.SubQueryFilterHandle != 0) {
    // The filter stays; its constant takes the new outer value and its rows are found again.
    const auto handle = static_cast<uint32_t>(subQuery.SubQueryFilterHandle);
    TExpToken* tree = cursor->GetFilter(handle).Expression.get();
    if (tree != nullptr && tree->Right != nullptr && tree->Right->Kind == tkConstant) {
      tree->Right->AssignValue(value);
      cursor->ReapplyFilter(handle, subQuery.LocaleID, TColumnValueFunc(), nullptr);
      return cursor;
    }
    cursor->DropFilter(handle);
    subQuery.SubQueryFilterHandle = 0;
  }
  const TResultField& first = *subQuery.ResultFields.front();
  const TFieldDescriptor* d = cursor->FieldValues().GetTableFieldDefinition(
      subQuery.LiveResult ? first.SourceFieldNo : first.ResultFieldNo);
  if (d == nullptr) subQuery.RaiseExecError("Internal error: sub-query filter error");
  auto* column = new TExpToken();
  column->Kind = tkColumn;
  column->ColumnName = d->name;
  column->FieldNo = d->number;
  column->SourceTable = cursor;
  column->DataType = d->type;
  column->SubType = d->subType;
  column->Scale = d->physicalScale;
  column->SetSize(d->type == edtBlob ? 0 : d->physicalSize);
  auto* constant = new TExpToken();
  constant->Kind = tkConstant;
  constant->AssignValue(value);
  TExpToken* equal = NewBooleanBinaryToken(ecEqual, column, constant);
  uint32_t handle = 0;
  try {
    cursor->AddFilter(nullptr, std::string(), handle, true, false, false, false, nullptr, true,
                      equal);
  } catch (...) {
    FreeExpression(equal);
    throw;
  }
  subQuery.SubQueryFilterHandle = static_cast<int32_t>(handle);
  if (subQuery.ParentQuery != nullptr) {
    PlanSubQueryFilter(*subQuery.ParentQuery,
                       inToken(subQuery.ParentQuery->ScanCondition.get(), &subQuery),
                       cursor->GetFilter(handle));
  }
  cursor->ActivateFilter(handle);
  return cursor;
}

}  // namespace kura
