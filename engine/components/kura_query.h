// TKuraQuery: the component through which a program runs SQL. It holds a script of one or more
// statements (SQL), the named parameters of the statement it stands on (Params) and the settings
// a statement needs (live or canned result, row limit), and runs the script statement after
// statement, each through its own statement handle on the engine database of its database
// component. When the last statement is a SELECT the query is a dataset over its result cursor.
//
// Script positions: the query walks its text with five values, the position (1-based byte), the
// line and column of that position and the line and column where the current statement starts.
// They restart at 1 on every change of the text and after every run of more than one statement;
// after such a run the query holds the first statement's text and parameters again. Errors of a
// statement's text name the line and column of the whole script.
//
// Parameters across a script: a value the program or a handler binds reaches every later
// statement that names a parameter of that name, whatever statements come between, and is still
// there after the run.
//
// Transactions of a script: START TRANSACTION marks the script's own transaction once it has
// succeeded; COMMIT and ROLLBACK clear the mark once they have. An error that stops the script
// rolls back only a transaction so marked; a transaction the program started is left alone.
//
// Lifecycle: closed and unprepared -> executing (registered with its database, a statement
// prepared) -> closed again at the end of ExecSQL when the last statement is no SELECT, or open on
// the last SELECT's result until Close. Closing unprepares (the statement and its result cursor
// are freed) and unregisters from the database.
//
// Not thread-safe: one thread uses a query at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/components/kura_db_dataset.h"
#include "engine/components/kura_params.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/string_list.h"

namespace kura {

class TKuraQuery;
class TQueryStatement;

// What a script does after a statement failed (OnQueryError).
enum TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

using TQueryProgressEvent = std::function<void(TObject* sender, uint16_t percentDone, bool& abort)>;
using TQueryErrorEvent =
    std::function<void(TObject* sender, const std::exception& error, TAbortAction& action)>;

// Where a query stands in its script; every value counts from 1.
struct TKuraScriptPosition {
  size_t position = 1;
  int line = 1;
  int column = 1;
  int statementLine = 1;
  int statementColumn = 1;
};

// The link from a query to the master data source whose fields give the values of the
// parameters the program has not bound.
class TKuraQueryDataLink : public TDetailDataLink {
 public:
  explicit TKuraQueryDataLink(TKuraQuery* query) : query_(query) {}
  TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TKuraQuery* query_;
};

class TKuraQuery : public TKuraDBDataSet {
 public:
  explicit TKuraQuery(TComponent* owner);
  ~TKuraQuery() override;

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  // ---- The script ----
  // Every change (Clear, Add, SetText ...) closes and unprepares the query, restarts the script
  // positions and parses the first statement (rebuilding Params when ParamCheck is on).
  TStringList& SQL() { return *sql_; }
  // Assigns only when the text differs.
  void SetSQL(const TStrings& value);
  // The current statement with its parameter markers replaced by "?".
  const std::string& Text() const { return statementText_; }
  const TKuraScriptPosition& ScriptPosition() const { return at_; }

  // ---- Parameters ----
  TKuraParams& Params() { return *params_; }
  // Copies values by name into the existing parameters.
  void SetParams(const TKuraParams& value) { params_->AssignValues(value); }
  size_t ParamCount() const { return params_->Count(); }
  // The parameter of that name; none raises "パラメータ '%s' が見つかりません".
  TKuraParam* ParamByName(std::string_view name) const { return params_->ParamByName(name); }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  // Cuts the statement at the script position into Text; with rebuild Params gets one parameter
  // per marker, each taking the value bound to its name before.
  void ParseParams(bool rebuild);

  // ---- Settings ----
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }
  int32_t MaxRowCount() const { return maxRowCount_; }
  // A changed value reaches a prepared statement at once.
  void SetMaxRowCount(int32_t value);
  bool ReadOnly() const { return readOnly_; }
  // Needs a closed query.
  void SetReadOnly(bool value);
  // Whether each execution asks for the plan lines (kept in PlanList).
  bool PlanWanted() const { return planWanted_; }
  void SetPlanWanted(bool value) { planWanted_ = value; }

