// Execution of the table, index and maintenance statements: each opens the target table as its
// storage call needs it, connects the statement's callbacks, makes the one call and closes the
// table again, also after an error.
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_names.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/table_creation.h"

namespace kura {

namespace {

// The cursor's callbacks, forwarded to the statement's.
void forwardProgress(void* owner, int percent) {
  static_cast<TDataQuery*>(owner)->Statement->ReportProgress(percent);
}
void forwardStatus(void* owner, const std::string& step, int percent) {
  static_cast<TDataQuery*>(owner)->Statement->ReportSteppedProgress(step, percent);
}
void forwardLog(void* owner, const std::string& text) {
  static_cast<TDataQuery*>(owner)->Statement->ReportLog(text);
}

// What the data-lost callback of an index build or restructure answered, kept so that a build
// stopped by it can be reported.
struct TDataLostAnswers {
  TDataQuery* query = nullptr;
  bool stopped = false;
};

// With the statement's data-lost callback wanted its answers decide; without, the first lost row
// stops the work, which then leaves the table as it was.
void answerDataLost(void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
                    bool& stopAsking) {
  auto& answers = *static_cast<TDataLostAnswers*>(owner);
  if (answers.query->DataLostWanted) {
    answers.query->Statement->ReportDataLost(cause, context, continueOn, stopAsking);
  } else {
    continueOn = false;
  }
  if (!continueOn) answers.stopped = true;
}

// Runs work with cursor open (exclusive as asked), closing it afterwards also on failure.
template <typename Work>
void withTableOpen(TDataCursor& cursor, bool exclusive, Work&& work) {
  cursor.SetExclusive(exclusive);
  cursor.OpenTable();
  try {
    work();
  } catch (...) {
    cursor.CloseTable();
    throw;
  }
  cursor.CloseTable();
}

TTextIndexOptions textIndexOptions(const TDataQuery& q) {
  TTextIndexOptions options;
  if (q.StopWordsGiven || q.SpaceCharsGiven || q.IncludeCharsGiven) {
    options.hasStopWords = q.StopWordsGiven;
    options.stopWords = q.StopWords;
    if (q.SpaceCharsGiven) options.spaceChars = q.SpaceChars;
    if (q.IncludeCharsGiven) options.includeChars = q.IncludeChars;
  }
  return options;
}

}  // namespace

namespace {

// IF EXISTS on a table that is not there: the statement does nothing.
bool skippedMissing(const TDataQuery& q) {
  return q.IfExists && !q.TargetDirectory->TableExists(q.ResultCursor->TableName());
}

}  // namespace

void TDataQuery::ExecuteCreateTable() {
  TDataCursor& cursor = *ResultCursor;
  if (IfNotExists && TargetDirectory->TableExists(cursor.TableName())) return;
  TTableDefinition definition;
  definition.tableName = cursor.TableName();
  definition.localeId = LocaleID;
  definition.userMajorVersion = UserMajorVersion;
  definition.userMinorVersion = UserMinorVersion;
  definition.encrypted = Encrypted;
  definition.password = Password;
  definition.description = Description;
  definition.indexPageSize = static_cast<uint32_t>(IndexPageSize);
  definition.blobBlockSize = static_cast<uint32_t>(BlobBlockSize);
  definition.lastAutoIncValue = LastAutoInc;
  definition.fields = FieldDefs;
  definition.indexes = IndexDefs;
  definition.fullTextIndex = TextIndexDef;
  definition.textIndex = textIndexOptions(*this);
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, false);
}

void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& cursor = *ResultCursor;
  if (IndexDefs.empty()) RaiseExecError("The index has no definition");
  if (IfNotExists) {
    bool exists = false;
    withTableOpen(cursor, false, [&] {
      for (int slot = 0; slot <= cursor.GetSecondaryIndexCount() && !exists; ++slot)
        exists = SameSqlName(cursor.GetIndexDefinition(slot).name, IndexDefs.front().name);
    });
    if (exists) return;
  }
  TDataLostAnswers answers{this, false};
  withTableOpen(cursor, true, [&] {
    cursor.SetProgressCallback(this, forwardProgress);
    cursor.SetDataLostCallback(&answers, answerDataLost);
    TIndexDescriptor definition = IndexDefs.front();
    cursor.AddSecondaryIndex(definition);
  });
  if (!answers.stopped) return;
  // The build stopped at a duplicate key and put the index file back: the index was not made.
  TErrorContext context;
  context.errorCode = KURA_KEYVIOL;
  context.indexName = IndexDefs.front().name;
  context.tableName = cursor.TableName();
  context.databaseName = TargetDirectory->GetDatabaseName();
  EngineRaiseError(context);
}

