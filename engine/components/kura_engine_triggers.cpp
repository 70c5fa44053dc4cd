// The engine's trigger hooks turned into the engine component's trigger events.
#include <exception>
#include <iterator>
#include <memory>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_record_dataset.h"
#include "engine/components/kura_session.h"
#include "engine/components/kura_triggers.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"

namespace kura {

namespace {

// The transaction and SQL trigger errors have no named code.
constexpr uint16_t kTransactionTriggerError = 11315;
constexpr uint16_t kSQLTriggerError = 11316;

// The components a handler receives for an engine session and database: those that own them,
// else wrappers made for the call. The wrappers go when the call ends, the database first.
class TTriggerComponents {
 public:
  TTriggerComponents(const TKuraEngineInstance& instance, TDataSession& session,
                     TDataDirectory& database) {
    session_ = instance.FindSessionComponent(&session);
    if (session_ == nullptr) {
      sessionWrapper_.reset(new TKuraSession(nullptr));
      sessionWrapper_->AttachEngineSession(session);
      session_ = sessionWrapper_.get();
    }
    for (size_t i = 0; i < session_->DatabaseCount() && database_ == nullptr; ++i) {
      if (session_->Databases(i)->EngineDatabase() == &database) database_ = session_->Databases(i);
    }
    if (database_ == nullptr) {
      databaseWrapper_.reset(new TKuraDatabase(session_));
      databaseWrapper_->AttachDirectory(database);
      database_ = databaseWrapper_.get();
    }
  }

  TKuraSession* Session() const { return session_; }
  TKuraDatabase* Database() const { return database_; }

 private:
  TOwned<TKuraSession> sessionWrapper_;
  TOwned<TKuraDatabase> databaseWrapper_;  // declared last: freed first
  TKuraSession* session_ = nullptr;
  TKuraDatabase* database_ = nullptr;
};

// Runs handler; anything it raises other than an engine error becomes the engine error code with
// its message, naming the table or the database. Engine errors and what is not an exception pass
// unchanged.
template <typename Handler>
void runTriggerHandler(TDataEngine& engine, uint16_t code, const std::string& tableName,
                       const std::string& databaseName, Handler&& handler) {
  try {
    handler();
  } catch (const EKuraEngineError&) {
    throw;
  } catch (const std::exception& error) {
    TErrorContext context;
    context.errorCode = code;
    context.tableName = tableName;
    context.databaseName = databaseName;
    context.message = error.what();
    engine.RaiseError(context);
  }
}

TDataAction toDataAction(TRecordErrorAction action) {
  switch (action) {
    case TRecordErrorAction::Abort:
      return daAbort;
    case TRecordErrorAction::Retry:
      return daRetry;
    case TRecordErrorAction::Fail:
      break;
  }
  return daFail;
}

// The record a record trigger or record-error handler reads and changes: the engine's buffer of
// cursor, made for the call. Posting only ends the edit state (the handler's values are already in
// the buffer), so an edit is ended when the call is, and the engine goes on with the changed
// record.
class TTriggerRecord {
 public:
  TTriggerRecord(TDataCursor& cursor, int32_t recordNumber, uint8_t* record,
                 const uint8_t* previousRecord, bool edit) {
    record_.Attach(&cursor, recordNumber, true, const_cast<uint8_t*>(previousRecord), record);
    if (edit) record_.BeginEdit();
  }
  ~TTriggerRecord() {
    try {
      record_.EndEdit();
    } catch (...) {
      // The handler's own exception, if any, is the one that goes on; without one the edit state
      // only ends here, and ending it writes nothing.
    }
  }
  TKuraRecord* Record() { return &record_; }