  // ---- Running ----
  bool Prepared() const { return statement_ != nullptr; }
  // True prepares the current statement, holding the database for it while the query is not
  // executing; false frees the statement and its result cursor. Needs a closed query; an empty
  // statement raises "No SQL statement available".
  void SetPrepared(bool value);
  // Runs the script; when its last statement is a SELECT the query opens on its result.
  void ExecSQL();
  // Closes and unprepares; leaves the database.
  void Disconnect() override;
  // The prepared statement (nullptr while unprepared).
  TQueryStatement* Statement() const { return statement_; }
  // The table the prepared statement names ("" when unprepared).
  std::string GetTableName() const;

  // ---- Results of the last run ----
  int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  // The plan text of the last statement run, as one entry (empty unless PlanWanted).
  TStringList& PlanList() { return *planList_; }

  // ---- Master ----
  TDataSource* DataSource() const { return dataLink_->DataSource(); }
  // A source linked back to this query raises "Circular data links are not allowed".
  void SetDataSource(TDataSource* source);
  TDataSource* GetDataSource() const override { return DataSource(); }
  // Reopens the query on the master's current record (closed controls meanwhile).
  void MasterChanged();

  // ---- Events (sender: this query) ----
  // SELECT, INSERT, UPDATE and DELETE report their progress here; abort asks the engine to stop.
  TQueryProgressEvent OnQueryProgress;
  TPercentProgressEvent OnSaveProgress;
  // OnGetParams: before a statement with parameters runs. BeforeExecute and AfterExecute: around
  // each statement (AfterExecute also after a failure the error handler took).
  TNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  // A statement failed. The action (aaContinue at the first call, else the previous answer)
  // tells the script to go on with the next statement, to cut and run the failed one again, or
  // to stop with a silent EAbort after rolling back the script's own transaction. Without a
  // handler the error propagates after that rollback.
  TQueryErrorEvent OnQueryError;

 protected:
  TDataCursor* CreateCursor() override;
  // A canned result is read in full batches from its first record.
  void CursorOpened() override;
  bool GetCanModify() override;
  // Clearing flag 0 (closing, the end of ExecSQL) also unprepares: every Open and ExecSQL
  // prepares again.
  bool SetDBFlag(int flag, bool value) override;
  // Frees the statement and gives up the hold of one the program prepared.
  void Unprepare() override;

 private:
  friend class TKuraQueryDataLink;

  void queryChanged();
  void prepareStatement();
  void freeStatement();
  // Runs the script; the last statement's result cursor (nullptr unless it is a SELECT).
  TDataCursor* executeSQLText();
  TDataCursor* executeScript();
  // Binds the statement's callbacks for its kind; answers the progress, data-lost and log flags.
  void bindEvents(bool& progress, bool& dataLost, bool& log);
  void setParamsFromMaster();
  // Keeps the values of Params as the script's values of their names.
  void rememberParamValues();

  std::unique_ptr<TStringList> sql_;
  std::unique_ptr<TStringList> planList_;
  std::unique_ptr<TKuraParams> params_;
  // The values bound to each parameter name during the current script run.
  std::unique_ptr<TKuraParams> scriptValues_;
  std::unique_ptr<TKuraQueryDataLink> dataLink_;
  TQueryStatement* statement_ = nullptr;
  std::string statementText_;
  TKuraScriptPosition at_;
  TKuraScriptPosition saved_;
  bool planWanted_ = false;
  bool requestLive_ = false;
  int32_t maxRowCount_ = -1;
  int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
  bool paramCheck_ = true;
  bool readOnly_ = false;
  bool openedByExecSQL_ = false;
  TDataCursor* execResult_ = nullptr;
};

}  // namespace kura
