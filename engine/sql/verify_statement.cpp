// The frame of a query's verification (Prepare by statement kind), the opening of its tables and
// the target table a statement writes its result into or works on.
#include "engine/library/exp_allowed_types.h"
#include "engine/library/expression_services.h"
#include "engine/library/paths.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"

namespace kura {

// Prepares a query from the inside out: sub-queries and merged queries come first because the
// outer query relies on their typed results, then the statement kind selects the path. The helpers
// open tables and check conditions for those paths. ResolveTargetTable fills the directory, cursor
// and name of the result, and takeResultRelease moves them out again, so resolving a second time
// starts from an empty state.
void TDataQuery::Prepare() {
  for (const auto& query : SubQueries) query->Prepare();
  for (const auto& query : MergeQueries) query->Prepare();
  switch (StatementKind) {
    case skSelect:
      prepareSelect();
      return;
    case skInsert:
    case skUpdate:
    case skDelete:
      prepareWriting();
      return;
    case skCreateTable:
      PrepareCreateTable();
      return;
    case skCreateIndex:
      PrepareCreateIndex();
      return;
    case skAlterTable:
      PrepareAlterTable();
      return;
    case skEmptyTable:
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
    case skDropTable:
    case skRenameTable:
    case skDropIndex:
      ResolveTargetTable();
      return;
    default:
      return;
  }
}

void TDataQuery::OpenSourceTables() {
  uint16_t position = 0;
  for (const auto& table : SourceTables) {
    // Positions start at 1 in list order and hold until the tables are sorted and renumbered.
    table->Position = ++position;
    table->Open(RequestLive);
  }
  // A locale given in the statement wins; otherwise the first table's applies to the whole query.
  if (!LocaleGiven && !SourceTables.empty()) LocaleID = SourceTables.front()->Cursor->LocaleId();
}

void TDataQuery::OpenFunctionTables() {
  for (const auto& table : FunctionTables)
    if (table->Cursor == nullptr || !table->Cursor->Open()) table->Open(false);
}

void TDataQuery::AllocateRecordBuffers() {
  for (const auto& table : SourceTables) table->AllocateRecordBuffer();
}

// Runs on tables that OpenFunctionTables has already opened; one that is not open is reported as
// misuse of the functions and is not opened here.
void TDataQuery::RefreshFunctionTables() {
  for (const auto& table : FunctionTables) {
    if (table->Cursor == nullptr || !table->Cursor->Open())
      RaiseExecError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
}

// A condition typed as null is accepted like a boolean, so WHERE NULL passes while a numeric WHERE
// a + 1 is an error.
void TDataQuery::CheckCondition(TExpToken* tree) {
  TExpressionVerifier& verifier = *Statement->Verifier;
  verifier.SetColumnCallback(this, ResolveConditionColumn);
  verifier.Verify(tree, true, true);
  if (tree->DataType != edtBoolean && tree->DataType != edtNull)
    verifier.ErrorExpectedType(tree, TypeSet({edtBoolean}), ets::Plain());
}

// A parameter's new value can change the type of an expression around it, so the conditions are
// verified again, including those moved to joins, tables or scans. Without parameters the earlier
// check still holds.
void TDataQuery::CheckConditionsWithParameters() {
  if (Statement == nullptr || Statement->Params.empty()) return;
  if (WhereCondition != nullptr) CheckCondition(WhereCondition.get());
  if (ScanCondition != nullptr) CheckCondition(ScanCondition.get());
  if (TableScanCondition != nullptr) CheckCondition(TableScanCondition.get());
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins)
      if (join->Condition != nullptr) CheckCondition(join->Condition.get());
    if (table->RowCondition != nullptr) CheckCondition(table->RowCondition.get());
  }
}

void TDataQuery::ResolveTargetTable() {
  // Has to come first: the lines below overwrite the fields that describe the earlier result, and
  // it could then no longer be released.
  releaseResult();
  TDataSession& session = Statement->Directory->Session();
  const std::string extension = ExpressionTableDataExtension();
  const std::string name = ForwardToBackSlashes(TargetTableName);
  std::string tableName;
  if (name.empty()) {
    const std::string folder = session.GetPrivateDir();
    TargetDirectory =
        &OpenPrivateDatabase(session, folder, Statement->Directory, targetReferenced_);
    if (targetReferenced_ && !TargetDirectory->IsRemote())
      session.KeepPrivateDatabase(*TargetDirectory, folder);
    // A result kept in memory, as most are, needs a name no other in-memory or open table has;
    // the disk is asked only when the result goes there.
    resultNameFreeInMemoryOnly_ = !TargetDirectory->IsRemote() && !TargetDirectory->IsMemory();
    // Traced: a local directory on disk sets the flag and passes false, so the name is only
    // checked in memory, while a remote or in-memory directory passes true.
    tableName = RemoveFileExtension(TargetDirectory->UniqueTableName(!resultNameFreeInMemoryOnly_),
                                    extension);
  } else {
    // The same rules as a table a statement reads: a path names its own database, a bare name
    // the statement's.
    TSourceTable target(this);
    target.SetTableName(name);
    TargetDirectory = IsPathQualified(name)
                          ? &OpenTableDatabase(session, target.DatabaseName, Statement->Directory,
                                               targetReferenced_)
                          : Statement->Directory;
    // The statement's own directory was not opened for this query, so no reference may be given
    // back for it on release.
    if (!IsPathQualified(name)) targetReferenced_ = false;
    tableName = target.TableName;
  }
  ResultCursor =
      name.empty() ? &TargetDirectory->TakeResultCursor() : &TargetDirectory->CreateCursor();
  ResultCursor->SetTableName(tableName);
  resultTableName_ = tableName;
  if (name.empty()) ResultCursor->SetDisplayName("query (" + tableName + ")");
}

void TDataQuery::releaseResult() { takeResultRelease().Release(); }

// Copies the state into the release object before clearing the fields, so the duty to release
// passes to the caller and a second call finds nothing left to free.
TResultTableRelease TDataQuery::takeResultRelease() {
  TResultTableRelease release(Statement->Directory->Session(), TargetDirectory, ResultCursor,
                              resultTableName_, OwnsUnnamedResult, targetReferenced_);
  TargetDirectory = nullptr;
  ResultCursor = nullptr;
  OwnsUnnamedResult = false;
  targetReferenced_ = false;
  resultNameFreeInMemoryOnly_ = false;
  return release;
}

// Hands over only an unnamed result this query owns, in a local database the session still knows,
// whose table is open and held in memory. On null the query keeps its result unchanged.
std::unique_ptr<TResultTableRelease> TDataQuery::TakeMemoryResultRelease() {
  if (!OwnsUnnamedResult || TargetDirectory == nullptr || TargetDirectory->IsRemote() ||
      Statement->Directory->Session().HandleOfDatabase(TargetDirectory) == 0)
    return nullptr;
  const TDataTable* table = TargetDirectory->FindTable(resultTableName_);
  if (table == nullptr || !table->IsOpen() || !table->FilesInMemory()) return nullptr;
  return std::make_unique<TResultTableRelease>(takeResultRelease());
}

}  // namespace kura
