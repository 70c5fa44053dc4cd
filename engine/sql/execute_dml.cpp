// Execution of INSERT (VALUES and SELECT), UPDATE and DELETE: each value written into the target's
// record buffer, the rows handed to the target cursor one by one, and, when no transaction runs on
// the target's database, the whole statement wrapped in a transaction of its own that is committed
// every CommitInterval rows.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/exp_convert.h"
#include "engine/sql/data_query.h"
#include "engine/sql/execute_select.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/query_filters.h"
#include "engine/sql/query_progress.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_names.h"
#include "engine/sql/write_by_key.h"
#include "engine/sql/write_conditions.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

namespace {

// The transaction a writing statement runs in: its own when none was running on the target's
// database, else the caller's, which it leaves alone except for the intermediate commits a
// written COMMIT INTERVAL asks for.
class TStatementTransaction {
 public:
  TStatementTransaction(TDataQuery& query, TSourceTable& target)
      : q_(query), target_(target), database_(*target.Database) {
    own_ = !database_.InTransaction();
    if (own_) {
      if (!q_.CommitIntervalGiven) q_.CommitInterval = defaultInterval();
      if (q_.TransactionTables == nullptr)
        q_.TransactionTables = std::make_unique<std::vector<std::string>>();
      q_.TransactionTables->assign(1, target.Cursor->TableName());
      database_.StartTransaction(*q_.TransactionTables);
    }
    // A written COMMIT INTERVAL 0 means no intermediate commits.
    stepping_ = (own_ || q_.CommitIntervalGiven) && q_.CommitInterval > 0;
  }
  ~TStatementTransaction() {
    if (!own_ || finished_) return;
    try {
      database_.Rollback();
    } catch (...) {
      // The error that brought us here is the one the caller must see.
    }
  }
  TStatementTransaction(const TStatementTransaction&) = delete;
  TStatementTransaction& operator=(const TStatementTransaction&) = delete;

  // After row count rows were written.
  void RowWritten(int32_t count) {
    if (stepping_ && count % q_.CommitInterval == 0) {
      database_.Commit(q_.CommitFlush, false);
      // The cursor must not take its own commit for another session's change.
      target_.Cursor->SnapshotChangeCounters();
      q_.RowsAffected = count;
    } else if (!own_) {
      q_.RowsAffected = count;
    }
  }

  // After the last row: the final commit of an own transaction.
  void Finish(int32_t count) {
    if (own_) database_.Commit(q_.CommitFlush, true);
    finished_ = true;
    q_.RowsAffected = count;
  }

  // Aborted by the progress callback: an own transaction goes back to its last intermediate
  // commit; a caller's keeps what was written.
  void Abort() {
    if (own_) database_.Rollback();
    finished_ = true;
  }

 private:
  // The rows whose changes fill about twice the table's data buffer, at most the buffer count; a
  // record larger than twice the buffer still commits after every row.
  int32_t defaultInterval() const {
    const TEngineSettings& settings = database_.Session().Engine().Settings();
    const uint32_t recordSize =
        std::max<uint32_t>(1, target_.Cursor->FieldValues().GetRecordSize());
    const uint32_t interval = std::min((2 * settings.MaxTableDataBufferSize) / recordSize,
                                       settings.MaxTableDataBufferCount);
    return static_cast<int32_t>(std::max<uint32_t>(1, interval));
  }

  TDataQuery& q_;
  TSourceTable& target_;
  TDataDirectory& database_;
  bool own_ = false;
  bool stepping_ = false;
  bool finished_ = false;
};

// Source tables that read the target table do not resynchronise on the changes the statement
// itself makes; the mark goes again at the end, also after an error.
class TIgnoreOwnChanges {
 public:
  explicit TIgnoreOwnChanges(TDataQuery& query) {
    const TSourceTable& target = *query.SourceTables.front();
    for (const auto& table : query.SourceTables) {
      if (table.get() != &target &&
          (table->Database != target.Database ||
           !SameSqlName(table->Cursor->TableName(), target.Cursor->TableName())))
        continue;
      table->Cursor->SetSuppressResync(true);
      marked_.push_back(table->Cursor);
    }
  }
  ~TIgnoreOwnChanges() {
    for (TDataCursor* cursor : marked_) cursor->SetSuppressResync(false);
  }
  TIgnoreOwnChanges(const TIgnoreOwnChanges&) = delete;
  TIgnoreOwnChanges& operator=(const TIgnoreOwnChanges&) = delete;

