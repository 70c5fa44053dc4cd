// The engine components: TKuraEngineInstance, the one wrapper of the process's engine object, and
// TKuraEngine, the component whose properties and events all read and write that one instance.
//
// The instance owns the TDataEngine (registered with SetDataEngine), keeps the settings that the
// engine reads while it is stopped, starts and stops the engine, keeps the registry of session
// components with their automatic numbers, and turns the engine's hooks into events whose sender
// is the instance.
//
// Globals (kura_globals.cpp): Engine, EngineInstance and Session ("Default") are made at
// start-up in that order; at exit Engine is freed, which frees the instance, stops the engine and
// frees every session component still registered.
//
// Thread-safety: used from the thread that uses the components. Two locks: the engine-state lock
// (start, stop, the active test) and the registry lock (session list and numbers), always taken in
// that order. Event handlers and engine settings may be changed only while no other thread uses
// the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"
#include "platform/dataset/component.h"
#include "platform/dataset/variant.h"

namespace kura {

class TKuraSession;
struct TKuraTriggerEvents;
class TKuraParams;
class TKuraFunctions;
class TKuraEngineInstance;
class TKuraEngine;

// The version text the components report.
inline constexpr std::string_view kKuraEngineVersion = "4.39 Build 1";

// The engine's own events; the sender is always the TKuraEngineInstance.
using TCryptoInitEvent = std::function<void(TObject* sender, const uint8_t* key, size_t keyLength,
                                            TCipherContext& context)>;
using TEncryptBlockEvent =
    std::function<void(TObject* sender, TCipherContext& context, uint8_t* block)>;
using TDecryptBlockEvent = TEncryptBlockEvent;
using TCryptoResetEvent = std::function<void(TObject* sender, TCipherContext& context)>;
// Fill output and answer true, or answer false for a failure (the engine then raises its
// compression error).
using TCompressEvent = std::function<bool(TObject* sender, const uint8_t* input, uint32_t inBytes,
                                          int level, std::vector<uint8_t>& output)>;
using TDecompressEvent = std::function<bool(TObject* sender, const uint8_t* input, uint32_t inBytes,
                                            std::vector<uint8_t>& output)>;
using TTextIndexFilterEvent =
    std::function<void(TObject* sender, const std::string& tableName, const std::string& fieldName,
                       std::string& textToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TObject* sender, const std::string& tableName, const std::string& fieldName,
                       const std::string& textIndexToken, bool& include)>;

// Evaluates a custom function: params holds the arguments under their names; result starts Null.
// A result left Empty or Null, or one that does not convert to the declared result type, gives
// NULL.
using TCustomFunctionEvent = std::function<void(TObject* sender, const std::string& functionName,
                                                TKuraParams& params, Variant& result)>;

// The settings of an engine started as a database server. This engine has only the client role:
// they are stored and have no other effect.
struct TServerSettings {
  std::string ServerName = "KuraServer";
  std::string ServerDescription = "Kura Database Server";
  std::string ServerMainAddress;
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress;
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword = "pinecrowdle";
  std::string ServerConfigFileName = "kurasrv.scf";
  std::string ServerConfigPassword = "kuracfg";
  bool operator==(const TServerSettings&) const = default;
};

class TKuraEngineInstance : public TObject,
                            private ICustomFunctionListProvider,
                            private ICustomFunctionHook,
                            private IRecordTriggerHook,
                            private IRecordErrorHook,
                            private ITransactionTriggerHook,
                            private ISQLTriggerHook {
 public:
  // Builds the engine object (registered as the process's engine), registers the BCD codec of the
  // dataset framework and leaves the engine stopped with the default settings.
  TKuraEngineInstance();
  // Stops the engine, frees every registered session component (the last first) and the engine
  // object.
  ~TKuraEngineInstance() override;
  TKuraEngineInstance(const TKuraEngineInstance&) = delete;
  TKuraEngineInstance& operator=(const TKuraEngineInstance&) = delete;

  TDataEngine& Engine() { return *engine_; }
  TKuraFunctions& Functions() { return *functions_; }

  // Starts or stops the engine; nothing when it already is so. Starting calls OnStartup, then
  // TDataEngine::Startup with the LockFileName setting (its errors propagate, the engine stays
  // stopped). Stopping deactivates the sessions (DeactivateSessions), shuts the engine down (which
  // frees the engine sessions still open), then calls OnShutdown.
  void SetActive(bool value);
  bool GetActive() const;

  // ---- Session registry ----

  // Called by every session component at creation and destruction.
  void AddSession(TKuraSession* session);
  void RemoveSession(TKuraSession* session);
  // The registered session component named name (ignoring case); an empty name gives the
  // default session. nullptr when none.
  TKuraSession* FindSession(std::string_view name) const;
  // The same; none raises "Session name '%s' is not valid".
  TKuraSession* GetSession(std::string_view name) const;
  // The lowest number from 0 not in use, now marked in use.
  int AllocSessionNumber();
  // Clears number; a negative number is ignored.
  void FreeSessionNumber(int number);
  // The registered session components in creation order.
  std::vector<TKuraSession*> Sessions() const;

  // Deactivates, from the last to the first, every registered session component that owns its
  // engine session (wrappers of an engine session are skipped).
  void DeactivateSessions();
  // Frees every registered session component, the last first.
  void FreeSessions();

  // The component that owns engine session session, or nullptr.
  TKuraSession* FindSessionComponent(const TDataSession* session) const;

 private:
  friend class TKuraEngine;

  // The definitions of Functions, for the engine's start.
  void ProvideCustomFunctions(std::vector<TCustomFunctionBlock>& blocks, size_t maxCount) override;
  // Runs OnCustomFunction and builds its result in the declared type's native form.
  void CallCustomFunction(const std::string& upperName, int paramCount,
                          const uint8_t* const* descriptors, size_t maxDescriptors,
                          const uint8_t* parameters, uint8_t resultType, uint8_t resultSubType,
                          std::optional<std::vector<uint8_t>>& result) override;

  // The trigger hooks (kura_engine_triggers.cpp): each calls its handler with the components of
  // the engine session and database.
  void RecordTrigger(TRecordTriggerKind kind, TDataSession& session, uint8_t* record,
                     const uint8_t* previousRecord, int32_t recordNumber, TDataCursor& cursor,
                     TDataDirectory& database) override;
  void RecordError(TRecordErrorKind kind, TDataSession& session, TRecordErrorAction& action,
                   const std::exception& error, const uint8_t* record, int32_t recordNumber,
                   TDataCursor& cursor, TDataDirectory& database) override;
  void TransactionTrigger(TTransactionTriggerKind kind, TDataSession& session,
                          const std::vector<std::string>* tableNames,
                          TDataDirectory& database) override;
  void SQLTrigger(TDataSession& session, TDataDirectory& database, int64_t rowsAffected,
                  double executionTime, const std::string& statementText,
                  uint8_t statementKind) override;
  // Installs the four trigger hooks in the engine.
  void installTriggerHooks();

  std::unique_ptr<TDataEngine> engine_;
  std::unique_ptr<TKuraFunctions> functions_;
  mutable std::recursive_mutex stateLock_;
  mutable std::recursive_mutex registryLock_;
  std::vector<TKuraSession*> sessions_;
  std::vector<bool> sessionNumbers_;

  TEngineType engineType_ = TEngineType::etClient;
  bool filterRecordCounts_ = true;
  TServerSettings serverSettings_;

  TNotifyEvent onStartup_, onShutdown_;
  TCryptoInitEvent onCryptoInit_;
  TEncryptBlockEvent onEncryptBlock_;
  TDecryptBlockEvent onDecryptBlock_;
  TCryptoResetEvent onCryptoReset_;
  TCompressEvent onCompress_;
  TDecompressEvent onDecompress_;
  TTextIndexFilterEvent onTextIndexFilter_;
  TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
  TCustomFunctionEvent onCustomFunction_;
  std::unique_ptr<TKuraTriggerEvents> triggerEvents_;
};

// The native form of value as an engine value of type and subtype: texts zero-terminated (cut to
// the bytes the type holds at a character's start), a memo with a terminating zero, other BLOBs
// as their bytes, a BCD with CustomFunctionBcdScale places, numbers, dates and times in their
// storage form. Nothing for Empty, Null or a value that does not convert.
std::optional<std::vector<uint8_t>> CustomResultValue(const Variant& value, TEngineDataType type,
                                                      TEngineSubType subType);

// The engine component. Every property and event reads and writes the one TKuraEngineInstance,
// which the first engine component makes and the last one frees.
//
// A setter marked "needs stopped engine" raises the framework's database error "Cannot perform
// this operation when the engine is active" when the engine runs and the value, after its clamp
// or normalisation, differs from the stored one; the stored value then stays.
class TKuraEngine : public TComponent {
 public:
  explicit TKuraEngine(TComponent* owner);
  ~TKuraEngine() override;

