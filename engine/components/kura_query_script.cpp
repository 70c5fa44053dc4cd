// TKuraQuery: cutting the script into statements and running them one after another, with the
// events of each statement kind, the error handler's continue, retry and abort, and the script's
// own transaction.
#include <exception>

#include "engine/components/kura_database.h"
#include "engine/components/kura_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

namespace {

// The statement callbacks, each calling the query's event when it is assigned.
void queryProgressAdapter(void* owner, int percent, bool& abort) {
  auto* query = static_cast<TKuraQuery*>(owner);
  if (!query->OnQueryProgress) return;
  const auto clamped = static_cast<uint16_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  query->OnQueryProgress(query, clamped, abort);
}

// Detaches the statement's callbacks, which point at the query.
void detachCallbacks(TQueryStatement& statement) {
  statement.SetOnQueryProgress(nullptr, nullptr);
  statement.SetOnProgress(nullptr, nullptr);
  statement.SetOnSteppedProgress(nullptr, nullptr);
  statement.SetOnDataLost(nullptr, nullptr);
  statement.SetOnLog(nullptr, nullptr);
}

}  // namespace

// ---- Cutting statements ----

void TKuraQuery::ParseParams(bool rebuild) {
  saved_ = at_;
  const std::string text = sql_->Text();
  if (!rebuild) {
    statementText_ = params_->ParseSQL(text, at_.position, false, at_.line, at_.column,
                                       at_.statementLine, at_.statementColumn);
    return;
  }
  auto fresh = std::make_unique<TKuraParams>(this);
  statementText_ = fresh->ParseSQL(text, at_.position, true, at_.line, at_.column,
                                   at_.statementLine, at_.statementColumn);
  // Each new parameter takes the value bound to its name so far: by the program or a handler
  // for this statement, or, during a run, for any earlier statement of the script.
  fresh->AssignValues(*params_);
  fresh->AssignValues(*scriptValues_);
  params_->Assign(*fresh);
}

void TKuraQuery::rememberParamValues() {
  for (size_t i = 0; i < params_->Count(); ++i) {
    const TKuraParam& param = *params_->Items(i);
    TKuraParam* kept = scriptValues_->FindParam(param.Name());
    if (kept == nullptr) kept = scriptValues_->AddParam();
    kept->Assign(param);
  }
}

// ---- Events by statement kind ----

void TKuraQuery::bindEvents(bool& progress, bool& dataLost, bool& log) {
  TQueryStatement& statement = *statement_;
  progress = dataLost = log = false;
  auto percent = [&](TPercentProgressEvent TKuraDataSet::*event, TProgressProc adapter) {
    statement.SetOnProgress(this, adapter);
    progress = bool(this->*event);
  };
  auto stepped = [&](TSteppedProgressEvent TKuraDataSet::*event, TStatusProc adapter,
                     TMaintenanceLogEvent TKuraDataSet::*logEvent, TLogProc logAdapter) {
    statement.SetOnSteppedProgress(this, adapter);
    statement.SetOnLog(this, logAdapter);
    progress = bool(this->*event);
    log = bool(this->*logEvent);
  };
  auto lost = [&] {
    statement.SetOnDataLost(this, &TKuraDataSet::DataLostAdapter);
    dataLost = bool(OnDataLost);
  };
  switch (statement.StatementKind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      statement.SetOnQueryProgress(this, &queryProgressAdapter);
      progress = bool(OnQueryProgress);
      if (params_->Count() > 0 && OnGetParams) OnGetParams(this);
      if (DataSource() != nullptr) setParamsFromMaster();
      break;
    case skAlterTable:
      percent(&TKuraDataSet::OnAlterProgress,
              &TKuraDataSet::ProgressAdapter<&TKuraDataSet::OnAlterProgress>);
      lost();
      break;
    case skOptimizeTable:
      percent(&TKuraDataSet::OnOptimizeProgress,
              &TKuraDataSet::ProgressAdapter<&TKuraDataSet::OnOptimizeProgress>);
      break;
    case skExportTable:
      percent(&TKuraDataSet::OnExportProgress,
              &TKuraDataSet::ProgressAdapter<&TKuraDataSet::OnExportProgress>);
      break;
    case skImportTable:
      percent(&TKuraDataSet::OnImportProgress,
              &TKuraDataSet::ProgressAdapter<&TKuraDataSet::OnImportProgress>);
      break;
    case skVerifyTable:
      stepped(&TKuraDataSet::OnVerifyProgress,
              &TKuraDataSet::SteppedProgressAdapter<&TKuraDataSet::OnVerifyProgress>,
              &TKuraDataSet::OnVerifyLog, &TKuraDataSet::LogAdapter<&TKuraDataSet::OnVerifyLog>);
      break;
    case skRepairTable:
      stepped(&TKuraDataSet::OnRepairProgress,
              &TKuraDataSet::SteppedProgressAdapter<&TKuraDataSet::OnRepairProgress>,
              &TKuraDataSet::OnRepairLog, &TKuraDataSet::LogAdapter<&TKuraDataSet::OnRepairLog>);
      break;
    case skUpgradeTable:
      stepped(&TKuraDataSet::OnUpgradeProgress,
              &TKuraDataSet::SteppedProgressAdapter<&TKuraDataSet::OnUpgradeProgress>,
              &TKuraDataSet::OnUpgradeLog, &TKuraDataSet::LogAdapter<&TKuraDataSet::OnUpgradeLog>);
      break;
    case skCreateIndex:
      percent(&TKuraDataSet::OnIndexProgress,
              &TKuraDataSet::ProgressAdapter<&TKuraDataSet::OnIndexProgress>);
      lost();
      break;
    default:
      break;
  }
}