 private:
  std::vector<TDataCursor*> marked_;
};

// The target's writes leave its cursor without a position while the scope runs: nothing reads the
// target where a write left it (an INSERT only appends; an UPDATE by key searches its row anew on
// every execution), and placing the cursor cost a key search and a record read per row.
class TUnplacedWrites {
 public:
  explicit TUnplacedWrites(TDataCursor& cursor) : cursor_(cursor) {
    cursor_.SetUnplacedWrites(true);
  }
  ~TUnplacedWrites() { cursor_.SetUnplacedWrites(false); }
  TUnplacedWrites(const TUnplacedWrites&) = delete;
  TUnplacedWrites& operator=(const TUnplacedWrites&) = delete;

 private:
  TDataCursor& cursor_;
};

// Writes the value just evaluated into value into field's column of the target's record buffer.
void writeValue(TDataQuery& query, TSourceTable& target, const TUpdateField& field,
                TExpToken& value, bool update) {
  TDataCursor& cursor = *target.Cursor;
  uint8_t* record = target.Record();
  const int number = field.FieldNo;
  if (field.DataType == edtBlob) {
    if (value.IsNull && !update) {
      cursor.SetFieldValue(number, record, true, false, nullptr);
      return;
    }
    cursor.OpenBlob(number, record, false, false, true, boReadWrite);
    if (update) cursor.TruncateBlob(number, record, true, 0);
    if (value.IsNull) return;
    // A text value is written without its terminating zero.
    const bool text = value.DataType == edtString || value.SubType == estMemo;
    const int32_t size = text && value.Size > 0 ? value.Size - 1 : value.Size;
    int32_t length = std::min(size, value.DataSize());
    // A String value (a parameter among them) may be wider than its text: the text ends at its
    // first zero, and the zeros after it are no part of the column's value.
    if (value.DataType == edtString)
      length = static_cast<int32_t>(
          strnlen(reinterpret_cast<const char*>(value.Value()), static_cast<size_t>(length)));
    if (length > 0)
      cursor.PutBlob(number, record, true, static_cast<uint32_t>(length), value.Value(), 0);
    return;
  }
  if (value.IsNull) {
    cursor.SetFieldValue(number, record, false, false, nullptr);
    return;
  }
  const size_t capacity = static_cast<size_t>(
      std::max({value.DataSize(), static_cast<int32_t>(field.Size), value.Size, 1024}) + 1);
  // Zero-filled beyond the value: a text ends inside the buffer (the cursor cuts a longer one at
  // the column's length, on a character boundary). Only the bytes the last value wrote are
  // cleared: clearing the whole buffer cost more than the rest of writing a short value.
  std::vector<uint8_t>& buffer = query.ValueScratch;
  if (query.ValueScratchDirty > 0)
    std::memset(buffer.data(), 0, std::min(query.ValueScratchDirty, buffer.size()));
  query.ValueScratchDirty = 0;
  if (buffer.size() < capacity) buffer.resize(capacity, 0);
  const size_t copied = static_cast<size_t>(std::min<int32_t>(value.DataSize(), value.Size));
  query.ValueScratchDirty = copied;
  std::memcpy(buffer.data(), value.Value(), copied);
  if (value.DataType != field.DataType) {
    // A conversion may write anywhere in the room it is given.
    query.ValueScratchDirty = capacity;
    if (!ConvertFieldValue(value.DataType, value.Size, value.Scale, field.DataType, field.Size,
                           field.Scale, buffer.data(), capacity)) {
      query.RaiseExecError("Internal error: type mismatch between column " + field.ColumnName +
                           " and constant value " + field.ClauseText + " in " +
                           (update ? "UPDATE" : "INSERT") + " statement");
    }
  }
  cursor.SetFieldValue(number, record, false, false, buffer.data());
}

TParamShape shapeOf(const TExpToken& token) {
  return {token.Kind, token.DataType, token.SubType, token.Size, token.Scale, token.IsNull};
}

std::vector<TParamShape> paramShapes(const TDataQuery& query) {
  std::vector<TParamShape> shapes;
  shapes.reserve(query.Statement->Params.size());
  for (const TExpToken* token : query.Statement->Params) shapes.push_back(shapeOf(*token));
  return shapes;
}

bool sameShapes(const TDataQuery& query, const std::vector<TParamShape>& shapes) {
  const std::vector<TExpToken*>& params = query.Statement->Params;
  if (params.size() != shapes.size()) return false;
  for (size_t i = 0; i < params.size(); ++i)
    if (!(shapeOf(*params[i]) == shapes[i])) return false;
  return true;
}

// True when checking tree reads nothing of a parameter but its shape: operators, LIKE, IN and
// BETWEEN lists, columns and constants. A function may size its result by an argument's value
// (REPEAT), and a sub-query is checked with its own query.
bool checkedByShapes(const TExpToken* tree) {
  if (tree == nullptr) return true;
  switch (tree->Kind) {
    case tkColumn:
    case tkConstant:
      return true;
    case tkUnary:
      return checkedByShapes(tree->Left);
    case tkBinary:
      return checkedByShapes(tree->Left) && checkedByShapes(tree->Right);
    case tkExtended:
      if (tree->Code == ecInSubQuery || tree->Code == ecNotInSubQuery) return false;
      for (const TExpToken* argument : tree->Args)
        if (!checkedByShapes(argument)) return false;
      return true;
    default:
      return false;
  }
}

// The executions with parameters check the values (and conditions) again against the parameter
// values, whose types may differ from those the statement was prepared with. A value that is a
// constant of the statement's text was checked when it was prepared and stays as it was.
//
// The check of such trees gives the same answer and leaves the same types for the same shapes of
// the parameters, so it is skipped when they are those of the last check. That holds only while
// the check changed no parameter: a String value turned into a date for a date column depends on
// the text, a Boolean parameter standing as a condition is turned into a comparison.
void recheckParameters(TDataQuery& query, bool conditions) {
  if (query.Statement->ParamCount == 0) return;
  if (!query.CheckedParamShapes.empty() && sameShapes(query, query.CheckedParamShapes)) return;
  query.CheckedParamShapes.clear();
  // A statement run once with parameters (prepared for one run) never needs the shapes.
  bool byShapes = query.ParamsCheckedBefore;
  query.ParamsCheckedBefore = true;
  std::vector<TParamShape> shapes;
  if (byShapes) shapes = paramShapes(query);
  if (!query.UpdateValues.empty()) {
    query.CheckUpdateValues(true);
    for (const auto& value : query.UpdateValues)
      byShapes = byShapes && checkedByShapes(value->Value.get());
  }
  if (conditions) {
    for (TExpToken* tree : {query.WhereCondition.get(), query.ScanCondition.get()}) {
      if (tree == nullptr) continue;
      query.CheckCondition(tree);
      byShapes = byShapes && checkedByShapes(tree);
    }
    for (const auto& table : query.SourceTables) {
      for (const auto& join : table->Joins) {
        if (join->Condition == nullptr) continue;
        query.CheckCondition(join->Condition.get());
        byShapes = byShapes && checkedByShapes(join->Condition.get());
      }
    }
  }
  if (byShapes && sameShapes(query, shapes)) query.CheckedParamShapes = std::move(shapes);
}

bool hasActiveFilter(TDataCursor& cursor) {
  for (const uint32_t handle : cursor.FilterHandles())
    if (cursor.GetFilter(handle).IsActive) return true;
  return false;
}

// Rows are visited in physical order: an index order would move under an UPDATE of its key and
// visit a row twice or stop early. Physical order without a filter has to read every record of the
// table to learn which ones exist, and a filter activated in index order lists the keys of its
// records by walking the whole index. So a table without an active filter is only marked physical
// before the first filter pass, which then makes its visible set from the filter alone; a table
// the pass gives no filter takes physical order the full way when settled.
class TPhysicalOrder {
 public:
  explicit TPhysicalOrder(TDataQuery& query) {
    try {
      for (const auto& table : query.SourceTables) {
        TDataCursor& cursor = *table->Cursor;
        if (cursor.IsPhysicalOrder()) continue;
        if (hasActiveFilter(cursor)) {
          cursor.SwitchToIndex(kPhysicalOrderSlot);
          continue;
        }
        const int home = cursor.CurrentIndex();
        cursor.SetCurrentIndex(kPhysicalOrderSlot);
        pending_.push_back({&cursor, home});
      }
    } catch (...) {
      settleQuietly();
      throw;
    }
  }
  // After an error too: a cursor left marked without a filter would show no rows.
  ~TPhysicalOrder() { settleQuietly(); }
  TPhysicalOrder(const TPhysicalOrder&) = delete;
  TPhysicalOrder& operator=(const TPhysicalOrder&) = delete;

