// TKuraQuery: construction, the script text and its parameters, preparing, ExecSQL and Open, the
// master link. The statement loop is in kura_query_script.cpp.
#include "engine/components/kura_query.h"

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

namespace {

constexpr std::string_view SNoSQLStatement = "No SQL statement available";

}  // namespace

TKuraQuery::TKuraQuery(TComponent* owner)
    : TKuraDBDataSet(owner),
      sql_(std::make_unique<TStringList>()),
      planList_(std::make_unique<TStringList>()),
      params_(std::make_unique<TKuraParams>(this)),
      scriptValues_(std::make_unique<TKuraParams>(this)),
      dataLink_(std::make_unique<TKuraQueryDataLink>(this)) {
  // Hooked up last: queryChanged uses the lists and links built above.
  sql_->OnChange = [this](TObject*) { queryChanged(); };
}

TKuraQuery::~TKuraQuery() {
  BeforeDestruction();
  // Runs while this class's overrides still apply; a base destructor would no longer reach them.
  // The hook goes next, so that tearing down the list cannot call into a half-destroyed query.
  Disconnect();
  sql_->OnChange = nullptr;
}

std::string TKuraQuery::EngineVersion() const { return std::string(kKuraEngineVersion); }

// ---- The script ----

void TKuraQuery::SetSQL(const TStrings& value) {
  // An equal text returns early, so an open or prepared query keeps its statement, script position
  // and parameters.
  if (sql_->Text() == value.Text()) return;
  Disconnect();
  sql_->Assign(value);
}

void TKuraQuery::queryChanged() {
  // Goes first because ParseParams cuts the new text at this position; a place left from the old
  // text could fall inside a statement.
  at_ = TKuraScriptPosition{};
  Disconnect();
  ParseParams(paramCheck_);
  DataEvent(dePropertyChange, 0);
}

// ---- Settings ----

void TKuraQuery::SetMaxRowCount(int32_t value) {
  if (value == maxRowCount_) return;
  maxRowCount_ = value;
  if (statement_ != nullptr) statement_->SetMaxRowCount(value);
}

void TKuraQuery::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

bool TKuraQuery::GetCanModify() { return TKuraDBDataSet::GetCanModify() && !readOnly_; }

// ---- Preparing ----

void TKuraQuery::SetPrepared(bool value) {
  CheckInactive();
  if (value == Prepared()) return;
  if (value) {
    if (statementText_.empty()) DatabaseError(std::string(SNoSQLStatement), this);
    prepareStatement();
  } else {
    Unprepare();
  }
}

void TKuraQuery::prepareStatement() {
  // A statement lives on its database: outside a run the query holds the database for it.
  const bool holding = DBFlags() == 0;
  if (holding) SetDBFlag(kDBFlagPrepared, true);
  // Declared outside the try so that the handler can free it. statement_ is set only after Prepare
  // succeeds, so Prepared() never reports a statement that failed to prepare.
  TQueryStatement* statement = nullptr;
  try {
    statement = new TQueryStatement(EngineDatabase());
    statement->RequestLive = requestLive_;
    statement->SetMaxRowCount(maxRowCount_);
    statement->Prepare(statementText_, at_.statementLine, at_.statementColumn);
  } catch (...) {
    delete statement;
    // Gives back only a hold taken here; inside ExecSQL the open flag is already set, and ExecSQL
    // clears it.
    if (holding) SetDBFlag(kDBFlagPrepared, false);
    throw;
  }
  statement_ = statement;
}

void TKuraQuery::freeStatement() {
  TQueryStatement* statement = statement_;
  // Both pointers are cleared before the delete, since execResult_ may point to the cursor that
  // goes with the statement.
  statement_ = nullptr;
  execResult_ = nullptr;
  // Frees the statement's result cursor too.
  delete statement;
}

std::string TKuraQuery::GetTableName() const {
  return statement_ != nullptr ? statement_->TableName : std::string();
}

bool TKuraQuery::SetDBFlag(int flag, bool value) {
  // The statement goes before the flag, while the database is still held for it.
  if (flag == kDBFlagOpen && !value) Unprepare();
  return TKuraDBDataSet::SetDBFlag(flag, value);
}

void TKuraQuery::Unprepare() {
  freeStatement();
  TKuraDBDataSet::SetDBFlag(kDBFlagPrepared, false);
}

void TKuraQuery::Disconnect() {
  TKuraDBDataSet::Disconnect();
  // Needed for a query prepared but not opened: it holds kDBFlagPrepared, not the open flag whose
  // clearing unprepares.
  Unprepare();
}

// ---- Running ----

TDataCursor* TKuraQuery::executeSQLText() {
  if (sql_->Count() == 0) DatabaseError(std::string(SNoSQLStatement), this);
  return executeScript();
}

TDataCursor* TKuraQuery::CreateCursor() {
  // ExecSQL has already run the script; running it again here would repeat its inserts and
  // updates.
  if (openedByExecSQL_) return execResult_;
  return executeSQLText();
}

void TKuraQuery::CursorOpened() {
  // A canned result is a snapshot the program walks: each request to the server brings as many
  // of its records as a walk would read, instead of starting with one.
  if (statement_ != nullptr && !statement_->LiveResult) SetBlockReadSize(int(kWalkReadAhead));
}

void TKuraQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(kDBFlagOpen, true);
  try {
    TDataCursor* result = executeSQLText();
    // statement_ now stands for the script's last statement, so its kind decides. For a SELECT
    // that opens, the open flag stays set after this method returns.
    if (statement_ != nullptr && statement_->StatementKind == skSelect) {
      execResult_ = result;
      openedByExecSQL_ = true;
      try {
        Open();
      } catch (...) {
        openedByExecSQL_ = false;
        throw;
      }
      openedByExecSQL_ = false;
    } else {
      SetDBFlag(kDBFlagOpen, false);
    }
  } catch (...) {
    // Also reached when the nested Open fails; clearing the flag frees the statement and its
    // cursor through the override.
    SetDBFlag(kDBFlagOpen, false);
    throw;
  }
}

// ---- Master ----

void TKuraQuery::SetDataSource(TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(std::string(SCircularDataLink), this);
  dataLink_->SetDataSource(source);
}

void TKuraQuery::MasterChanged() {
  DisableControls();
  try {
    TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
    // A master in dsSetKey holds key values being entered, not a current record, so the query is
    // left as it is.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TKuraQuery::setParamsFromMaster() {
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  master->UpdateFieldDefs();
  for (size_t i = 0; i < params_->Count(); ++i) {
    TKuraParam& param = *params_->Items(i);
    // Say :cust is unbound and :year is bound to 2020: cust takes the master's field, year is
    // passed over. The lookup is dereferenced, so an unbound name has to be a master field.
    if (param.Bound()) continue;
    param.Assign(*master->FieldByName(param.Name()));
    // Unbound again: the next run takes the master's value of then.
    param.SetBound(false);
  }
}

TDataSet* TKuraQueryDataLink::GetDetailDataSet() { return query_; }

void TKuraQueryDataLink::ActiveChanged() {
  if (query_->Active()) query_->MasterChanged();
}

void TKuraQueryDataLink::RecordChanged(TField* field) {
  // No field means the whole record changed; a change of a single field does not rerun the query.
  if (field == nullptr && query_->Active()) query_->MasterChanged();
}

void TKuraQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

}  // namespace kura
