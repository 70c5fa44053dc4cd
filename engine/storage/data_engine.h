// TDataEngine: the one engine object of the process.
//
// It holds the engine-wide settings, the limits and lock layout worked out at start-up, the error
// context through which every engine failure is raised, the hooks installed by the component
// layer, the session list and the registries of open disk and memory files. Every part of the
// storage engine reaches it through DataEngine() (component_services.h).
//
// Thread-safety: the object is shared by every thread. Each list has its own lock, the error
// context has one, and table upgrade serialises on the format-settings lock. Settings and hooks are
// not locked: they are written only while the engine is inactive, before other threads use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/component_services.h"
#include "engine/storage/engine_object_list.h"
#include "engine/storage/engine_settings.h"
#include "engine/storage/engine_signature.h"
#include "engine/storage/lock_layout.h"

namespace kura {

class TDataSession;
class TPhysicalFile;
class TMemoryFile;
class TDataLocale;

// The role of the engine. Only the client role is built: tables are local or reached through a
// database server.
enum class TEngineType : uint8_t { etClient, etServer };

class TDataEngine final : public IEngineErrorSink {
 public:
  // Builds an inactive engine with the default settings and empty lists.
  TDataEngine();
  // Shuts the engine down (freeing sessions and open files) and stops being the library's error
  // sink.
  ~TDataEngine() override;

  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- Settings ----

  // REQUIRES for every change: the engine is inactive.
  TEngineSettings& Settings() { return settings_; }
  const TEngineSettings& Settings() const { return settings_; }

  const std::string& EngineSignature() const { return signature_; }
  const TSignatureDigest& EngineSignatureDigest() const { return signatureDigest_; }
  // Stores the signature text and its digest. REQUIRES: the engine is inactive.
  void SetEngineSignature(const std::string& signature);
  // True when digest is the engine's signature digest or that of the default signature.
  bool IsAcceptedSignature(const TSignatureDigest& digest) const;

  TEngineType EngineType() const { return TEngineType::etClient; }

  // ---- Lifecycle ----

  // Starts the engine: builds the locale list, stores lockFileName as the settings' LockFileName,
  // computes the limits and lock layout from LargeFileSupport, loads the custom functions through
  // the list provider and registers the engine as the library's error sink. May be called again
  // after Shutdown. On failure (the provider raised) the engine stays inactive.
  void Startup(const std::string& lockFileName);
  // Frees every session, the custom functions, every open disk file, every memory file and the
  // locales, in that order, and marks the engine inactive. Harmless on an inactive engine.
  void Shutdown();
  bool Active() const { return active_.load(); }

  // The limits and lock layout. Valid only while active; they follow the LargeFileSupport value
  // seen by the last Startup.
  const TLockLayout& LockLayout() const { return layout_; }

  // ---- Errors ----

  // Stores details as the error context, with the pending system and socket error captures (the
  // captures given in details count only when nothing is pending), resets both captures and raises
  // the EKuraEngineError of details.errorCode. Never returns. The context stays as the last error
  // until the next one.
  [[noreturn]] void RaiseError(const TErrorContext& details) override;
  // Raises code with the table name as the only context.
  [[noreturn]] void RaiseError(uint16_t code, const std::string& tableName = {});

  // The message of code filled from the current error context (see FormatErrorMessage).
  std::string BuildErrorMessage(uint16_t code) const;

  // Maps the calling thread's last system error, as the platform layer recorded it, to an engine
  // code (11010, 11012, 11013, 11014, 11016, 11023, 11025, else 11047), keeps it as the pending
  // capture for the next error and returns it. Call at once after the failing system call.
  int32_t CaptureOSError();
  // Keeps the socket error number of a failed socket call as the pending capture.
  void CaptureSocketError(int32_t socketError);