  // Every marked table is settled; the first failure is raised afterwards.
  void Settle() {
    std::exception_ptr failure;
    for (const auto& [cursor, home] : pending_) {
      if (hasActiveFilter(*cursor)) continue;
      try {
        cursor->SetCurrentIndex(home);
        cursor->SwitchToIndex(kPhysicalOrderSlot);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    pending_.clear();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  void settleQuietly() {
    try {
      Settle();
    } catch (...) {
      // The error that brought us here is the one the caller must see; a cursor whose switch
      // failed is back on its index and is switched again by the next execution.
    }
  }

  std::vector<std::pair<TDataCursor*, int>> pending_;
};

// The single-table WHERE conditions become filters of their cursors where an index serves them
// (first pass), the joins are ordered, and the rest are placed (second pass); every condition is
// still checked on each candidate row, so a filter only narrows the rows visited.
//
// The filters of the last execution are dropped only once the first pass has placed the new ones: a
// cursor in physical order that loses its last filter reads every record of its table to learn
// which ones exist, work the new filter makes moot at once (an UPDATE by key, executed again with
// the next key, would otherwise read the whole table each time). Filters of this kind are built
// each on its own, so the old ones being active meanwhile changes no new bitmap. The joins are
// ordered by counts without the old filters.
void placeConditions(TDataQuery& query) {
  std::vector<std::pair<TDataCursor*, std::vector<uint32_t>>> previous;
  for (const auto& table : query.SourceTables) {
    if (table->Cursor != nullptr && table->Cursor->Open())
      previous.emplace_back(table->Cursor, table->Cursor->FilterHandles());
  }
  query.ResetSources();
  query.TableScanCondition.reset();
  query.HasTableScanCondition = false;
  TPhysicalOrder order(query);
  bool allPlaced = true;
  if (query.WhereCondition != nullptr) {
    PlanWhereSection(query);
    allPlaced = ApplyTableConditions(query, 1, false);
  }
  order.Settle();
  for (const auto& [cursor, handles] : previous)
    for (const uint32_t handle : handles) cursor->DropFilter(handle);
  if (query.HasJoins) OrderJoins(query);
  if (!allPlaced) ApplyTableConditions(query, 2, false);
  PlanScanExecution(query);
}

// What the writer of an UPDATE or DELETE did with one candidate row.
enum class TRowOutcome {
  Skipped,  // nothing written; the row source goes on to the next row
  Written,  // the row changed; the row source goes on to the next row
  Deleted,  // the row is gone; the row source goes on from the row that followed it
  Left,     // the row's new values took it out of the rows the walk visits (a filter's); the
            // target's cursor stands on the row that followed it, which comes next
};

// The walk UPDATE and DELETE share: the statement's transaction, the mark on source tables that
// read the target, progress over the target's candidate records, and the conditions each
// candidate must meet before write (called with the target's physical record number) deals with
// it. A statement that names its row by key has that row (or none) as its only candidate. write
// is called as TRowOutcome(uint32_t physical); a template, so that no std::function is made for
// every statement run.
template <typename Write>
void writeCandidates(TDataQuery& query, TKeyCandidate byKey, const Write& write) {
  TSourceTable& target = *query.SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  TWriteConditions conditions(query);
  TStatementTransaction transaction(query, target);
  TIgnoreOwnChanges ignore(query);
  query.RowsAffected = 0;
  const bool keyed = byKey != TKeyCandidate::NotByKey;
  const bool found = byKey == TKeyCandidate::Found;
  // Progress runs over the target's records as the row source reads them (a row named by key is
  // the only one), at the cursor's step.
  TQueryProgress progress(query, keyed ? (found ? 1 : 0) : cursor.GetRecordCount(),
                          cursor.GetProgressStep(), 0);
  if (keyed && found && progress.Unit()) {
    transaction.Abort();
    return;
  }
  int32_t count = 0;
  bool ready = keyed ? found : query.First();
  while (ready && !progress.Aborted()) {
    const uint32_t physical = cursor.GetPhysicalRecordNumber();
    const TRowOutcome outcome = conditions.Hold() ? write(physical) : TRowOutcome::Skipped;
    if (outcome != TRowOutcome::Skipped) transaction.RowWritten(++count);
    if (keyed) break;
    switch (outcome) {
      case TRowOutcome::Deleted:
        ready = query.ContinueAfterDelete();
        break;
      case TRowOutcome::Left:
        ready = query.ContinueAtCurrent();
        break;
      default:
        ready = query.Next();
        break;
    }
  }
  if (progress.Aborted()) {
    transaction.Abort();
    return;
  }
  transaction.Finish(count);
  progress.Complete();
}

void refreshSources(TDataQuery& query) {
  for (const auto& table : query.SourceTables) table->Cursor->Refresh();
  query.RefreshFunctionTables();
}

// INSERT, UPDATE and DELETE with their plan: the header, the sub-queries (the rows of an INSERT ...
// SELECT, the results of IN sub-queries) gathered first, the tables involved, then the rows
// written, and the footer with the rows affected and the seconds taken.
void executeWriting(TDataQuery& query) {
  const auto started = std::chrono::steady_clock::now();
  PlanHeader(query);
  const bool update = query.StatementKind == skUpdate;
  const bool insert = query.StatementKind == skInsert;
  recheckParameters(query, !insert);
  const bool fromSelect =
      insert && std::any_of(query.SubQueries.begin(), query.SubQueries.end(),
                            [](const auto& q) { return q->SubQueryKind == sqkInsertSelect; });
  if (insert && !fromSelect) {
    query.ExecuteInsertValues();
  } else {
    // Aborted while the rows were gathered, the statement ends without writing any.
    const bool gathered = std::all_of(
        query.SubQueries.begin(), query.SubQueries.end(),
        [](const auto& sub) { return sub->StatementKind != skSelect || ExecuteSelect(*sub); });
    if (gathered) {
      PlanTablesInvolved(query);
      refreshSources(query);
      if (insert) {
        query.ExecuteInsertSelect();
      } else {
        const TKeyCandidate byKey = FindWriteRowByKey(query);
        if (byKey == TKeyCandidate::NotByKey) placeConditions(query);
        update ? query.ExecuteUpdate(byKey) : query.ExecuteDelete(byKey);
      }
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  query.ExecutionTime = elapsed > 0 ? elapsed : 0;
  PlanFooter(query);
}

}  // namespace

void TDataQuery::ExecuteInsertValues() {
  RowsAffected = 0;
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  cursor.InitRecord(target.Record());
  try {
    for (size_t i = 0; i < UpdateFields.size(); ++i) {
      TExpToken* value = UpdateValues[i]->Value.get();
      EvaluateConstant(value);
      writeValue(*this, target, *UpdateFields[i], *value, false);
    }
    TUnplacedWrites unplaced(cursor);
    cursor.AppendRecord(target.Record());
  } catch (...) {
    cursor.ReleaseRecordBlobs(target.Record());
    throw;
  }
  cursor.ReleaseRecordBlobs(target.Record());
  RowsAffected = 1;
}

void TDataQuery::ExecuteInsertSelect() {
  TDataQuery* select = nullptr;
  for (const auto& query : SubQueries)
    if (query->SubQueryKind == sqkInsertSelect) select = query.get();
  TDataCursor& source = *select->ResultCursor;
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  // A live result is the source table's own cursor: its rows are read into the table's buffer,
  // where the copied select-list expressions find their columns. A canned result's rows are read
  // into a buffer of the result table and its columns found there.
  std::vector<uint8_t> work;
  uint8_t* row = nullptr;
  if (select->LiveResult) {
    TSourceTable& table = *select->SourceTables.front();
    if (table.RecordBuffer.size() < source.RecordSize())
      table.RecordBuffer.resize(source.RecordSize());
    row = table.Record();
  } else {
    work.assign(source.RecordSize(), 0);
    row = work.data();
  }
  TStatementTransaction transaction(*this, target);
  TUnplacedWrites unplaced(cursor);
  RowsAffected = 0;
  TQueryProgress progress(*this, source.GetRecordCount(), cursor.GetProgressStep(), 0);
  int32_t count = 0;
  source.SetToBegin();
  while (source.GetNextRecord(row) == 0) {
    if (progress.Unit()) {
      transaction.Abort();
      return;
    }
    if (TDataCursor::GetRecordStatus(row) == kRecordStatusDeleted) continue;
    cursor.InitRecord(target.Record());
    try {
      for (size_t i = 0; i < UpdateFields.size(); ++i) {
        TExpToken* value = UpdateValues[i]->Value.get();
        if (select->LiveResult) {
          select->EvaluateOnSourceRows(value);
        } else {
          EvaluateOnResultRow(*select, row, value);
        }
        writeValue(*this, target, *UpdateFields[i], *value, false);
      }
      cursor.AppendRecord(target.Record(), false);
    } catch (...) {
      cursor.ReleaseRecordBlobs(target.Record());
      throw;
    }
    cursor.ReleaseRecordBlobs(target.Record());
    transaction.RowWritten(++count);
  }
  transaction.Finish(count);
  progress.Complete();
}

void TDataQuery::ExecuteUpdate(TKeyCandidate byKey) {
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  uint32_t lastUpdated = 0;
  // The row written is read back for the walk: the conditions on the next candidates see its new
  // values, and its BLOB handles are the stored ones when they are released. A row named by key
  // in a table without BLOB fields is the only candidate and has no handles: nothing reads it.
  const bool readBack =
      byKey == TKeyCandidate::NotByKey || HasJoins || cursor.FieldValues().GetBlobFieldCount() > 0;
  // Nor does anything read where the row's write left the cursor.
  std::optional<TUnplacedWrites> unplaced;
  if (!readBack) unplaced.emplace(cursor);
  writeCandidates(*this, byKey, [&](uint32_t physical) {
    // Without joins a row is changed once, even when a change moves it under the walk again.
    if (!HasJoins && physical == lastUpdated) return TRowOutcome::Skipped;
    bool left = false;
    try {
      // The row is read again under its lock; one another session deleted meanwhile is an
      // error, never a row written from an empty buffer.
      const int code = cursor.GetCurrentRecord(target.Record(), true);
      if (code != 0) {
        TErrorContext context;
        context.errorCode = static_cast<uint16_t>(code);
        context.tableName = cursor.GetDisplayName();
        context.databaseName = target.Database->GetDatabaseName();
        EngineRaiseError(context);
      }
      for (size_t i = 0; i < UpdateFields.size(); ++i) {
        TExpToken* value = UpdateValues[i]->Value.get();
        EvaluateOnSourceRows(value);
        writeValue(*this, target, *UpdateFields[i], *value, true);
      }
      cursor.ModifyRecord(target.Record());
      // A row whose new values no longer pass the target's filter is no longer visible: the
      // cursor has moved on to the row after it, which the walk must not step over.
      left = byKey == TKeyCandidate::NotByKey && cursor.GetPhysicalRecordNumber() != physical;
      if (readBack && !left) cursor.GetCurrentRecord(target.Record(), false);
    } catch (...) {
      cursor.CancelRecord();
      ReleaseRowBlobs();
      throw;
    }
    lastUpdated = physical;
    cursor.ReleaseRecordBlobs(target.Record());
    ReleaseRowBlobs();
    return left ? TRowOutcome::Left : TRowOutcome::Written;
  });
}

void TDataQuery::ExecuteDelete(TKeyCandidate byKey) {
  TSourceTable& target = *SourceTables.front();
  writeCandidates(*this, byKey, [&](uint32_t) {
    ReleaseRowBlobs();
    target.Cursor->DeleteRecord(target.Record(), false);
    return TRowOutcome::Deleted;
  });
}

void TDataQuery::ExecuteStatement() {
  const bool writes = StatementKind >= skInsert && StatementKind <= skDelete;
  const bool prepared = writes ? !SourceTables.empty() && SourceTables.front()->Cursor != nullptr
                        : StatementKind <= skDropIndex ? ResultCursor != nullptr
                                                       : true;
  if (!prepared) RaiseExecError("No SQL statement has been prepared");
  ResetSources();
  if (writes) {
    executeWriting(*this);
    return;
  }
  switch (StatementKind) {
    case skCreateTable:
      ExecuteCreateTable();
      return;
    case skCreateIndex:
      ExecuteCreateIndex();
      return;
    case skAlterTable:
      ExecuteAlterTable();
      return;
    case skEmptyTable:
      ExecuteEmptyTable();
      return;
    case skOptimizeTable:
      ExecuteOptimizeTable();
      return;
    case skExportTable:
      ExecuteExportTable();
      return;
    case skImportTable:
      ExecuteImportTable();
      return;
    case skVerifyTable:
      ExecuteVerifyTable();
      return;
    case skRepairTable:
      ExecuteRepairTable();
      return;
    case skUpgradeTable:
      ExecuteUpgradeTable();
      return;
    case skDropTable:
      ExecuteDropTable();
      return;
    case skRenameTable:
      ExecuteRenameTable();
      return;
    case skDropIndex:
      ExecuteDropIndex();
      return;
    default:
      ExecuteTransactionStatement();
      return;
  }
}

bool TDataQuery::ExecutedHere(TStatementKind kind) { return kind >= skInsert && kind <= skCommit; }

}  // namespace kura
