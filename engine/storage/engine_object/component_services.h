// What the storage engine relies on of the component layer above it: the process-wide engine
// object, the routine that turns the engine's error context into an exception, and the hooks that
// the component layer installs in the engine (custom-function list, record, transaction and SQL
// triggers).
//
// The component layer implements the hook interfaces and registers the engine object at start-up;
// no include points upward.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kura {

class TDataEngine;
class TDataSession;
class TDataDirectory;
class TDataCursor;

// Registers the process's engine object, owned by the component layer (nullptr removes it).
// Call before any other thread uses the engine.
void SetDataEngine(TDataEngine* engine);

// The process's engine object. REQUIRES: SetDataEngine has registered one (throws
// std::logic_error otherwise: a start-up fault, not an engine error).
TDataEngine& DataEngine();

// Raises the EKuraEngineError of code from engine's error context: the exception copies the
// context (all but the session id) and carries engine.BuildErrorMessage(code) as its message text,
// so what() is "Kura Engine Error # <code> <message>".
// REQUIRES: the caller holds engine's error-context lock (TDataEngine::RaiseError does).
[[noreturn]] void RaiseEngineError(const TDataEngine& engine, uint16_t code);

// ---- Custom functions ----

// One custom-function definition as the list provider writes it:
//   offset 0, 129 bytes: the name, a length byte then up to 128 characters;
//   129: result type; 130: result subtype; 131: parameter count (0..64);
//   132, 128 bytes: per parameter a (type, subtype) byte pair, unused pairs 0.
using TCustomFunctionBlock = std::array<uint8_t, 260>;

// The name of a definition: the characters after the length byte (a length above 128 counts as
// 128).
std::string CustomFunctionName(const TCustomFunctionBlock& block);

// The most custom-function definitions the engine takes.
inline constexpr size_t kMaxCustomFunctions = 1023;

// Provides the custom-function definitions when the engine starts.
class ICustomFunctionListProvider {
 public:
  virtual ~ICustomFunctionListProvider() = default;
  // Appends at most maxCount definitions to blocks (which arrives empty). May raise.
  virtual void ProvideCustomFunctions(std::vector<TCustomFunctionBlock>& blocks,
                                      size_t maxCount) = 0;
};

// Evaluates a custom function for the expression evaluator.
class ICustomFunctionHook {
 public:
  virtual ~ICustomFunctionHook() = default;
  // upperName is the function's name in upper case; descriptors[i] describes argument i + 1 (a
  // 768-byte field descriptor) for i < paramCount, of at most maxDescriptors; parameters is the
  // parameter record (per argument a has-value byte and the value). result arrives empty; the hook
  // sets it to the result bytes, or leaves it empty for no result (NULL). May raise.
  virtual void CallCustomFunction(const std::string& upperName, int paramCount,
                                  const uint8_t* const* descriptors, size_t maxDescriptors,
                                  const uint8_t* parameters, uint8_t resultType,
                                  uint8_t resultSubType,
                                  std::optional<std::vector<uint8_t>>& result) = 0;
};

// ---- Triggers ----

enum class TRecordTriggerKind : uint8_t {
  BeforeInsert = 0,
  AfterInsert = 1,
  BeforeUpdate = 2,
  AfterUpdate = 3,
  BeforeDelete = 4,
  AfterDelete = 5,
};

enum class TRecordErrorKind : uint8_t { Insert = 0, Update = 1, Delete = 3 };

// What a record error hook answers: raise the error again, end the operation silently, or run the
// whole operation again.
enum class TRecordErrorAction : uint8_t { Fail = 0, Abort = 1, Retry = 2 };

enum class TTransactionTriggerKind : uint8_t { Start = 0, Commit = 1, Rollback = 2 };

// Called around record inserts, updates and deletes. May raise; the error then ends the operation.
class IRecordTriggerHook {
 public:
  virtual ~IRecordTriggerHook() = default;
  // record is the record buffer in the table's layout (the hook may change it before an insert or
  // update); previousRecord the saved copy (nullptr when there is none); recordNumber the physical
  // record number, -1 when it has none yet.
  virtual void RecordTrigger(TRecordTriggerKind kind, TDataSession& session, uint8_t* record,
                             const uint8_t* previousRecord, int32_t recordNumber,
                             TDataCursor& cursor, TDataDirectory& database) = 0;
};

// Called when a record insert, update or delete fails; answers through action (starts at Fail).
class IRecordErrorHook {
 public:
  virtual ~IRecordErrorHook() = default;
  virtual void RecordError(TRecordErrorKind kind, TDataSession& session, TRecordErrorAction& action,
                           const std::exception& error, const uint8_t* record, int32_t recordNumber,
                           TDataCursor& cursor, TDataDirectory& database) = 0;
};

// Called on transaction start (with the tables of a restricted transaction, nullptr for all),
// commit and rollback.
class ITransactionTriggerHook {
 public:
  virtual ~ITransactionTriggerHook() = default;
  virtual void TransactionTrigger(TTransactionTriggerKind kind, TDataSession& session,
                                  const std::vector<std::string>* tableNames,
                                  TDataDirectory& database) = 0;
};

// Called after each SQL statement. statementKind is the SQL engine's statement type.
class ISQLTriggerHook {
 public:
  virtual ~ISQLTriggerHook() = default;
  virtual void SQLTrigger(TDataSession& session, TDataDirectory& database, int64_t rowsAffected,
                          double executionTime, const std::string& statementText,
                          uint8_t statementKind) = 0;
};

}  // namespace kura
