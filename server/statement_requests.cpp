// The SQL statement requests of a client session: each client statement is a statement of the
// server's engine session on one of the client's databases, known by a handle. A SELECT's result
// cursor is registered among the session's cursors, so that the client opens and browses it; the
// statement owns it, so the client's close or free of it changes nothing, and it goes from the
// cursor handles when the statement prepares again or is freed. The server's callbacks reach the
// client only for the kinds its execute request asked for.
#include "engine/sql/statement_requests.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/engine_types.h"
#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "server/callback_channel.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

[[noreturn]] void raiseRequestError(const std::string& message) {
  TErrorContext context;
  context.errorCode = KURA_SQLEXEC;
  // The error's own text puts "SQL execution error - " in front of the message.
  context.message = message;
  EngineRaiseError(context);
}

TServerSession::TStatementEntry& statementOf(TServerSession& session, uint32_t handle) {
  auto found = session.statements.find(handle);
  if (found == session.statements.end())
    raiseRequestError("Unknown statement handle " + std::to_string(handle));
  return found->second;
}

// Takes the statement's result cursor out of the session's cursor handles.
void forgetResult(TServerSession& session, TServerSession::TStatementEntry& entry) {
  if (entry.resultHandle != 0) session.cursors.erase(entry.resultHandle);
  entry.resultHandle = 0;
}

// A result table of the statement's own (not a live result on a shared table, not a named INTO
// table, not encrypted) is the session's alone: work on it may run while a reply travels.
bool ownsPrivateResult(const TQueryStatement& statement) {
  return !statement.LiveResult && statement.Query != nullptr &&
         statement.Query->OwnsUnnamedResult && !statement.Query->Encrypted;
}

// ---- callbacks: the statement's routines, with the session as owner ----

TCallbackChannel* channelOf(void* owner) { return static_cast<TServerSession*>(owner)->callbacks; }

// Query progress for a client that asked for it; for one that did not, the progress points
// still look whether the client is gone (TCallbackChannel::QueryProgress).
void queryProgress(void* owner, int percent, bool& abort) {
  if (TCallbackChannel* channel = channelOf(owner)) channel->QueryProgress(percent, true, abort);
}

void queryProgressUnasked(void* owner, int percent, bool& abort) {
  if (TCallbackChannel* channel = channelOf(owner)) channel->QueryProgress(percent, false, abort);
}

// A statement ended at a progress point because its client was gone too long: the client that
// reconnects and sends the request again learns how many of its rows stay committed.
[[noreturn]] void raiseEndedForGoneClient(const TQueryStatement& statement) {
  const bool writes = statement.StatementKind == skInsert || statement.StatementKind == skUpdate ||
                      statement.StatementKind == skDelete;
  TErrorContext context;
  context.errorCode = KURA_REMOTEREQUESTENDED;
  context.message = std::to_string(writes ? statement.RowsAffected : 0);
  EngineRaiseError(context);
}

void progress(void* owner, int percent) {
  if (TCallbackChannel* channel = channelOf(owner)) channel->Progress(percent);
}

void steppedProgress(void* owner, const std::string& step, int percent) {
  if (TCallbackChannel* channel = channelOf(owner)) channel->Status(step, percent);
}

void dataLost(void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
              bool& stopAsking) {
  if (TCallbackChannel* channel = channelOf(owner))
    channel->DataLoss(cause, context, continueOn, stopAsking);
}

void logLine(void* owner, const std::string& text) {
  if (TCallbackChannel* channel = channelOf(owner)) channel->Log(text);
}

// The parameters of an execute request as the statement takes them: the definitions at their
// offsets in one record, each value after its not-null byte; a BLOB as a 4-byte length and a
// pointer to its bytes, which live in blobs. Every size the client gave is checked, so that no
// value is read past its bytes.
struct TServerParams {
  std::vector<TFieldDescriptor> fields;
  std::vector<uint8_t> record;
  std::vector<std::string> blobs;
};

