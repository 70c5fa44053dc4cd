/*
 * Carries one SQL statement on a local database from text to result, and hands the same calls to
 * the remote forms when the database is on a server. Prepare parses the text into a new query and
 * then checks it against its tables; Execute loads parameter values into the query's tokens, runs
 * the query and finishes in CompleteExecution, which publishes time, row count and plan. Params
 * holds bare pointers into the query's trees, so it is emptied whenever that query is about to go.
 * Executors reach the caller's callbacks through the Report methods.
 */
#include "engine/sql/query_statement.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/sql/execute_select.h"
#include "engine/sql/sql_expression_services.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/path_policy.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

namespace {

// The words of a statement kind, for messages.
const char* kindWords(TStatementKind kind) {
  // Indexed by the numeric value of the kind, so the entries must keep the order of the
  // TStatementKind enumerators; a kind past the last entry yields an empty string.
  static constexpr const char* words[] = {"",
                                          "SELECT",
                                          "INSERT",
                                          "UPDATE",
                                          "DELETE",
                                          "CREATE TABLE",
                                          "ALTER TABLE",
                                          "EMPTY TABLE",
                                          "OPTIMIZE TABLE",
                                          "EXPORT TABLE",
                                          "IMPORT TABLE",
                                          "VERIFY TABLE",
                                          "REPAIR TABLE",
                                          "UPGRADE TABLE",
                                          "DROP TABLE",
                                          "RENAME TABLE",
                                          "CREATE INDEX",
                                          "DROP INDEX",
                                          "START TRANSACTION",
                                          "ROLLBACK",
                                          "COMMIT",
                                          "BACKUP",
                                          "RESTORE"};
  return kind < std::size(words) ? words[kind] : "";
}

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory& directory) : Directory(&directory) {
  RegisterSqlServices();
  if (directory.IsRemote()) {
    createRemote();
    // Registration comes after the server has made the statement: if createRemote raises, the
    // destructor does not run, and the directory must not be left with a pointer to a dead object.
    directory.AddStatement(this);
    return;
  }
  Parser = std::make_unique<TExpressionParser>(this);
  Verifier = std::make_unique<TExpressionVerifier>(this);
  directory.AddStatement(this);
}

TQueryStatement::~TQueryStatement() {
  Directory->RemoveStatement(this);
  FreeResources();
}

// May run twice, once when the database releases its statements and again from the destructor; the
// resets do nothing the second time. A null Parser afterwards is what makes Parse refuse a freed
// statement.
void TQueryStatement::FreeResources() {
  if (isRemote()) {
    freeRemote();
    return;
  }
  // The parameter tokens belong to the query's trees: forget them before the trees go.
  Params.clear();
  Query.reset();
  Parser.reset();
  Verifier.reset();
  PlanText.clear();
}

void TQueryStatement::Prepare(const std::string& text, int32_t line, int32_t column) {
  if (isRemote()) {
    prepareRemote(text, line, column);
    return;
  }
  // The files the statement's tables open stay where the session's path policy reaches.
  TPathPolicyScope confined(Directory->Session());
  // Stands outside the try block because Parse cleans up after its own failures; the handler below
  // deals only with a parsed query that its tables reject.
  Parse(text, line, column);
  try {
    Query->Prepare();
  } catch (...) {
    // A statement that does not fit its tables holds nothing it could run; its tables close.
    Verifier->SetColumnCallback(nullptr, nullptr);
    Params.clear();
    Query = std::make_unique<TDataQuery>(this);
    throw;
  }
  Verifier->SetColumnCallback(nullptr, nullptr);
  // Parse copied these two before the tables were consulted, so they are taken again now that
  // Query->Prepare has run.
  LiveResult = Query->LiveResult;
  SourceCursorResult = Query->SourceCursorResult;
}