 private:
  TKuraRecord record_;
};

TRecordErrorAction toRecordErrorAction(TDataAction action) {
  switch (action) {
    case daAbort:
      return TRecordErrorAction::Abort;
    case daRetry:
      return TRecordErrorAction::Retry;
    case daFail:
      break;
  }
  return TRecordErrorAction::Fail;
}

}  // namespace

void TKuraEngineInstance::installTriggerHooks() {
  engine_->SetRecordTriggerHook(this);
  engine_->SetRecordErrorHook(this);
  engine_->SetTransactionTriggerHook(this);
  engine_->SetSQLTriggerHook(this);
}

void TKuraEngineInstance::RecordTrigger(TRecordTriggerKind kind, TDataSession& session,
                                        uint8_t* record, const uint8_t* previousRecord,
                                        int32_t recordNumber, TDataCursor& cursor,
                                        TDataDirectory& database) {
  const TKuraTriggerEvents& events = *triggerEvents_;
  // In the order of the kinds.
  const TTriggerEvent* const handlers[] = {&events.BeforeInsertTrigger, &events.AfterInsertTrigger,
                                           &events.BeforeUpdateTrigger, &events.AfterUpdateTrigger,
                                           &events.BeforeDeleteTrigger, &events.AfterDeleteTrigger};
  const auto index = static_cast<size_t>(kind);
  if (index >= std::size(handlers)) return;
  const bool before = index % 2 == 0;
  // Before an update or delete, the BLOBs of the record are opened for the handlers of that
  // operation, before or after, so that they can read them.
  if (before && kind != TRecordTriggerKind::BeforeInsert && record != nullptr &&
      (*handlers[index] || *handlers[index + 1]) && cursor.Table() != nullptr &&
      cursor.Table()->HasBlobs()) {
    cursor.OpenAllBlobs(record);
  }
  const TTriggerEvent& handler = *handlers[index];
  if (!handler) return;
  TTriggerComponents components(*this, session, database);
  TTriggerRecord current(cursor, recordNumber, record, previousRecord, before);
  runTriggerHandler(*engine_, KURA_TRIGGERERROR, cursor.GetDisplayName(), {}, [&] {
    handler(this, components.Session(), components.Database(), cursor.TableName(),
            current.Record());
  });
}

void TKuraEngineInstance::RecordError(TRecordErrorKind kind, TDataSession& session,
                                      TRecordErrorAction& action, const std::exception& error,
                                      const uint8_t* record, int32_t recordNumber,
                                      TDataCursor& cursor, TDataDirectory& database) {
  const TKuraTriggerEvents& events = *triggerEvents_;
  const TErrorEvent* handler = nullptr;
  switch (kind) {
    case TRecordErrorKind::Insert:
      handler = &events.OnInsertError;
      break;
    case TRecordErrorKind::Update:
      handler = &events.OnUpdateError;
      break;
    case TRecordErrorKind::Delete:
      handler = &events.OnDeleteError;
      break;
  }
  if (handler == nullptr || !*handler) return;
  TTriggerComponents components(*this, session, database);
  TTriggerRecord current(cursor, recordNumber, const_cast<uint8_t*>(record), nullptr, true);
  TDataAction chosen = toDataAction(action);
  (*handler)(this, components.Session(), components.Database(), cursor.TableName(),
             current.Record(), error, chosen);
  action = toRecordErrorAction(chosen);
}

void TKuraEngineInstance::TransactionTrigger(TTransactionTriggerKind kind, TDataSession& session,
                                             const std::vector<std::string>* tableNames,
                                             TDataDirectory& database) {
  const TKuraTriggerEvents& events = *triggerEvents_;
  const bool assigned = kind == TTransactionTriggerKind::Start
                            ? bool(events.StartTransactionTrigger)
                        : kind == TTransactionTriggerKind::Commit ? bool(events.CommitTrigger)
                                                                  : bool(events.RollbackTrigger);
  if (!assigned) return;
  TTriggerComponents components(*this, session, database);
  runTriggerHandler(*engine_, kTransactionTriggerError, {}, database.GetDatabaseName(), [&] {
    switch (kind) {
      case TTransactionTriggerKind::Start:
        events.StartTransactionTrigger(
            this, components.Session(), components.Database(),
            tableNames != nullptr ? *tableNames : std::vector<std::string>{});
        break;
      case TTransactionTriggerKind::Commit:
        events.CommitTrigger(this, components.Session(), components.Database());
        break;
      case TTransactionTriggerKind::Rollback:
        events.RollbackTrigger(this, components.Session(), components.Database());
        break;
    }
  });
}

void TKuraEngineInstance::SQLTrigger(TDataSession& session, TDataDirectory& database,
                                     int64_t rowsAffected, double executionTime,
                                     const std::string& statementText, uint8_t statementKind) {
  const TSQLTriggerEvent& handler = triggerEvents_->SQLTrigger;
  if (!handler) return;
  TTriggerComponents components(*this, session, database);
  runTriggerHandler(*engine_, kSQLTriggerError, {}, database.GetDatabaseName(), [&] {
    handler(this, components.Session(), components.Database(),
            SQLStatementTypeFromKind(statementKind), statementText, executionTime, rowsAffected);
  });
}

}  // namespace kura