bool knownType(TEngineDataType type) {
  switch (type) {
    case edtString:
    case edtDate:
    case edtBlob:
    case edtBoolean:
    case edtSmallInt:
    case edtInteger:
    case edtFloat:
    case edtBcd:
    case edtBytes:
    case edtTime:
    case edtTimestamp:
    case edtWord:
    case edtVarBytes:
    case edtLargeInt:
      return true;
    default:
      return false;
  }
}

TServerParams readParams(TRemoteMessage& request) {
  TFieldDefsItems items = ReadFieldDefs(request);
  if (items.fields.size() > kMaxStatementParams)
    raiseRequestError("Too many parameters (" + std::to_string(items.fields.size()) + ")");
  TServerParams params;
  params.blobs = std::move(items.blobs);
  for (size_t i = 0; i < items.fields.size(); ++i) {
    TFieldDescriptor d = items.fields[i];
    const std::string& value = items.values[i];
    const std::string which = "Parameter " + std::to_string(i + 1);
    if (!knownType(d.type)) raiseRequestError(which + " has an unknown data type");
    if (value.empty()) raiseRequestError(which + " has no value");
    d.offset = 0;
    if (d.type == edtBlob) {
      d.physicalSize = 0;
    } else {
      const uint16_t fixed = FixedValueSize(d.type);
      const bool sized = d.type == edtString || d.type == edtBytes || d.type == edtVarBytes;
      if ((sized && d.physicalSize == 0) || (!sized && d.physicalSize != fixed) ||
          value.size() != static_cast<size_t>(d.physicalSize) + 1)
        raiseRequestError(which + " has a value of the wrong size");
    }
    params.fields.push_back(d);
  }
  // Offsets fit the record's 16 bits.
  size_t total = 0;
  for (const TFieldDescriptor& d : params.fields)
    total += d.type == edtBlob ? 13 : d.physicalSize + 1u;
  if (total > 0xFFFF) raiseRequestError("The parameter values exceed 65535 bytes");
  params.record.assign(total, 0);
  size_t at = 0;
  for (size_t i = 0; i < params.fields.size(); ++i) {
    TFieldDescriptor& d = params.fields[i];
    d.offset = static_cast<uint16_t>(at);
    uint8_t* slot = params.record.data() + at;
    slot[0] = items.values[i][0] != 0 ? 1 : 0;
    if (d.type == edtBlob) {
      const std::string& blob = params.blobs[i];
      EncodeFixed32(slot + 1, static_cast<uint32_t>(blob.size()));
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(blob.data());
      std::memcpy(slot + 5, &bytes, sizeof bytes);
      at += 13;
      continue;
    }
    std::memcpy(slot + 1, items.values[i].data() + 1, d.physicalSize);
    // A text ends within its bytes, whatever the client sent.
    if (d.type == edtString) slot[d.physicalSize] = 0;
    at += d.physicalSize + 1u;
  }
  return params;
}

}  // namespace

