// The nested-loop row source: the driver table and the tables joined to it are walked depth
// first, each join's target stepped through its rows for every row of its source. A table's row
// condition filters its rows; a LEFT OUTER join whose target has no row goes on with the target
// at its end, so that the target's columns read as NULL (the cursor zeroes the buffer there).
#include <cstdint>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_prepare.h"
#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_filters.h"
#include "engine/sql/query_progress.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

namespace {

class TRowWalk {
 public:
  TRowWalk(TDataQuery& query, bool forward) : q_(query), forward_(forward) {}

  // The driver's next read takes the record its cursor stands on instead of the one after it.
  void stayOnDriver() { stay_ = true; }

  // The first (last, when walking backwards) combination below table.
  bool firstCombination(TSourceTable& table, bool fromCurrent = false) {
    if (!fromCurrent && table.KeyRow != TKeyRow::None) {
      // Started over for the same rows before it: the row found is read again.
      if (table.KeyRow == TKeyRow::Read) table.KeyRow = TKeyRow::Pending;
    } else if (!fromCurrent) {
      // The read of readRow takes the first (last) row: placed at the edge without reading it.
      table.Cursor->StartWalk(!forward_);
    }
    bool row = readRow(table);
    if (!row) {
      if (!table.Joins.empty() && !isDriver(table)) {
        // The targets below go to their ends too, so that their columns read as NULL.
        for (const auto& join : table.Joins) stepJoin(*join);
      }
      return false;
    }
    if (table.Joins.empty()) return true;
    while (row) {
      bool ready = true;
      for (const auto& join : table.Joins)
        if (!stepJoin(*join)) ready = false;
      if (ready) return true;
      row = readRow(table);
    }
    return false;
  }

  bool nextCombination(TSourceTable& table) {
    if (table.Joins.empty()) return readRow(table);
    bool ready = advanceJoins(table, static_cast<int>(table.Joins.size()) - 1);
    while (!ready) {
      if (!readRow(table)) return false;
      ready = true;
      for (const auto& join : table.Joins) {
        if (!stepJoin(*join)) {
          ready = false;
          break;
        }
      }
    }
    return true;
  }

 private:
  bool isDriver(const TSourceTable& table) const {
    return !q_.SourceTables.empty() && q_.SourceTables.front().get() == &table;
  }

  // The next (prior) row of table that is active and meets its row condition; false at the end,
  // and at once when the walk's progress callback asked to abort.
  bool readRow(TSourceTable& table) {
    for (;;) {
      if (TQueryProgress* progress = q_.WalkProgress) {
        if (isDriver(table) ? progress->Unit() : progress->Tick()) return false;
      }
      if (table.KeyRow != TKeyRow::None) return readKeyRow(table);
      TDataCursor& cursor = *table.Cursor;
      int code;
      if (stay_ && isDriver(table)) {
        stay_ = false;
        code = cursor.GetCurrentRecord(table.Record(), false);
      } else if (table.KeyWalk) {
        code = forward_ ? cursor.GetNextKey(table.Record()) : cursor.GetPriorKey(table.Record());
      } else {
        code =
            forward_ ? cursor.GetNextRecord(table.Record()) : cursor.GetPriorRecord(table.Record());
      }
      if (code != 0) {
        if (forward_) {
          table.Eof = true;
        } else {
          table.Bof = true;
        }
        return false;
      }
      table.Eof = false;
      table.Bof = false;
      if (TDataCursor::GetRecordStatus(table.Record()) == kRecordStatusDeleted) continue;
      if (table.RowCondition == nullptr || q_.EvaluateCondition(table.RowCondition.get()))
        return true;
    }
  }

  // The row of a target found by key search, once; then the end, as the cursor's walk would end:
  // the record buffer zeroed, so that its columns read as NULL.
  bool readKeyRow(TSourceTable& table) {
    if (table.KeyRow == TKeyRow::Pending) {
      table.KeyRow = TKeyRow::Read;
      std::memcpy(table.Record(), table.Cursor->CurrentRecord().data(), table.RecordBuffer.size());
      if (TDataCursor::GetRecordStatus(table.Record()) != kRecordStatusDeleted &&
          (table.KeyCheck == nullptr || q_.EvaluateCondition(table.KeyCheck)) &&
          (table.RowCondition == nullptr || q_.EvaluateCondition(table.RowCondition.get()))) {
        table.Eof = false;
        table.Bof = false;
        return true;
      }
    }
    std::memset(table.Record(), 0, table.RecordBuffer.size());
    if (forward_) {
      table.Eof = true;
    } else {
      table.Bof = true;
    }
    return false;
  }