  // The steps of RaiseError, for callers that build an error in several steps. The lock is
  // re-entrant; SetErrorContext and ClearErrorContext take it themselves.
  void LockErrorContext() { errorLock_.lock(); }
  void UnlockErrorContext() { errorLock_.unlock(); }
  // Stores details as described for RaiseError and resets the pending captures.
  void SetErrorContext(const TErrorContext& details);
  // Empties every text and zeroes every number of the context.
  void ClearErrorContext();
  // A copy of the current error context.
  TErrorContext ErrorContext() const;

  // ---- Hooks installed by the component layer (nullptr removes one) ----

  void SetCustomFunctionListHook(ICustomFunctionListProvider* provider) {
    customFunctionListHook_ = provider;
  }
  void SetRecordTriggerHook(IRecordTriggerHook* hook) { recordTriggerHook_ = hook; }
  void SetRecordErrorHook(IRecordErrorHook* hook) { recordErrorHook_ = hook; }
  void SetTransactionTriggerHook(ITransactionTriggerHook* hook) { transactionTriggerHook_ = hook; }
  void SetSQLTriggerHook(ISQLTriggerHook* hook) { sqlTriggerHook_ = hook; }

  IRecordTriggerHook* RecordTriggerHook() const { return recordTriggerHook_; }
  IRecordErrorHook* RecordErrorHook() const { return recordErrorHook_; }
  ITransactionTriggerHook* TransactionTriggerHook() const { return transactionTriggerHook_; }
  ISQLTriggerHook* SQLTriggerHook() const { return sqlTriggerHook_; }

  // The custom-function definitions loaded at start-up (at most kMaxCustomFunctions).
  const std::vector<TCustomFunctionBlock>& CustomFunctions() const { return customFunctions_; }

  // ---- Lists ----

  TEngineObjectList<TDataSession>& Sessions() { return sessions_; }
  // Removes and frees session; a session not in the list is left alone (returns false).
  bool FreeSession(const TDataSession* session) { return sessions_.Free(session); }
  // Frees every session, from the last to the first.
  void FreeAllSessions() { sessions_.FreeAll(); }

  // The registries of open files, one object per file name per process.
  TEngineObjectList<TPhysicalFile>& DiskFiles() { return diskFiles_; }
  TEngineObjectList<TMemoryFile>& MemoryFiles() { return memoryFiles_; }

  // The engine's locales, rebuilt by every Startup.
  TEngineObjectList<TDataLocale>& Locales() { return locales_; }

  // Held while table upgrade switches the process-wide date, time and number formats.
  void LockFormatSettings() { formatSettingsLock_.lock(); }
  void UnlockFormatSettings() { formatSettingsLock_.unlock(); }

 private:
  // Fills locales_ afresh (defined with the locale support, data_engine_locales.cpp).
  void BuildLocaleList();
  void LoadCustomFunctions();

  std::atomic<bool> active_{false};
  std::recursive_mutex formatSettingsLock_;

  TEngineSettings settings_;
  std::string signature_;
  TSignatureDigest signatureDigest_{};
  TLockLayout layout_{};

  mutable std::recursive_mutex errorLock_;
  TErrorContext errorContext_;
  std::atomic<int32_t> pendingOSError_{0};
  std::atomic<int32_t> pendingSocketError_{0};

  ICustomFunctionListProvider* customFunctionListHook_ = nullptr;
  IRecordTriggerHook* recordTriggerHook_ = nullptr;
  IRecordErrorHook* recordErrorHook_ = nullptr;
  ITransactionTriggerHook* transactionTriggerHook_ = nullptr;
  ISQLTriggerHook* sqlTriggerHook_ = nullptr;
  std::vector<TCustomFunctionBlock> customFunctions_;

  // Declared last: freed first, while the rest of the engine still exists.
  TEngineObjectList<TDataLocale> locales_;
  TEngineObjectList<TMemoryFile> memoryFiles_;
  TEngineObjectList<TPhysicalFile> diskFiles_;
  TEngineObjectList<TDataSession> sessions_;
};

}  // namespace kura