void TQueryStatement::Parse(const std::string& text, int32_t line, int32_t column) {
  if (isRemote()) RaiseExecError("A statement on a database server is only parsed by Prepare");
  if (Parser == nullptr) RaiseExecError("The statement has been freed");
  // The column resolver of an earlier verification names a query that goes with this parse.
  Verifier->SetColumnCallback(nullptr, nullptr);
  const std::string& databaseName = Directory->GetDatabaseName();
  // The casts give both objects one common pointer type, which the braced list needs. Parser and
  // verifier report under the same error code and context, so a later table check names its errors
  // like a syntax error.
  for (TExpressionReporter* reporter : {static_cast<TExpressionReporter*>(Parser.get()),
                                        static_cast<TExpressionReporter*>(Verifier.get())}) {
    reporter->ErrorCode = KURA_SQLPARSE;
    reporter->ContextDatabase = databaseName;
    reporter->ContextTable.clear();
    reporter->ContextText = "SQL statement";
  }
  Params.clear();
  // The new query is built beside the old one, which stays in Query until the parse has either
  // succeeded or failed.
  auto query = std::make_unique<TDataQuery>(this);
  Parser->Query = query.get();
  try {
    Parser->SetText(text, line, column);
    Parser->NextToken();
    query->Parse(nullptr);
  } catch (...) {
    // The tokens went with the failed parse; the statement holds nothing it could run.
    Params.clear();
    Parser->Query = nullptr;
    Query = std::make_unique<TDataQuery>(this);
    throw;
  }
  // Moving the unique_ptr leaves the object where it is, so the raw pointer given to Parser->Query
  // stays valid.
  Query = std::move(query);
  // The parser keeps the text it read; the statement takes a copy of its own only when the parser
  // ended the text at a zero byte.
  textInParser_ = Parser->GetText().size() == text.size();
  // For example, 20 bytes with a zero at index 8 leave 8 in the parser; the sizes differ and the
  // full 20 are kept here for the SQL trigger.
  if (textInParser_) {
    preparedText_.clear();
  } else {
    preparedText_ = text;
  }
  StatementKind = Query->StatementKind;
  // Only a SELECT takes the caller's RequestLive and MaxRowCount. RequestLive is copied just here,
  // so it must be set before parsing; a later change does not reach the query.
  if (StatementKind == skSelect) {
    Query->RequestLive = RequestLive;
    Query->MaxRowCount = MaxRowCount;
  } else {
    Query->RequestLive = true;
    Query->MaxRowCount = -1;
  }
  LiveResult = Query->LiveResult;
  SourceCursorResult = Query->SourceCursorResult;
  SelectStar = Query->SelectStar;
  ParamCount = static_cast<int32_t>(Params.size());
  TableName.clear();
  // These range tests depend on the order of the enumerators: a kind inserted between the bounds
  // would fall into the branch. Kinds outside both ranges, SELECT among them, keep an empty
  // TableName.
  if (StatementKind >= skInsert && StatementKind <= skDelete && !Query->SourceTables.empty()) {
    TableName = Query->SourceTables.front()->TableName;
  } else if (StatementKind >= skCreateTable && StatementKind <= skDropIndex) {
    // A temporary source table is made only so that its SetTableName derives TableName from the
    // target name as parsed.
    TSourceTable target(Query.get());
    target.SetTableName(Query->TargetTableName);
    TableName = target.TableName;
  }
}

void TQueryStatement::LoadParameters(int32_t paramCount, const TFieldDescriptor* paramDescriptors,
                                     const uint8_t* paramData) {
  // Negative counts become 0 before the cast, which would otherwise turn them into huge values.
  // With 3 tokens, 5 descriptors load 3 values, while 2 descriptors load 2 and leave the third
  // token as it was.
  const size_t count = std::min(static_cast<size_t>(std::max(paramCount, 0)), Params.size());
  for (size_t i = 0; i < count; ++i) {
    const TFieldDescriptor& descriptor = paramDescriptors[i];
    TExpToken& token = *Params[i];
    const uint8_t* at = paramData + descriptor.offset;
    token.DataType = descriptor.type;
    token.SubType = descriptor.subType;
    // The null flag does not skip the copy below: even a null parameter needs readable value
    // bytes, and a null BLOB needs a length of 0 or a valid pointer.
    token.IsNull = at[0] == 0;
    if (descriptor.type != edtBlob) {
      const int32_t size = descriptor.physicalSize != 0
                               ? descriptor.physicalSize
                               : ExprValueSize(descriptor.type, descriptor.subType);
      token.SetSize(size);
      token.Scale = descriptor.decimals;
      std::memcpy(token.Value(), at + 1, static_cast<size_t>(size));
      continue;
    }
    const uint32_t length = DecodeFixed32(at + 1);
    const uint8_t* bytes = nullptr;
    // The pointer sits at byte 5 of the value, after the flag and the 4-byte length, and may be
    // unaligned, so it is copied out instead of being read in place.
    std::memcpy(&bytes, at + 5, sizeof bytes);
    if (length > 0 && bytes == nullptr)
      RaiseExecError("Parameter " + std::to_string(i + 1) + " has a length but no data");
    const bool memo = descriptor.subType == estMemo;
    // A 5-byte memo gets size 6 with the zero at index 5; an empty memo gets size 1 and holds just
    // the zero.
    token.SetSize(static_cast<int32_t>(length + (memo ? 1 : 0)));
    if (length > 0) std::memcpy(token.Value(), bytes, length);
    if (memo) token.Value()[length] = 0;  // memo values end in a zero, as those read from tables
    token.Scale = 0;
  }
}