  bool stepJoin(TJoin& join) {
    TSourceTable& target = *join.Target;
    if (target.RowCondition != nullptr && !target.RowConditionPlanWritten &&
        q_.Statement != nullptr && q_.Statement->PlanWanted) {
      target.RowConditionPlanWritten = true;
      for (const std::string& line : {std::string("The expression:"), std::string(),
                                      ExpressionToText(target.RowCondition.get()), std::string(),
                                      std::string("is UN-OPTIMIZED"), std::string()})
        q_.AddPlanLine(line);
    }
    const bool placed = ApplyJoinFilter(q_, join, forward_);
    const bool ready = firstCombination(target, placed);
    return ready || join.JoinType == jtLeftOuter;
  }

  bool advanceJoins(TSourceTable& table, int i) {
    if (i < 0) return false;
    TJoin& join = *table.Joins[static_cast<size_t>(i)];
    if (nextCombination(*join.Target)) return true;
    // The joins before this one move on; this one's target starts again for each of their
    // combinations until one gives it a row (or it is a LEFT OUTER join).
    while (advanceJoins(table, i - 1)) {
      if (firstCombination(*join.Target) || join.JoinType == jtLeftOuter) return true;
    }
    return false;
  }

  TDataQuery& q_;
  bool forward_;
  bool stay_ = false;
};

// A condition without column references that is false means there are no rows at all.
bool constantConditionFails(TDataQuery& query, TExpToken* condition) {
  if (condition == nullptr || ContainsColumn(condition)) return false;
  return !query.EvaluateCondition(condition);
}

}  // namespace

bool TDataQuery::First() {
  if (SourceTables.empty()) return false;
  if (constantConditionFails(*this, ScanCondition.get())) return false;
  if (constantConditionFails(*this, TableScanCondition.get())) return false;
  return TRowWalk(*this, true).firstCombination(*SourceTables.front());
}

bool TDataQuery::Next() {
  if (SourceTables.empty()) return false;
  return TRowWalk(*this, true).nextCombination(*SourceTables.front());
}

bool TDataQuery::Last() {
  if (SourceTables.empty()) return false;
  if (constantConditionFails(*this, ScanCondition.get())) return false;
  if (constantConditionFails(*this, TableScanCondition.get())) return false;
  return TRowWalk(*this, false).firstCombination(*SourceTables.front());
}

bool TDataQuery::Prior() {
  if (SourceTables.empty()) return false;
  return TRowWalk(*this, false).nextCombination(*SourceTables.front());
}

bool TDataQuery::ContinueAfterDelete() {
  if (SourceTables.empty()) return false;
  return TRowWalk(*this, true).firstCombination(*SourceTables.front(), true);
}

bool TDataQuery::ContinueAtCurrent() {
  if (SourceTables.empty()) return false;
  TRowWalk walk(*this, true);
  walk.stayOnDriver();
  return walk.firstCombination(*SourceTables.front(), true);
}

void TDataQuery::ResetSources() {
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      join->FilterHandle = 0;
      join->PlanWritten = false;
      join->KeyDecided = false;
      join->KeyTerms.clear();
      join->KeyCopies.clear();
    }
    table->RowConditionPlanWritten = false;
    table->KeyRow = TKeyRow::None;
    table->KeyCheck = nullptr;
    table->ConditionPlaced = false;
    table->Eof = false;
    table->Bof = false;
  }
  SubQueryFilterHandle = 0;
}

void TDataQuery::ReleaseRowBlobs() {
  if (!HasBlobColumns) return;
  for (const auto& table : SourceTables)
    if (table->Cursor != nullptr && !table->RecordBuffer.empty())
      table->Cursor->ReleaseRecordBlobs(table->Record());
}

}  // namespace kura