void TDataQuery::ExecuteAlterTable() {
  if (!ChangesPresent || skippedMissing(*this)) return;
  // Restructuring a table is not part of this storage engine yet.
  RaiseExecError("ALTER TABLE statements are not available in this version");
}

void TDataQuery::ExecuteUpgradeTable() {
  if (skippedMissing(*this)) return;
  // Converting a table of an older format is not part of this storage engine yet.
  RaiseExecError("UPGRADE TABLE statements are not available in this version");
}

void TDataQuery::ExecuteEmptyTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  withTableOpen(cursor, true, [&] {
    RowsAffected = static_cast<int32_t>(cursor.GetRecordCount());
    cursor.EmptyTable();
  });
}

void TDataQuery::ExecuteOptimizeTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.SetProgressCallback(this, forwardProgress);
  const uint32_t copied = cursor.OptimizeTable(IndexName, NoBackup, false);
  // The storage call answers the records copied + 1.
  RowsAffected = copied > 0 ? static_cast<int32_t>(copied - 1) : 0;
}

namespace {

TTextTransfer textTransfer(TDataQuery& q, TDataCursor& cursor) {
  TTextTransfer transfer;
  transfer.fileName = q.FileName;
  transfer.delimiter = q.Delimiter;
  transfer.headerLine = q.WithHeaders;
  transfer.decimalSeparator = q.DecimalSeparator;
  transfer.timeFormat = q.TimeFormat;
  transfer.dateFormat = q.DateFormat;
  if (q.ColumnList != nullptr && !q.ColumnList->empty()) {
    for (const std::string& name : *q.ColumnList)
      transfer.fields.push_back(cursor.FieldValues().FindFieldDefinition(name));
  } else {
    transfer.fields = cursor.CursorFields();
  }
  if (transfer.fields.size() > 1023) q.RaiseExecError("At most 1023 columns can be transferred");
  return transfer;
}

}  // namespace

void TDataQuery::ExecuteExportTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  withTableOpen(cursor, FileExclusive, [&] {
    cursor.SetProgressCallback(this, forwardProgress);
    RowsAffected = static_cast<int32_t>(cursor.ExportTable(textTransfer(*this, cursor)));
  });
}

void TDataQuery::ExecuteImportTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  withTableOpen(cursor, FileExclusive, [&] {
    cursor.SetProgressCallback(this, forwardProgress);
    RowsAffected = static_cast<int32_t>(cursor.ImportTable(textTransfer(*this, cursor)));
  });
}

void TDataQuery::ExecuteVerifyTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.SetStatusCallback(this, forwardStatus);
  cursor.SetLogCallback(this, forwardLog);
  cursor.RepairTable(true);
}

void TDataQuery::ExecuteRepairTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.SetStatusCallback(this, forwardStatus);
  cursor.SetLogCallback(this, forwardLog);
  cursor.RepairTable(false, false, true, true, ForceIndexRebuild);
}

void TDataQuery::ExecuteDropTable() {
  if (skippedMissing(*this)) return;
  ResultCursor->SetExclusive(true);
  ResultCursor->DeleteTable();
}

void TDataQuery::ExecuteRenameTable() {
  if (skippedMissing(*this)) return;
  ResultCursor->SetExclusive(true);
  ResultCursor->RenameTable(NewTableName);
}

void TDataQuery::ExecuteDropIndex() {
  TDataCursor& cursor = *ResultCursor;
  withTableOpen(cursor, true, [&] {
    if (SameSqlName(IndexName, "PRIMARY")) {
      if (!(IfExists && cursor.PrimaryIsRecordID())) cursor.DeleteIndex("");
      return;
    }
    if (IfExists) {
      bool exists = false;
      for (int slot = 1; slot <= cursor.GetSecondaryIndexCount() && !exists; ++slot)
        exists = SameSqlName(cursor.GetIndexDefinition(slot).name, IndexName);
      if (!exists) return;
    }
    cursor.DeleteIndex(IndexName);
  });
}

}  // namespace kura
