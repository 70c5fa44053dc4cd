// TDataEngine: the one engine object of the process.
//
// It holds the engine-wide settings, the limits and lock layout worked out at start-up, the error
// context through which every engine failure is raised, the hooks installed by the component
// layer, the session list, and the file services: the registries of open disk and memory files and
// the whole-buffer compression. Every part of the
// storage engine reaches it through DataEngine() (component_services.h).
//
// Thread-safety: the object is shared by every thread. Each list has its own lock, the error
// context has one, and table upgrade serialises on the format-settings lock. Settings and hooks are
// not locked: they are written only while the engine is inactive, before other threads use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/expression_services.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/strings.h"
#include "engine/storage/engine_object/component_services.h"
#include "engine/storage/engine_object/data_locale.h"
#include "engine/storage/engine_object/engine_cipher.h"
#include "engine/storage/engine_object/engine_object_list.h"
#include "engine/storage/engine_object/engine_settings.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/engine_object/lock_layout.h"
#include "engine/storage/engine_object/text_words.h"
#include "engine/storage/engine_object/trigger_calls.h"
#include "engine/storage/files/compressed_copy.h"
#include "engine/storage/files/file_services.h"

namespace kura {

class TDataSession;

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
  // the list provider and registers the engine as the library's error sink and as the expression
  // engine's source of custom functions. May be called again
  // after Shutdown. On failure (the provider raised) the engine stays inactive.
  void Startup(const std::string& lockFileName);
  // Frees every session, the custom functions, every open disk file, every memory file (both
  // registries are cleared) and the locales, in that order, and marks the engine inactive. Harmless
  // on an inactive engine.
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

  void SetCustomFunctionHook(ICustomFunctionHook* hook) { customFunctionHook_ = hook; }

  // The custom-function definitions loaded at start-up (at most kMaxCustomFunctions).
  const std::vector<TCustomFunctionBlock>& CustomFunctions() const { return customFunctions_; }
  // The first definition whose name equals name case-insensitively (SameTextCompare), nullptr when
  // none. The block lives until the next Startup or Shutdown.
  const TCustomFunctionBlock* FindCustomFunction(std::string_view name) const;
  // Clears result, then hands every argument unchanged to the custom-function hook; without a hook
  // result stays empty (no result). The hook's exceptions pass to the caller.
  void CallCustomFunction(std::optional<std::vector<uint8_t>>& result, const std::string& upperName,
                          int paramCount, const uint8_t* const* descriptors, size_t maxDescriptors,
                          const uint8_t* parameters, uint8_t resultType,
                          uint8_t resultSubType) const;

  // ---- Triggers ----
  //
  // Each call does nothing without its hook. With one, the session is marked as running a trigger
  // while the hook runs (RunAsTrigger, trigger_calls.h). The hook's exceptions pass to the caller.
  // Session is TDataSession; the calls are templates only so that this header needs no session
  // definition.

  template <typename Session>
  void CallRecordTrigger(TRecordTriggerKind kind, Session& session, uint8_t* record,
                         const uint8_t* previousRecord, int32_t recordNumber, TDataCursor& cursor,
                         TDataDirectory& database) const {
    if (recordTriggerHook_ == nullptr) return;
    RunAsTrigger(session, [&] {
      recordTriggerHook_->RecordTrigger(kind, session, record, previousRecord, recordNumber, cursor,
                                        database);
    });
  }
  template <typename Session>
  void CallRecordError(TRecordErrorKind kind, Session& session, TRecordErrorAction& action,
                       const std::exception& error, const uint8_t* record, int32_t recordNumber,
                       TDataCursor& cursor, TDataDirectory& database) const {
    if (recordErrorHook_ == nullptr) return;
    RunAsTrigger(session, [&] {
      recordErrorHook_->RecordError(kind, session, action, error, record, recordNumber, cursor,
                                    database);
    });
  }
  template <typename Session>
  void CallTransactionTrigger(TTransactionTriggerKind kind, Session& session,
                              const std::vector<std::string>* tableNames,
                              TDataDirectory& database) const {
    if (transactionTriggerHook_ == nullptr) return;
    RunAsTrigger(session, [&] {
      transactionTriggerHook_->TransactionTrigger(kind, session, tableNames, database);
    });
  }
  template <typename Session>
  void CallSQLTrigger(Session& session, TDataDirectory& database, int64_t rowsAffected,
                      double executionTime, const std::string& statementText,
                      uint8_t statementKind) const {
    if (sqlTriggerHook_ == nullptr) return;
    RunAsTrigger(session, [&] {
      sqlTriggerHook_->SQLTrigger(session, database, rowsAffected, executionTime, statementText,
                                  statementKind);
    });
  }

