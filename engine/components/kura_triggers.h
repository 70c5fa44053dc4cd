// The engine component's trigger events: record triggers, record errors, transaction triggers and
// the SQL trigger, as the engine's hooks hand them to the handlers of TKuraEngine::TriggerEvents.
//
// Each handler receives the session and database components of the engine session and database
// the engine names: the components that own them, else wrappers made for the call and freed after
// it (attached: they never close what they wrap). The record is passed as nullptr: the record
// component that gives a handler the record's fields comes with the record datasets.
//
// A handler that raises anything but an engine error has its message carried on by an engine
// error: 11314 naming the table for record triggers, 11315 naming the database for transaction
// triggers, 11316 for the SQL trigger. Engine errors pass unchanged.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/kura_field_types.h"
#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"

namespace kura {

class TKuraSession;
class TKuraDatabase;
class TKuraRecord;

using TTriggerEvent = std::function<void(TObject* sender, TKuraSession* triggerSession,
                                         TKuraDatabase* triggerDatabase,
                                         const std::string& tableName, TKuraRecord* currentRecord)>;
// action starts at daFail; the chosen action goes back to the engine (daAbort ends the operation
// silently, daRetry runs it again). Raised errors pass unchanged.
using TErrorEvent =
    std::function<void(TObject* sender, TKuraSession* errorSession, TKuraDatabase* errorDatabase,
                       const std::string& tableName, TKuraRecord* currentRecord,
                       const std::exception& error, TDataAction& action)>;
// tables: those of a restricted transaction; empty when the transaction takes every table.
using TStartTransactionTriggerEvent =
    std::function<void(TObject* sender, TKuraSession* triggerSession,
                       TKuraDatabase* triggerDatabase, const std::vector<std::string>& tables)>;
using TEndTransactionTriggerEvent = std::function<void(
    TObject* sender, TKuraSession* triggerSession, TKuraDatabase* triggerDatabase)>;
// Called after each SQL statement.
using TSQLTriggerEvent =
    std::function<void(TObject* sender, TKuraSession* triggerSession,
                       TKuraDatabase* triggerDatabase, TSQLStatementType statementType,
                       const std::string& sql, double executionTime, int64_t rowsAffected)>;

// The trigger handlers; the engine's hooks are installed once with the instance and call them
// when assigned.
struct TKuraTriggerEvents {
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger,
      BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TStartTransactionTriggerEvent StartTransactionTrigger;
  TEndTransactionTriggerEvent CommitTrigger, RollbackTrigger;
  TSQLTriggerEvent SQLTrigger;
};

}  // namespace kura