bool TRequestHandler::statementRequest(TServerSession& session, uint16_t code,
                                       TRemoteMessage& request, TRemoteMessage& reply) {
  switch (code) {
    case REQUEST_CREATESTMT: {
      const uint32_t databaseHandle = request.ReadUInt32();
      TDataDirectory* database = session.engineSession.DatabaseByHandle(databaseHandle);
      if (database == nullptr || session.clientDatabases.count(databaseHandle) == 0) {
        TErrorContext context;
        context.errorCode = KURA_OSENOENT;
        context.databaseName = std::to_string(databaseHandle);
        EngineRaiseError(context);
      }
      // The database owns the statement from here (it registers itself).
      auto* statement = new TQueryStatement(*database);
      const uint32_t handle = ++session.lastStatementHandle;
      session.statements[handle] = {database, statement, 0};
      reply.WriteUInt32(handle);
      return true;
    }
    case REQUEST_PREPARESTMT: {
      const uint32_t handle = request.ReadUInt32();
      TServerSession::TStatementEntry& entry = statementOf(session, handle);
      const uint32_t length = request.ReadUInt32();
      if (length > kMaxStatementTextLength) raiseRequestError("The SQL text is too long");
      std::string text = request.ReadString();
      if (text.size() != length) raiseRequestError("The SQL text is not as long as announced");
      TQueryStatement& statement = *entry.statement;
      statement.RequestLive = request.ReadBool();
      statement.SetMaxRowCount(static_cast<int32_t>(request.ReadUInt32()));
      int32_t line = 1;
      int32_t column = 1;
      if (!request.AtEnd()) {
        line = static_cast<int32_t>(request.ReadUInt32());
        column = static_cast<int32_t>(request.ReadUInt32());
      }
      // The earlier result goes with the earlier preparation.
      forgetResult(session, entry);
      statement.Prepare(text, line, column);
      reply.WriteUInt8(static_cast<uint8_t>(statement.StatementKind));
      reply.WriteUInt8(statement.LiveResult ? 1 : 0);
      reply.WriteUInt8(statement.SourceCursorResult ? 1 : 0);
      reply.WriteUInt8(statement.SelectStar ? 1 : 0);
      reply.WriteUInt32(static_cast<uint32_t>(statement.ParamCount));
      if (statement.StatementKind != skSelect) {
        reply.WriteString(statement.TableName);
        return true;
      }
      TDataCursor* result = statement.Query->ResultCursor;
      if (result == nullptr) raiseRequestError("The SELECT statement has no result");
      TDataDirectory& resultDatabase = result->Directory();
      if (statement.LiveResult) {
        reply.WriteString(resultDatabase.Name());
        reply.WriteUInt32(session.engineSession.HandleOfDatabase(&resultDatabase));
      }
      const uint32_t resultHandle = ++session.lastCursorHandle;
      session.cursors[resultHandle] = {&resultDatabase, result, handle};
      entry.resultHandle = resultHandle;
      result->WriteCursorHandle(reply, resultHandle);
      if (statement.LiveResult && !statement.SelectStar) result->WriteFieldDefinitions(reply);
      // The client opens the result as soon as it has this reply. A result table of the
      // statement's own (not a live result on a shared table, not a named INTO table) is the
      // session's alone, so the connection opens it while the reply travels (AfterReply).
      // A result kept in memory is open already (the prepare opened it as it made its files):
      // the client's open of it is settled as that of a result opened ahead.
      if (ownsPrivateResult(statement)) {
        if (result->Open()) {
          session.resultOpenedAhead = resultHandle;
        } else {
          session.resultToOpen = handle;
        }
      }
      return true;
    }
    case REQUEST_EXECUTESTMT: {
      const uint32_t handle = request.ReadUInt32();
      TServerSession::TStatementEntry& entry = statementOf(session, handle);
      TServerParams params = readParams(request);
      bool wanted[4] = {false, false, false, false};  // plan, progress, data lost, log
      if (!request.AtEnd()) {
        for (bool& flag : wanted) flag = request.ReadBool();
      }
      TQueryStatement& statement = *entry.statement;
      void* owner = &session;
      statement.SetOnQueryProgress(owner, wanted[1] ? queryProgress : queryProgressUnasked);
      statement.SetOnProgress(owner, wanted[1] ? progress : nullptr);
      statement.SetOnSteppedProgress(owner, wanted[1] ? steppedProgress : nullptr);
      statement.SetOnLog(owner, wanted[3] ? logLine : nullptr);
      statement.SetOnDataLost(owner, wanted[2] ? dataLost : nullptr);
      // The client dropped its result's filters and BLOBs as it executes again.
      TDataCursor* result = nullptr;
      if (entry.resultHandle != 0) {
        result = session.cursors.at(entry.resultHandle).cursor;
        if (result->Open()) {
          result->FreeAllBlobs(true);
          result->DropFilter(0);
        }
      }
      TDataCursor* handedOut = nullptr;
      std::string plan;
      statement.Execute(handedOut, static_cast<int32_t>(params.fields.size()), params.fields.data(),
                        params.record.data(), wanted[0], plan, wanted[1], wanted[2], wanted[3]);
      if (session.callbacks != nullptr && session.callbacks->EndedForGoneClient())
        raiseEndedForGoneClient(statement);
      double time = statement.ExecutionTime;
      int64_t timeBits = 0;
      std::memcpy(&timeBits, &time, sizeof timeBits);
      reply.WriteInt64(timeBits);
      reply.WriteUInt32(static_cast<uint32_t>(statement.RowsAffected));
      if (wanted[0]) {
        reply.WriteUInt32(static_cast<uint32_t>(plan.size()));
        reply.WriteItem(plan.data(), static_cast<uint32_t>(plan.size()));
      }
      if (result != nullptr && statement.Query->ResultCursor != result) {
        // The query made its result anew: the handle names the new cursor.
        result = statement.Query->ResultCursor;
        if (result == nullptr) raiseRequestError("The SELECT statement has no result");
        session.cursors.at(entry.resultHandle).cursor = result;
      }
      if (statement.StatementKind == skSelect && result != nullptr) {
        if (!result->Open()) result->OpenTable();
        result->WriteCursorState(reply);
        // The client reads its result's first records next, most likely as many as it asked for
        // last time: a result of the statement's own is read while the reply travels.
        if (ownsPrivateResult(statement) && session.lastBatchWanted != 0)
          session.batchToRead = entry.resultHandle;
      } else if (statement.StatementKind == skStartTransaction) {
        const std::vector<TDataTable*>& tables = entry.database->TransactionTables();
        reply.WriteUInt32(static_cast<uint32_t>(tables.size()));
        for (const TDataTable* table : tables) reply.WriteString(table->TableName());
      }
      return true;
    }
    case REQUEST_FREESTMT: {
      const uint32_t handle = request.ReadUInt32();
      TServerSession::TStatementEntry& entry = statementOf(session, handle);
      forgetResult(session, entry);
      TQueryStatement* statement = entry.statement;
      session.statements.erase(handle);
      // A result table of the statement's own kept in memory is deleted once the reply is out
      // (AfterReply); its source tables close before, as the client may count on.
      if (ownsPrivateResult(*statement))
        session.resultToRelease = statement->Query->TakeMemoryResultRelease();
      delete statement;  // unregisters from its database
      return true;
    }
    default:
      return false;
  }
}