  // ---- Cipher (engine_cipher.h) ----

  // Installs the cipher hooks; an empty function restores that operation's default.
  void SetCryptoInitHook(TCryptoInitHook hook) { cipherHooks_.cryptoInit = std::move(hook); }
  void SetEncryptBlockHook(TCipherBlockHook hook) { cipherHooks_.encryptBlock = std::move(hook); }
  void SetDecryptBlockHook(TCipherBlockHook hook) { cipherHooks_.decryptBlock = std::move(hook); }
  void SetCryptoResetHook(TCryptoResetHook hook) { cipherHooks_.cryptoReset = std::move(hook); }

  // A new context keyed by keyLength bytes of key (callers pass the MD5 digest of a password): the
  // hook's, or the default Blowfish key schedule with a zero IV. REQUIRES: keyLength >= 1.
  std::unique_ptr<TCipherContext> CryptoInit(const uint8_t* key, size_t keyLength) const;
  // One 8-byte block in place, chained to the blocks before it since the last reset.
  // REQUIRES: without the matching hook, context was made by the default key setup (throws
  // std::logic_error otherwise).
  void EncryptBlock(TCipherContext& context, uint8_t* block) const;
  void DecryptBlock(TCipherContext& context, uint8_t* block) const;
  // Restarts the chain of context.
  void CryptoReset(TCipherContext& context) const;
  // Enciphers / deciphers the whole 8-byte blocks of buffer in place, in order, leaves a tail of
  // fewer than 8 bytes as it is, then resets the chain (also for a buffer shorter than 8 bytes and
  // when a block operation raises), so every buffer starts a fresh chain.
  void EncryptBuffer(TCipherContext& context, uint8_t* buffer, size_t length) const;
  void DecryptBuffer(TCipherContext& context, uint8_t* buffer, size_t length) const;
  // Deciphers count buffers of unitLength bytes each, laid end to end, each as DecryptBuffer does.
  void DecryptUnits(TCipherContext& context, uint8_t* buffer, size_t unitLength,
                    size_t count) const;
  // Deciphers of each of count units (unitLength bytes each, laid end to end, enciphered each on
  // its own) only the 8-byte blocks whose bit is set in blocks, into out (unit i's block b at
  // out + i * outStride + 8 * b), as BlowfishDecryptUnitBlocks does. False, nothing done, when the
  // cipher is not the built-in one: an installed cipher keeps its chain to itself, so its blocks
  // do not decipher alone.
  bool DecryptUnitBlocks(const TCipherContext& context, const uint8_t* units, size_t unitLength,
                         size_t count, uint64_t blocks, uint8_t* out, size_t outStride) const;

  // ---- Compression (engine_compression.h) ----

  // Installs the compress / decompress procedure; an empty function restores zlib.
  void SetCompressHook(TCompressProc proc) { files_.compression.SetCompressHook(std::move(proc)); }
  void SetDecompressHook(TDecompressProc proc) {
    files_.compression.SetDecompressHook(std::move(proc));
  }
  // inputLength bytes of input compressed at level (0..9); raises 15001 on any failure.
  std::vector<uint8_t> CompressBuffer(const uint8_t* input, uint32_t inputLength, int level) const {
    return files_.compression.CompressBuffer(input, inputLength, level);
  }
  // input decompressed into at most maxOutput bytes; raises 15002 on any failure, including
  // output that would pass maxOutput (zlib stops inflating there).
  std::vector<uint8_t> DecompressBuffer(const uint8_t* input, uint32_t inputLength,
                                        size_t maxOutput = kNoOutputLimit) const {
    return files_.compression.DecompressBuffer(input, inputLength, maxOutput);
  }