  TKuraEngineInstance& Instance() const { return *instance_; }

  bool Active() const { return instance_->GetActive(); }
  void SetActive(bool value) { instance_->SetActive(value); }

  // Always kKuraEngineVersion; writes are ignored.
  std::string EngineVersion() const { return std::string(kKuraEngineVersion); }
  void SetEngineVersion(const std::string&) {}

  // Needs stopped engine. Only etClient is built: etServer raises a database error.
  TEngineType EngineType() const { return instance_->engineType_; }
  void SetEngineType(TEngineType value);
  // Needs stopped engine.
  const std::string& EngineSignature() const { return engine().EngineSignature(); }
  void SetEngineSignature(const std::string& value);

  bool LargeFileSupport() const { return settings().LargeFileSupport; }
  void SetLargeFileSupport(bool value);
  // Stored without a check; read by the datasets.
  bool FilterRecordCounts() const { return instance_->filterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { instance_->filterRecordCounts_ = value; }
  const std::string& LockFileName() const { return settings().LockFileName; }
  void SetLockFileName(const std::string& value);

  // Needs stopped engine; values below the minimum become the minimum: data size 8192, data count
  // 16, index size 32768, index count 8, BLOB size 8192, BLOB count 32.
  uint32_t MaxTableDataBufferSize() const { return settings().MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(int32_t value);
  uint32_t MaxTableDataBufferCount() const { return settings().MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(int32_t value);
  uint32_t MaxTableIndexBufferSize() const { return settings().MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(int32_t value);
  uint32_t MaxTableIndexBufferCount() const { return settings().MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(int32_t value);
  uint32_t MaxTableBlobBufferSize() const { return settings().MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(int32_t value);
  uint32_t MaxTableBlobBufferCount() const { return settings().MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(int32_t value);

  // The twelve extensions. Needs stopped engine; a value whose first character is not "." gets
  // "." put in front.
  enum TExtension : uint8_t {
    exData,
    exIndex,
    exBlob,
    exDataBackup,
    exIndexBackup,
    exBlobBackup,
    exDataUpgrade,
    exIndexUpgrade,
    exBlobUpgrade,
    exDataTemp,
    exIndexTemp,
    exBlobTemp,
  };
  const std::string& Extension(TExtension which) const;
  void SetExtension(TExtension which, const std::string& value);

  bool CreateTempTablesInDatabase() const { return settings().CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value);
  // Needs stopped engine; a value above 100 is not stored.
  uint8_t TableFilterIndexThreshhold() const { return settings().TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(uint8_t value);

  // Needs stopped engine.
  uint16_t TableReadLockWaitTime() const { return settings().TableReadLockWaitTime; }
  void SetTableReadLockWaitTime(uint16_t value);
  uint16_t TableWriteLockWaitTime() const { return settings().TableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(uint16_t value);
  uint16_t TableTransLockWaitTime() const { return settings().TableTransLockWaitTime; }
  void SetTableTransLockWaitTime(uint16_t value);
  uint16_t TableReadLockRetryCount() const { return settings().TableReadLockRetryCount; }
  void SetTableReadLockRetryCount(uint16_t value);
  uint16_t TableWriteLockRetryCount() const { return settings().TableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(uint16_t value);
  uint16_t TableTransLockRetryCount() const { return settings().TableTransLockRetryCount; }
  void SetTableTransLockRetryCount(uint16_t value);
  // Needs stopped engine; 0 is ignored.
  uint16_t TableMaxReadLockCount() const { return settings().TableMaxReadLockCount; }
  void SetTableMaxReadLockCount(uint16_t value);

  // Needs stopped engine; stored only.
  const TServerSettings& ServerSettings() const { return instance_->serverSettings_; }
  void SetServerSettings(const TServerSettings& value);

  // ---- Events. Assigning a handler installs the engine's hook; clearing it restores the engine's
  // own behaviour (Blowfish, zlib, text unchanged, every word kept). ----
  void SetOnStartup(TNotifyEvent handler) { instance_->onStartup_ = std::move(handler); }
  void SetOnShutdown(TNotifyEvent handler) { instance_->onShutdown_ = std::move(handler); }
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TEncryptBlockEvent handler);
  void SetOnDecryptBlock(TDecryptBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
  void SetOnCustomFunction(TCustomFunctionEvent handler);

  // The record, record-error, transaction and SQL trigger handlers (kura_triggers.h).
  TKuraTriggerEvents& TriggerEvents() const { return *instance_->triggerEvents_; }

  // The custom function definitions the engine loads when it starts.
  TKuraFunctions& Functions() const { return *instance_->functions_; }
  // Copies functions. Needs stopped engine.
  void SetFunctions(const TKuraFunctions& functions);

  // ---- The registry of the instance, unchanged ----
  void AddSession(TKuraSession* session) { instance_->AddSession(session); }
  void RemoveSession(TKuraSession* session) { instance_->RemoveSession(session); }
  TKuraSession* FindSession(std::string_view name) const { return instance_->FindSession(name); }
  TKuraSession* GetSession(std::string_view name) const { return instance_->GetSession(name); }
  int AllocSessionNumber() { return instance_->AllocSessionNumber(); }
  void FreeSessionNumber(int number) { instance_->FreeSessionNumber(number); }

 private:
  TDataEngine& engine() const { return instance_->Engine(); }
  TEngineSettings& settings() const { return engine().Settings(); }
  // Raises when the engine runs and value differs from field; else stores it.
  template <typename T>
  void setStopped(T& field, const T& value);
  void checkStopped() const;

  TKuraEngineInstance* instance_;
};

// ---- Globals ----

// The engine component made at start-up; freed at exit.
extern TKuraEngine* Engine;
// The one engine instance (nullptr while no engine component exists).
extern TKuraEngineInstance* EngineInstance;
// The session component named "Default".
TKuraSession* Session();
TKuraSession* DefaultSession();

}  // namespace kura
