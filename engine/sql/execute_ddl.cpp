// Execution of the table, index and maintenance statements: each opens the target table as its
// storage call needs it, connects the statement's callbacks, makes the one call and closes the
// table again, also after an error.
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_names.h"
#include "engine/sql/table_open_scope.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/tables/table_creation.h"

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
  TDataLossCause cause = dlcOtherError;
  std::string context;
};

// A column the statement drops goes without asking: the user asked for it. Otherwise, with the
// statement's data-lost callback wanted its answers decide; without, the first lost row or value
// stops the work, which then leaves the table as it was.
void answerDataLost(void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
                    bool& stopAsking) {
  auto& answers = *static_cast<TDataLostAnswers*>(owner);
  if (cause == dlcFieldDeleted) {
    continueOn = true;
    return;
  }
  if (answers.query->DataLostWanted) {
    answers.query->Statement->ReportDataLost(cause, context, continueOn, stopAsking);
  } else {
    continueOn = false;
  }
  if (!continueOn) {
    answers.stopped = true;
    answers.cause = cause;
    answers.context = context;
  }
}

// The table definition of CREATE TABLE and ALTER TABLE.
TTableDefinition tableDefinition(const TDataQuery& q, const TDataCursor& cursor) {
  TTableDefinition definition;
  definition.tableName = cursor.TableName();
  definition.localeId = q.LocaleID;
  definition.userMajorVersion = q.UserMajorVersion;
  definition.userMinorVersion = q.UserMinorVersion;
  definition.encrypted = q.Encrypted;
  definition.password = q.Password;
  definition.description = q.Description;
  definition.indexPageSize = static_cast<uint32_t>(q.IndexPageSize);
  definition.blobBlockSize = static_cast<uint32_t>(q.BlobBlockSize);
  definition.lastAutoIncValue = q.LastAutoInc;
  definition.fields = q.FieldDefs;
  definition.indexes = q.IndexDefs;
  definition.fullTextIndex = q.TextIndexDef;
  return definition;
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
  TTableDefinition definition = tableDefinition(*this, cursor);
  definition.textIndex = textIndexOptions(*this);
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, false);
}

void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& cursor = *ResultCursor;
  if (IndexDefs.empty()) RaiseExecError("The index has no definition");
  if (IfNotExists) {
    bool exists = false;
    WithTableOpen(cursor, false, [&] {
      for (int slot = 0; slot <= cursor.GetSecondaryIndexCount() && !exists; ++slot)
        exists = SameSqlName(cursor.GetIndexDefinition(slot).name, IndexDefs.front().name);
    });
    if (exists) return;
  }
  TDataLostAnswers answers;
  answers.query = this;
  WithTableOpen(cursor, true, [&] {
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
  TDataCursor& cursor = *ResultCursor;
  TTableDefinition definition = tableDefinition(*this, cursor);
  // Without a text-index option: empty character sets and no stop-word list.
  definition.textIndex = textIndexOptions(*this);
  TDataLostAnswers answers;
  answers.query = this;
  cursor.SetExclusive(true);
  cursor.SetProgressCallback(this, forwardProgress);
  cursor.SetDataLostCallback(&answers, answerDataLost);
  cursor.AlterTable(definition, NoBackup);
  if (!answers.stopped) return;
  // The alteration stopped at a value or row it would have lost: the table is as it was.
  if (answers.cause == dlcKeyViolation) {
    TErrorContext context;
    context.errorCode = KURA_KEYVIOL;
    context.indexName = answers.context;
    context.tableName = cursor.TableName();
    context.databaseName = TargetDirectory->GetDatabaseName();
    EngineRaiseError(context);
  }
  RaiseExecError("The values of column " + answers.context +
                 " do not fit its new definition: the table " + cursor.TableName() +
                 " was not altered");
}

void TDataQuery::ExecuteUpgradeTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.SetStatusCallback(this, forwardStatus);
  cursor.SetLogCallback(this, forwardLog);
  cursor.UpgradeTable();
}

void TDataQuery::ExecuteEmptyTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  WithTableOpen(cursor, true, [&] {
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
  // The file must be one the session may reach (a server's sessions stay inside its folders).
  q.Statement->Directory->Session().CheckPath(q.FileName, TPathKind::kFile);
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
  WithTableOpen(cursor, FileExclusive, [&] {
    cursor.SetProgressCallback(this, forwardProgress);
    RowsAffected = static_cast<int32_t>(cursor.ExportTable(textTransfer(*this, cursor)));
  });
}

void TDataQuery::ExecuteImportTable() {
  if (skippedMissing(*this)) return;
  TDataCursor& cursor = *ResultCursor;
  WithTableOpen(cursor, FileExclusive, [&] {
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
  WithTableOpen(cursor, true, [&] {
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