  // ---- File layer (file_registry.h, compressed_copy.h) ----
  //
  // Each operation works on the disk registry, or on the memory registry when inMemory, with the
  // contract of the TFileRegistry routine of the same name.

  // The registries and compression, for the engine files built on them.
  TFileServices& FileServices() { return files_; }
  TFileRegistry& FileRegistry(bool inMemory) { return files_.Registry(inMemory); }

  bool FindFile(const std::string& name, bool inMemory, size_t& index) {
    return FileRegistry(inMemory).FindFile(name, index);
  }
  bool FileExists(const std::string& name, bool inMemory) {
    return FileRegistry(inMemory).FileExists(name);
  }
  void GetFileList(bool inMemory, const std::string& mask, std::vector<std::string>& list,
                   bool withExtensions, bool withPaths) {
    FileRegistry(inMemory).GetFileList(mask, list, withExtensions, withPaths);
  }
  std::string MakeTempFileName(const std::string& folder, const std::string& extension,
                               bool inMemory) {
    return FileRegistry(inMemory).MakeTempFileName(folder, extension);
  }
  int32_t CreateRegisteredFile(const std::string& name, bool inMemory, bool hidden, bool temporary,
                               TBaseFile*& file) {
    return FileRegistry(inMemory).CreateRegisteredFile(name, hidden, temporary, file);
  }
  int32_t OpenRegisteredFile(const std::string& name, bool inMemory, bool hidden, bool temporary,
                             bool exclusive, bool& readOnly, bool& readOnlyAttribute,
                             TBaseFile*& file) {
    return FileRegistry(inMemory).OpenRegisteredFile(name, hidden, temporary, exclusive, readOnly,
                                                     readOnlyAttribute, file);
  }
  int32_t CloseRegisteredFile(TBaseFile* file, bool inMemory, int32_t handle) {
    return FileRegistry(inMemory).CloseRegisteredFile(file, handle);
  }
  int32_t RenameRegisteredFile(const std::string& name, bool inMemory, const std::string& newName) {
    return FileRegistry(inMemory).RenameRegisteredFile(name, newName);
  }
  int32_t DeleteRegisteredFile(const std::string& name, bool inMemory) {
    return FileRegistry(inMemory).DeleteRegisteredFile(name);
  }

  // The whole-file copies of compressed_copy.h, through this engine's registries and compression.
  int32_t CopyFileToFile(TBaseFile* source, int32_t sourceHandle, const TCopyProgress& progress,
                         int level, const std::string& destName, bool destInMemory) {
    return kura::CopyFileToFile(files_, source, sourceHandle, progress, level, destName,
                                destInMemory);
  }
  int32_t CopyFileFromFile(TBaseFile* destination, int32_t destinationHandle,
                           const TCopyProgress& progress, const std::string& sourceName,
                           bool sourceInMemory) {
    return kura::CopyFileFromFile(files_, destination, destinationHandle, progress, sourceName,
                                  sourceInMemory);
  }
  int32_t CopyFileIntoStream(TBaseFile* source, int32_t sourceHandle, const TCopyProgress& progress,
                             int level, TBaseFile* stream, int32_t streamHandle) {
    return kura::CopyFileIntoStream(files_, source, sourceHandle, progress, level, stream,
                                    streamHandle);
  }
  int32_t CopyFileOutOfStream(TBaseFile* destination, int32_t destinationHandle,
                              const TCopyProgress& progress, int64_t byteCount, TBaseFile* stream,
                              int32_t streamHandle) {
    return kura::CopyFileOutOfStream(files_, destination, destinationHandle, progress, byteCount,
                                     stream, streamHandle);
  }
  int32_t SkipFileInStream(TBaseFile* stream, int32_t streamHandle, int64_t byteCount) {
    return kura::SkipFileInStream(files_, stream, streamHandle, byteCount);
  }

  // ---- Full-text words (text_words.h) ----

  // An empty function restores the default (the text unchanged; every word kept).
  void SetTextIndexFilterHook(TTextIndexFilterHook hook) { textFilterHook_ = std::move(hook); }
  void SetTextIndexTokenFilterHook(TTextIndexTokenFilterHook hook) {
    textTokenFilterHook_ = std::move(hook);
  }

