// TQueryStatement: the handle through which one SQL statement runs on a database: created on the
// database, prepared with the statement's text, executed any number of times with parameter
// values, and freed by its owner or when the database goes. Create, prepare, execute and free are
// separate steps, so that a statement living on a database server can take each over as one
// request.
//
// On a local database the statement owns the SQL machinery of its statement: the parsed query,
// the expression parser and verifier that read its text, the parameter tokens (one per "?" in
// text order, owned by the expression trees) and the plan lines of the last execution.
//
// On a remote database the statement is a handle of a statement that lives on the database
// server: create, prepare, execute and free are one request each (remote_statement.cpp), the
// server's callbacks are served while a request runs, and a SELECT's result is a cursor the
// server made, browsed through the database "Remote_Query" (or, for a live result, the source
// table's own database). Executing a prepared statement raises 11950 as long as the SQL engine
// has no executor for its kind; it never succeeds without doing its work.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/exp_parser.h"
#include "engine/library/exp_verifier.h"
#include "engine/library/handle_objects.h"
#include "engine/sql/statement_kind.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {

class TDataDirectory;
class TDataQuery;

using TQueryProgressProc = void (*)(void* owner, int percent, bool& abort);

class TQueryStatement : public THandleObject {
 public:
  // A statement of directory, registered with it (which hands out Handle). The SQL engine's
  // expression services are registered on first use. Remote: the server makes the statement
  // (request 790) and its handle becomes RemoteHandle.
  explicit TQueryStatement(TDataDirectory& directory);
  // Unregisters from the database, then FreeResources.
  ~TQueryStatement() override;

  // Frees the query, the parser, the verifier and the plan lines (the statement can no longer be
  // prepared). Also called when the database releases its statements.
  void FreeResources();

  // Parses text (one statement) whose first character stands at line and column of the caller's
  // script; every error message carries positions counted from there. On success
  // StatementKind, ParamCount and TableName describe the statement. A text error raises 11949;
  // the statement keeps its previous kind when the text could not be parsed.
  // Then checks it against its tables (TDataQuery::Prepare): a statement that does not fit them
  // raises and leaves nothing to run, its tables closed.
  void Prepare(const std::string& text, int32_t line = 1, int32_t column = 1);
  // The parsing half of Prepare alone: the statement's text read into its query, no table opened.
  void Parse(const std::string& text, int32_t line = 1, int32_t column = 1);

  // Runs the prepared statement with the first paramCount of paramDescriptors and their values
  // in paramData (at each descriptor's offset: a not-null byte, then the value; a BLOB as a
  // 4-byte length and a pointer to its bytes). resultCursor receives a SELECT's result cursor,
  // nullptr otherwise; plan receives the plan lines (each ended by CR LF) when planWanted. The
  // three flags tell a server which callbacks are assigned.
  void Execute(TDataCursor*& resultCursor, int32_t paramCount,
               const TFieldDescriptor* paramDescriptors, const uint8_t* paramData, bool planWanted,
               std::string& plan, bool progressWanted = false, bool dataLostWanted = false,
               bool logWanted = false);

  // Loads the values of the parameter tokens from the descriptors and the record buffer (the
  // first step of Execute; paramCount 0 leaves them alone).
  void LoadParameters(int32_t paramCount, const TFieldDescriptor* paramDescriptors,
                      const uint8_t* paramData);

  // The steps after an executor ran: ExecutionTime and RowsAffected from the query, the engine's
  // SQL trigger hook (session, database, rows, time, the text given to Prepare, the kind), and
  // the plan lines into plan (each ended by CR LF) when PlanWanted, else plan emptied.
  void CompleteExecution(std::string& plan);

  // Nothing when n equals MaxRowCount; else stores it and copies it into the query.
  void SetMaxRowCount(int32_t n);

  void SetOnQueryProgress(void* owner, TQueryProgressProc proc) { queryProgress_ = {owner, proc}; }
  void SetOnProgress(void* owner, TProgressProc proc) { progress_ = {owner, proc}; }
  void SetOnSteppedProgress(void* owner, TStatusProc proc) { steppedProgress_ = {owner, proc}; }
  void SetOnDataLost(void* owner, TDataLossProc proc) { dataLost_ = {owner, proc}; }
  void SetOnLog(void* owner, TLogProc proc) { log_ = {owner, proc}; }
  // Makes owner the owner of every callback whose routine is set.
  void SetCallbackOwner(void* owner);

  // The callbacks as the executors call them; an unset one is skipped.
  void ReportQueryProgress(int percent, bool& abort) const;
  bool HasQueryProgress() const { return queryProgress_.proc != nullptr; }
  void ReportProgress(int percent) const;
  void ReportSteppedProgress(const std::string& step, int percent) const;
  void ReportDataLost(TDataLossCause cause, const std::string& context, bool& continueOn,
                      bool& stopAsking) const;
  void ReportLog(const std::string& text) const;

  // Raises engine error 11950 ("SQL execution error - <message>") with the database's name.
  [[noreturn]] void RaiseExecError(const std::string& message) const;

  TDataDirectory* Directory;
  int32_t RemoteHandle = 0;
  std::unique_ptr<TExpressionParser> Parser;
  std::unique_ptr<TExpressionVerifier> Verifier;
  // Made by Parse (nullptr before: nothing is prepared).
  std::unique_ptr<TDataQuery> Query;
  int32_t ParamCount = 0;
  std::vector<TExpToken*> Params;  // not owned: the tokens belong to the expression trees
  TStatementKind StatementKind = skNone;
  double ExecutionTime = 0;
  bool RequestLive = false;
  int32_t MaxRowCount = -1;
  bool LiveResult = false;
  bool SourceCursorResult = false;
  bool SelectStar = false;
  std::string TableName;
  int32_t RowsAffected = 0;
  bool PlanWanted = false;
  std::vector<std::string> PlanText;
  // Remote only: the database that holds the result set of a SELECT, and the cursor on it (owned;
  // kept from the prepare that opened it to the next SELECT prepare or FreeResources).
  std::string RemoteResultName;
  TDataDirectory* RemoteResultDirectory = nullptr;
  TDataCursor* RemoteResultCursor = nullptr;

 private:
  // The remote forms (remote_statement.cpp).
  bool isRemote() const;
  void createRemote();
  void freeRemote();
  void prepareRemote(const std::string& text, int32_t line, int32_t column);
  void executeRemote(TDataCursor*& resultCursor, int32_t paramCount,
                     const TFieldDescriptor* paramDescriptors, const uint8_t* paramData,
                     bool planWanted, std::string& plan, bool progressWanted, bool dataLostWanted,
                     bool logWanted);
  // Closes and frees the result cursor and drops the reference on its database, no request.
  void closeRemoteResult();
  // Sends the request built in the session's request buffer and waits for the final reply,
  // serving the server's callbacks meanwhile; raises the error a final reply carries.
  // REQUIRES: the session's request lock is held.
  void exchangeRemote();
  // Serves one callback of kind; false for a kind that is not a statement's callback.
  bool serveCallback(int kind);

  template <typename Proc>
  struct Callback {
    void* owner = nullptr;
    Proc proc = nullptr;
  };

  Callback<TQueryProgressProc> queryProgress_;
  Callback<TProgressProc> progress_;
  Callback<TStatusProc> steppedProgress_;
  Callback<TDataLossProc> dataLost_;
  Callback<TLogProc> log_;
  std::string preparedText_;
  // The prepared text is the parser's (local statements whose text holds no zero byte).
  bool textInParser_ = false;
  bool abortAnswered_ = false;  // a query-progress callback of this request answered abort
};

}  // namespace kura