void OpenResultAhead(TServerSession& session) {
  auto found = session.statements.find(std::exchange(session.resultToOpen, 0));
  if (found == session.statements.end() || found->second.resultHandle == 0) return;
  const uint32_t handle = found->second.resultHandle;
  TDataCursor& cursor = *session.cursors.at(handle).cursor;
  if (cursor.Open()) return;
  try {
    cursor.OpenTable();
  } catch (const std::exception&) {
    // Not lost: the client's open request opens the result itself and reports the failure.
    return;
  }
  session.resultOpenedAhead = handle;
}

void SettleResultOpenedAhead(TServerSession& session, uint32_t openHandle, const std::string& name,
                             bool exclusive, bool readOnly) {
  const uint32_t ahead = std::exchange(session.resultOpenedAhead, 0);
  auto found = session.cursors.find(ahead);
  if (ahead == 0 || found == session.cursors.end()) return;
  TDataCursor& cursor = *found->second.cursor;
  if (openHandle == ahead && cursor.Open() && cursor.TableName() == name &&
      cursor.Exclusive() == exclusive && cursor.ReadOnly() == readOnly) {
    return;
  }
  // Closed as it was after the prepare (a temporary result is kept, not discarded).
  cursor.CloseTable(false);
}

// The statements of database, which frees them as it closes, leave the session's handles.
void ForgetStatementsOf(TServerSession& session, const TDataDirectory* database) {
  for (auto it = session.statements.begin(); it != session.statements.end();) {
    if (it->second.database == database) {
      forgetResult(session, it->second);
      it = session.statements.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kura::server