  // The text of a field as the filter hook rewrites it; text itself without a hook or when the
  // hook raises.
  std::string FilterText(const std::string& tableName, const std::string& fieldName,
                         std::string_view text) const;
  // Whether the token filter hook keeps word; true without a hook or when the hook raises.
  bool FilterWord(const std::string& tableName, const std::string& fieldName,
                  const std::string& word) const;
  // Clears words, then adds every word of text (all its bytes: a zero byte does not end it) that
  // FilterWord keeps. A word is a run of bytes not in spaces; of those, the bytes in includes are
  // kept (the first kMaxTextWordLength bytes, cut at a character boundary) and the others dropped
  // without ending the word. With wildcard, "*" counts as an include byte. words keeps one entry
  // per distinct word under its own order; its object holds, in counting mode, how often the word
  // occurred (at most kMaxTextWordCount), else the byte offset in text where its first occurrence
  // starts.
  void SplitWords(const std::string& tableName, const std::string& fieldName, bool wildcard,
                  bool counting, const TCharSet& includes, const TCharSet& spaces,
                  TLocaleStringList& words, std::string_view text) const;
  // Fills words with the 22 default stop words (after clearing it) and the two sets with the
  // defaults.
  static void GetTextIndexDefaults(TLocaleStringList& words, TCharSet& spaces, TCharSet& includes);

  // ---- Lists ----

  TEngineObjectList<TDataSession>& Sessions() { return sessions_; }
  // A new local session of this engine, stamped with its signature, appended to the session list
  // and owned by the engine until FreeSession or Shutdown.
  TDataSession& CreateSession();
  // Removes and frees session; a session not in the list is left alone (returns false).
  bool FreeSession(const TDataSession* session) { return sessions_.Free(session); }
  // Frees every session, from the last to the first.
  void FreeAllSessions() { sessions_.FreeAll(); }

  // The engine's locales, rebuilt after every Startup: "ANSI Standard" (id 0) first, then the
  // installed locales sorted by name (data_locale.h). The list is built on the first call of this
  // or of a lookup below after Startup: walking every installed locale touches megabytes of the
  // locale library's data, which a process that uses no locale never needs. Empty before Startup
  // and after Shutdown.
  TEngineObjectList<TDataLocale>& Locales();
  // True for id 0 and for an installed locale.
  static bool LocaleAvailable(uint32_t id);
  // True when an entry of the list has name (compared case-insensitively).
  bool LocaleNameExists(std::string_view name);
  // The id of the first entry named name (case-insensitively), 0 when none.
  uint32_t FindLocaleID(std::string_view name);
  // The collation table of the first entry with id, else that of entry 0 (byte order). The table
  // lives as long as the locale list, until the next Startup or Shutdown.
  const TCollationTable& GetCollationTable(uint32_t id);

  // Held while table upgrade switches the process-wide date, time and number formats.
  void LockFormatSettings() { formatSettingsLock_.lock(); }
  void UnlockFormatSettings() { formatSettingsLock_.unlock(); }

 private:
  // Fills locales_ afresh (defined with the locale support, data_engine_locales.cpp).
  void BuildLocaleList();
  // Builds the list when Startup asked for it and it is not built yet. REQUIRES: locales_.Lock().
  void ensureLocaleList();
  void LoadCustomFunctions();

  std::atomic<bool> active_{false};
  std::recursive_mutex formatSettingsLock_;
  // Answers the expression engine: made and registered with it by Startup, which is defined above
  // the cursor (engine_expression_services.cpp) so that this object needs neither adapter's type.
  std::unique_ptr<IExpressionEngineServices> expressionServices_;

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
  ICustomFunctionHook* customFunctionHook_ = nullptr;
  std::vector<TCustomFunctionBlock> customFunctions_;
  TCipherHooks cipherHooks_;
  TTextIndexFilterHook textFilterHook_;
  TTextIndexTokenFilterHook textTokenFilterHook_;

  // Declared last: freed first, while the rest of the engine still exists. Guarded, with the two
  // marks, by the list's own lock.
  TEngineObjectList<TDataLocale> locales_;
  bool localesWanted_ = false;  // set by Startup, cleared by Shutdown
  bool localesBuilt_ = false;
  TFileServices files_;
  TEngineObjectList<TDataSession> sessions_;
};

}  // namespace kura