// ---- The statement loop ----

TDataCursor* TKuraQuery::executeScript() {
  const std::string text = sql_->Text();
  const size_t length = text.size();
  // Positions are 1-based: the script is used up once the position has passed its last byte.
  auto moreToRun = [&] { return at_.position <= length; };
  if (Prepared() && moreToRun()) freeStatement();
  rowsAffected_ = 0;
  executionTime_ = 0;
  TDataCursor* result = nullptr;
  TAbortAction action = aaContinue;
  bool moreStatements = false;
  bool scriptTransaction = false;
  scriptValues_->Clear();
  rememberParamValues();

  // However the run ends, a script of more than one statement leaves the query on its first
  // statement, with the values its parameters were given.
  struct TRestoreFirst {
    TKuraQuery& query;
    bool& moreStatements;
    ~TRestoreFirst() {
      if (moreStatements) {
        query.rememberParamValues();
        query.at_ = TKuraScriptPosition{};
        query.ParseParams(query.paramCheck_);
      }
      // Outside a run a new text takes values only from the parameters it replaces.
      query.scriptValues_->Clear();
    }
  } restoreFirst{*this, moreStatements};

  while (true) {
    TStatementKind kind = skNone;
    try {
      try {
        SetPrepared(true);
      } catch (...) {
        if (!moreStatements && moreToRun()) moreStatements = true;
        throw;
      }
      if (!moreStatements && moreToRun()) moreStatements = true;
      kind = statement_->StatementKind;
      bool progress = false, dataLost = false, log = false;
      try {
        bindEvents(progress, dataLost, log);
        if (BeforeExecute) BeforeExecute(this);
        planList_->Clear();
        std::string plan;
        {
          const TParamValueBuffer values = params_->BuildValueBuffer();
          result = nullptr;
          statement_->Execute(result, values.count, values.descriptors.data(), values.buffer.data(),
                              planWanted_, plan, progress, dataLost, log);
        }
        rowsAffected_ += statement_->RowsAffected;
        executionTime_ += statement_->ExecutionTime;
        planList_->Add(plan);
      } catch (...) {
        detachCallbacks(*statement_);
        throw;
      }
      detachCallbacks(*statement_);
      // The mark follows what the engine did: a START TRANSACTION that failed leaves a
      // transaction of the program alone, a COMMIT or ROLLBACK that failed leaves the script's.
      if (kind == skStartTransaction) scriptTransaction = true;
      if (kind == skRollback || kind == skCommit) scriptTransaction = false;
    } catch (const std::exception& error) {
      result = nullptr;
      auto rollBackScriptTransaction = [&] {
        TKuraDatabase* database = Database();
        if (scriptTransaction && database != nullptr && database->InTransaction()) {
          database->Rollback();
        }
      };
      if (!OnQueryError) {
        rollBackScriptTransaction();
        throw;
      }
      OnQueryError(this, error, action);
      if (action == aaAbort) {
        rollBackScriptTransaction();
        throw EAbort();
      }
      if (action == aaRetry) at_ = saved_;
    }
    if (AfterExecute) AfterExecute(this);
    if (!moreToRun()) break;
    rememberParamValues();
    ParseParams(paramCheck_);
    if (statementText_.empty()) break;
    freeStatement();
  }
  if (result != nullptr && result->ReadOnly()) readOnly_ = true;
  return result;
}

}  // namespace kura
