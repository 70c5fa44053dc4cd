// TQueryStatement on a remote database: each operation is one request to the database server,
// which keeps the statement itself; the server's progress, query-progress, stepped-progress, log
// and data-lost callbacks are served while a request runs, and a SELECT's result is a cursor the
// server made, attached to a cursor of this session.
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_requests.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"

namespace kura {

namespace {

// Holds the session's request lock, connected (asking the reconnect hook when not), for one
// exchange.
class TStatementExchange {
 public:
  TStatementExchange(TDataSession& session, uint16_t code) : lock_(session) {
    session.EnsureConnected(true);
    session.SetRequestCode(code);
    session.BeginRequest();
  }

 private:
  TRemoteLock lock_;
};

// The parameters as a record of their own: each definition at a fresh offset with its value size
// fixed (a definition without a size takes its type's), a BLOB as its null flag alone with its
// bytes beside.
struct TWireParams {
  std::vector<TFieldDescriptor> fields;
  std::vector<uint8_t> record;
  std::vector<std::string> blobs;
};

TWireParams wireParams(int32_t count, const TFieldDescriptor* descriptors, const uint8_t* data) {
  TWireParams wire;
  for (int32_t i = 0; i < count; ++i) {
    TFieldDescriptor d = descriptors[i];
    const uint8_t* at = data + d.offset;
    std::string blob;
    if (d.type == edtBlob) {
      const uint32_t length = DecodeFixed32(at + 1);
      const uint8_t* bytes = nullptr;
      std::memcpy(&bytes, at + 5, sizeof bytes);
      if (at[0] != 0 && length > 0 && bytes != nullptr)
        blob.assign(reinterpret_cast<const char*>(bytes), length);
      d.physicalSize = 0;
    } else if (d.physicalSize == 0) {
      d.physicalSize = ExprValueSize(d.type, d.subType);
    }
    if (wire.record.size() + d.physicalSize + 1 > 0xFFFF) {
      TErrorContext context;
      context.errorCode = KURA_SQLEXEC;
      context.message = "The parameter values exceed 65535 bytes";
      EngineRaiseError(context);
    }
    d.offset = static_cast<uint16_t>(wire.record.size());
    wire.record.insert(wire.record.end(), at, at + d.physicalSize + 1);
    wire.fields.push_back(d);
    wire.blobs.push_back(std::move(blob));
  }
  return wire;
}

}  // namespace

bool TQueryStatement::isRemote() const { return Directory->IsRemote(); }

void TQueryStatement::exchangeRemote() {
  TDataSession& session = Directory->Session();
  session.PackRequest();
  abortAnswered_ = false;
  int kind = session.Execute();
  while (kind >= 0) {
    try {
      if (!serveCallback(kind)) break;
      kind = session.ReceiveReply();
    } catch (const EKuraEngineError&) {
      // The connection was lost between the request's callbacks: it is reconnected and the
      // request sent again, as for a loss before its first message. A server that kept the
      // request's reply answers with it; the request does not run twice.
      if (session.Connected()) throw;
      kind = session.Execute();
    }
  }
  session.CheckReply();
}

bool TQueryStatement::serveCallback(int kind) {
  TDataSession& session = Directory->Session();
  TRemoteMessage& reply = session.GetReplyBuffer();
  switch (kind) {
    case kCallbackProgress:
      ReportProgress(reply.ReadUInt16());
      return true;
    case kCallbackQueryProgress: {
      const int percent = reply.ReadUInt16();
      bool abort = reply.ReadBool();
      ReportQueryProgress(percent, abort);
      if (abort) abortAnswered_ = true;
      session.AnswerCallback({static_cast<uint8_t>(abort ? 1 : 0)});
      return true;
    }
    case kCallbackStepProgress: {
      std::string step = reply.ReadString();
      ReportSteppedProgress(step, reply.ReadUInt16());
      return true;
    }
    case kCallbackLog:
      ReportLog(reply.ReadString());
      return true;
    case kCallbackDataLoss: {
      const auto cause = static_cast<TDataLossCause>(reply.ReadUInt8());
      std::string context = reply.ReadString();
      bool continueOn = reply.ReadBool();
      bool stopAsking = reply.ReadBool();
      ReportDataLost(cause, context, continueOn, stopAsking);
      session.AnswerCallback(
          {static_cast<uint8_t>(continueOn ? 1 : 0), static_cast<uint8_t>(stopAsking ? 1 : 0)});
      return true;
    }
    default:
      return false;  // the final reply
  }
}

void TQueryStatement::createRemote() {
  TDataSession& session = Directory->Session();
  TStatementExchange exchange(session, REQUEST_CREATESTMT);
  session.Request().WriteUInt32(Directory->ServerHandle());
  exchangeRemote();
  RemoteHandle = static_cast<int32_t>(session.GetReplyBuffer().ReadUInt32());
}

void TQueryStatement::freeRemote() {
  if (RemoteHandle != 0) {
    try {
      TDataSession& session = Directory->Session();
      TStatementExchange exchange(session, REQUEST_FREESTMT);
      session.Request().WriteUInt32(static_cast<uint32_t>(RemoteHandle));
      exchangeRemote();
    } catch (...) {
      // Freeing never fails: the server frees the statement with the session at the latest.
    }
    RemoteHandle = 0;
  }
  closeRemoteResult();
}

void TQueryStatement::closeRemoteResult() {
  if (RemoteResultCursor != nullptr && RemoteResultDirectory != nullptr)
    RemoteResultDirectory->FreeCursor(RemoteResultCursor);
  RemoteResultCursor = nullptr;
  if (RemoteResultDirectory != nullptr) {
    TDataSession& session = Directory->Session();
    // The statement's own database may be the live result's: only the reference taken here goes.
    if (session.HandleOfDatabase(RemoteResultDirectory) != 0)
      session.CloseDatabase(RemoteResultDirectory, true);
  }
  RemoteResultDirectory = nullptr;
}

void TQueryStatement::prepareRemote(const std::string& text, int32_t line, int32_t column) {
  if (RemoteHandle == 0) RaiseExecError("The statement has been freed");
  // The server lets go of an earlier result as it prepares again.
  closeRemoteResult();
  TDataSession& session = Directory->Session();
  const int64_t version = session.ServerVersion();
  std::vector<TDataCursor::TRemoteField> resultFields;
  {
    TStatementExchange exchange(session, REQUEST_PREPARESTMT);
    TRemoteMessage& request = session.Request();
    request.WriteUInt32(static_cast<uint32_t>(RemoteHandle));
    request.WriteUInt32(static_cast<uint32_t>(text.size()));
    request.WriteItem(text.data(), static_cast<uint32_t>(text.size()));
    request.WriteUInt8(RequestLive ? 1 : 0);
    request.WriteUInt32(static_cast<uint32_t>(MaxRowCount));
    if (version >= kVersionStatementPosition) {
      request.WriteUInt32(static_cast<uint32_t>(line));
      request.WriteUInt32(static_cast<uint32_t>(column));
    }
    exchangeRemote();
    TRemoteMessage& reply = session.GetReplyBuffer();
    StatementKind = static_cast<TStatementKind>(reply.ReadUInt8());
    LiveResult = reply.ReadBool();
    SourceCursorResult = reply.ReadBool();
    SelectStar = reply.ReadBool();
    if (version > kVersionStatementParamCountAbove)
      ParamCount = static_cast<int32_t>(reply.ReadUInt32());
    TableName.clear();
    preparedText_ = text;
    if (StatementKind != skSelect) {
      if (version >= kVersionStatementTableName) TableName = reply.ReadString();
    } else {
      // The result: the cursor the server made is attached to a cursor of this session, on the
      // database that holds it; the cursor opens once the reply is read (a request of its own).
      RemoteResultName = LiveResult ? reply.ReadString() : std::string(kRemoteQueryDatabase);
      uint32_t databaseHandle = 0;
      if (LiveResult && version >= kVersionLiveResultDatabase) databaseHandle = reply.ReadUInt32();
      RemoteResultDirectory = &session.OpenDatabase(RemoteResultName, "", false, true);
      if (RemoteResultDirectory->ServerHandle() == 0)
        RemoteResultDirectory->SetServerHandle(databaseHandle);
      RemoteResultCursor = &RemoteResultDirectory->CreateCursor(true);
      RemoteResultCursor->ReadCursorHandle(reply);
      if (LiveResult && !SelectStar) resultFields = TDataCursor::ReadFieldDefinitions(reply);
    }
  }
  if (StatementKind != skSelect) return;
  RemoteResultCursor->OpenTable();
  if (!LiveResult) return;
  if (SelectStar) {
    RemoteResultCursor->FieldValues().LayoutCursorFields();
  } else {
    RemoteResultCursor->InstallFieldDefinitions(resultFields, version);
  }
}

void TQueryStatement::executeRemote(TDataCursor*& resultCursor, int32_t paramCount,
                                    const TFieldDescriptor* paramDescriptors,
                                    const uint8_t* paramData, bool planWanted, std::string& plan,
                                    bool progressWanted, bool dataLostWanted, bool logWanted) {
  resultCursor = nullptr;
  plan.clear();
  if (RemoteHandle == 0) RaiseExecError("The statement has been freed");
  if (StatementKind == skNone) RaiseExecError("No SQL statement has been prepared");
  // A SELECT whose result could not be opened at prepare has nothing to show its rows in.
  if (StatementKind == skSelect && (RemoteResultCursor == nullptr || !RemoteResultCursor->Open()))
    RaiseExecError("The result of the SELECT statement is not open; prepare the statement again");
  TDataSession& session = Directory->Session();
  const int64_t version = session.ServerVersion();
  PlanWanted = planWanted;
  const int32_t count = paramCount > 0 ? paramCount : 0;
  TWireParams params = wireParams(count, paramDescriptors, paramData);
  std::vector<std::string> transactionTables;
  bool transactionTablesGiven = false;
  {
    TStatementExchange exchange(session, REQUEST_EXECUTESTMT);
    TRemoteMessage& request = session.Request();
    request.WriteUInt32(static_cast<uint32_t>(RemoteHandle));
    WriteFieldDefs(request, params.fields, params.record.data(),
                   [&](const TFieldDescriptor& field, const uint8_t*) {
                     const std::string& blob =
                         params.blobs[static_cast<size_t>(&field - params.fields.data())];
                     return std::vector<uint8_t>(blob.begin(), blob.end());
                   });
    if (version >= kVersionStatementPlan) {
      for (bool flag : {planWanted, progressWanted, dataLostWanted, logWanted})
        request.WriteUInt8(flag ? 1 : 0);
    }
    exchangeRemote();
    TRemoteMessage& reply = session.GetReplyBuffer();
    const int64_t timeBits = reply.ReadInt64();
    std::memcpy(&ExecutionTime, &timeBits, sizeof ExecutionTime);
    RowsAffected = static_cast<int32_t>(reply.ReadUInt32());
    if (version >= kVersionStatementPlan && planWanted) {
      reply.ReadUInt32();  // the length of the plan item that follows
      plan = reply.ReadString();
    }
    if (StatementKind == skSelect) {
      TDataCursor& cursor = *RemoteResultCursor;
      // The server dropped the result's filters and BLOBs before it ran the statement again.
      cursor.FreeAllBlobs(true, true);
      cursor.DropFilter(0, true);
      // A canned result is set to its beginning as the execution ends, and only its statement
      // holds it open.
      cursor.ReadExecutedResultState(!LiveResult && cursor.Exclusive());
    } else if (StatementKind == skStartTransaction && version >= kVersionTransactionTables) {
      transactionTablesGiven = true;
      const uint32_t tables = reply.ReadUInt32();
      for (uint32_t i = 0; i < tables; ++i) transactionTables.push_back(reply.ReadString());
    }
  }
  // The database object mirrors the server's transaction state, without a request.
  if (StatementKind == skStartTransaction) {
    if (!Directory->InTransaction())
      Directory->StartTransaction(
          transactionTablesGiven ? transactionTables : std::vector<std::string>{}, true);
  } else if (StatementKind == skRollback) {
    if (Directory->InTransaction()) Directory->Rollback(true);
  } else if (StatementKind == skCommit) {
    if (Directory->InTransaction()) Directory->Commit(false, true, true);
  }
  // An aborted SELECT hands out no result, as it does locally.
  if (StatementKind == skSelect && !abortAnswered_) resultCursor = RemoteResultCursor;
}

}  // namespace kura