void TQueryStatement::Execute(TDataCursor*& resultCursor, int32_t paramCount,
                              const TFieldDescriptor* paramDescriptors, const uint8_t* paramData,
                              bool planWanted, std::string& plan, bool progressWanted,
                              bool dataLostWanted, bool logWanted) {
  if (isRemote()) {
    executeRemote(resultCursor, paramCount, paramDescriptors, paramData, planWanted, plan,
                  progressWanted, dataLostWanted, logWanted);
    return;
  }
  (void)progressWanted, (void)logWanted;  // they matter to a server only
  TPathPolicyScope confined(Directory->Session());
  // Outputs are emptied before the first check that can raise, so a failed call does not leave the
  // caller with an earlier cursor or plan.
  resultCursor = nullptr;
  plan.clear();
  // The query's own kind is tested, not the statement's: after a failed prepare StatementKind can
  // still describe a text that no longer has a runnable query.
  if (Query == nullptr || Query->StatementKind == skNone)
    RaiseExecError("No SQL statement has been prepared");
  PlanWanted = planWanted;
  PlanText.clear();
  if (paramCount > 0) LoadParameters(paramCount, paramDescriptors, paramData);
  if (StatementKind == skSelect) {
    // An aborted SELECT ends without error and hands out no result.
    if (ExecuteSelect(*Query)) resultCursor = Query->ResultCursor;
    // Runs for an aborted SELECT too, so the SQL trigger is called and the time and row count are
    // updated in that case as well.
    CompleteExecution(plan);
    return;
  }
  if (TDataQuery::ExecutedHere(StatementKind)) {
    Query->DataLostWanted = dataLostWanted;
    Query->RowsAffected = 0;
    // A steady clock keeps the measured time right when the system clock is changed during a long
    // run. If the executor raises, neither the time nor the trigger step below is reached.
    const auto started = std::chrono::steady_clock::now();
    Query->ExecuteStatement();
    // INSERT, UPDATE and DELETE take their own time, which their plan shows.
    if (StatementKind < skInsert || StatementKind > skDelete) {
      Query->ExecutionTime =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    CompleteExecution(plan);
    return;
  }
  // The executors of the statement kinds are not part of this version of the SQL engine: say so
  // instead of pretending the statement ran.
  RaiseExecError(std::string("Executing ") + kindWords(StatementKind) +
                 " statements is not available in this version");
}

void TQueryStatement::CompleteExecution(std::string& plan) {
  ExecutionTime = Query->ExecutionTime;
  RowsAffected = Query->RowsAffected;
  TDataSession& session = Directory->Session();
  // The statement's figures are set before this call because they are passed to the trigger. The
  // text comes from whichever place Parse left it in, so Parser must still exist here.
  session.Engine().CallSQLTrigger(session, *Directory, RowsAffected, ExecutionTime,
                                  textInParser_ ? Parser->GetText() : preparedText_, StatementKind);
  plan.clear();
  if (!PlanWanted) return;
  for (const std::string& line : PlanText) plan += line + "\r\n";
}

void TQueryStatement::SetMaxRowCount(int32_t n) {
  if (n == MaxRowCount) return;
  MaxRowCount = n;
  // Passing the limit on lets it change between executions without another prepare. With no query
  // yet, the stored value waits for Parse.
  if (Query != nullptr) Query->MaxRowCount = n;
}

void TQueryStatement::SetCallbackOwner(void* owner) {
  // Unset callbacks are skipped; one assigned later brings its own owner through its setter.
  if (queryProgress_.proc != nullptr) queryProgress_.owner = owner;
  if (progress_.proc != nullptr) progress_.owner = owner;
  if (steppedProgress_.proc != nullptr) steppedProgress_.owner = owner;
  if (dataLost_.proc != nullptr) dataLost_.owner = owner;
  if (log_.proc != nullptr) log_.owner = owner;
}

void TQueryStatement::ReportQueryProgress(int percent, bool& abort) const {
  // With no callback set, abort keeps the value the caller gave it, so the caller must initialize
  // it.
  if (queryProgress_.proc != nullptr) queryProgress_.proc(queryProgress_.owner, percent, abort);
}

void TQueryStatement::ReportProgress(int percent) const {
  if (progress_.proc != nullptr) progress_.proc(progress_.owner, percent);
}

void TQueryStatement::ReportSteppedProgress(const std::string& step, int percent) const {
  if (steppedProgress_.proc != nullptr)
    steppedProgress_.proc(steppedProgress_.owner, step, percent);
}

void TQueryStatement::ReportDataLost(TDataLossCause cause, const std::string& context,
                                     bool& continueOn, bool& stopAsking) const {
  // Both answers are in-out: without a callback the caller's initial values stand as the decision.
  if (dataLost_.proc != nullptr)
    dataLost_.proc(dataLost_.owner, cause, context, continueOn, stopAsking);
}

void TQueryStatement::ReportLog(const std::string& text) const {
  if (log_.proc != nullptr) log_.proc(log_.owner, text);
}

// Callers depend on this not returning; Parse, for instance, dereferences Parser right after its
// null check.
void TQueryStatement::RaiseExecError(const std::string& message) const {
  TErrorContext context;
  context.errorCode = KURA_SQLEXEC;
  context.message = message;
  context.databaseName = Directory->GetDatabaseName();
  EngineRaiseError(context);
}

}  // namespace kura
