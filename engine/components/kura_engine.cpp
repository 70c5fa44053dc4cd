/*
 * Runs one shared engine behind any number of engine components. The first TKuraEngine creates the
 * TKuraEngineInstance and the last one destroys it; the instance owns the TDataEngine, the
 * function list and the trigger events, and keeps the registry of sessions. Component setters
 * write into this shared state, so a change through one component shows in the others, and most
 * settings can change only while the engine is stopped. Event setters store the handler in the
 * instance and install an engine hook that forwards to it. stateLock_ covers starting and
 * stopping, registryLock_ the session list and session numbers.
 */
#include "engine/components/kura_engine.h"

#include <algorithm>

#include "engine/components/kura_functions.h"
#include "engine/components/kura_session.h"
#include "engine/components/kura_triggers.h"
#include "engine/library/bcd.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr std::string_view kEngineActive =
    "Cannot perform this operation when the engine is active";

// The dataset framework reads and writes BCD fields through these.
TCurrency bcdToCurrency(const uint8_t* bcd) { return BcdToCurrency(bcd); }
void currencyToBcd(TCurrency value, uint8_t* bcd) { CurrencyToBcd(4, bcd, value); }

// "dat" becomes ".dat", ".dat" stays as it is, and an empty text becomes ".".
std::string withLeadingPoint(const std::string& extension) {
  if (!extension.empty() && extension[0] == '.') return extension;
  return "." + extension;
}

// The number of engine components in existence.
int engineComponentCount = 0;

}  // namespace

// ---- TKuraEngineInstance ----

TKuraEngineInstance::TKuraEngineInstance()
    : engine_(std::make_unique<TDataEngine>()),
      functions_(std::make_unique<TKuraFunctions>()),
      triggerEvents_(std::make_unique<TKuraTriggerEvents>()) {
  // Publishes the engine globally before the hooks are installed. The engine keeps a pointer to
  // this instance for its custom functions, so the instance has to outlive it.
  SetDataEngine(engine_.get());
  engine_->SetCustomFunctionListHook(this);
  installTriggerHooks();
  RegisterBcdCodec(TBcdCodec{&bcdToCurrency, &currencyToBcd});
}

TKuraEngineInstance::~TKuraEngineInstance() {
  // Stopping comes first because it needs both the engine and the registered sessions. The
  // sessions are then freed while the engine still exists. Resetting engine_ here, in the body,
  // also destroys it before functions_ and triggerEvents_, which go with the members afterwards.
  SetActive(false);
  FreeSessions();
  engine_.reset();
  SetDataEngine(nullptr);
}

void TKuraEngineInstance::SetActive(bool value) {
  // Held for the whole start or stop, including the two handlers. A handler must not wait for
  // another thread that calls SetActive or GetActive, as neither would then continue.
  std::lock_guard stateGuard(stateLock_);
  if (value == engine_->Active()) return;
  if (value) {
    // Both handlers run while the engine is inactive: this one before Startup, onShutdown_ after
    // Shutdown. Asking for the state the engine is already in runs neither.
    if (onStartup_) onStartup_(this);
    engine_->Startup(engine_->Settings().LockFileName);
  } else {
    // Sessions are closed while the engine is still up, since their deactivation may need it.
    DeactivateSessions();
    engine_->Shutdown();
    if (onShutdown_) onShutdown_(this);
  }
}

bool TKuraEngineInstance::GetActive() const {
  std::lock_guard stateGuard(stateLock_);
  return engine_->Active();
}

void TKuraEngineInstance::AddSession(TKuraSession* session) {
  std::lock_guard guard(registryLock_);
  sessions_.push_back(session);
}

void TKuraEngineInstance::RemoveSession(TKuraSession* session) {
  std::lock_guard guard(registryLock_);
  // Removing a session that is not registered changes nothing, so a repeated call does no harm.
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TKuraSession* TKuraEngineInstance::FindSession(std::string_view name) const {
  // An empty name means the default session, so callers can pass an unset SessionName straight
  // through. The default session is still looked up here, not created: nullptr comes back when it
  // is not registered.
  if (name.empty()) name = kDefaultSessionName;
  std::lock_guard guard(registryLock_);
  for (TKuraSession* session : sessions_) {
    if (SameTextCompare(session->SessionName(), name) == 0) return session;
  }
  return nullptr;
}

// For callers that cannot go on without a session: it raises where FindSession answers nullptr.
TKuraSession* TKuraEngineInstance::GetSession(std::string_view name) const {
  TKuraSession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt("Session name '%s' is not valid", {name});
  return session;
}

int TKuraEngineInstance::AllocSessionNumber() {
  std::lock_guard guard(registryLock_);
  // Hands out the lowest free number. With 0 and 2 in use and 1 given back, the next call answers
  // 1; with 0 to 2 all in use, the list grows and the answer is 3.
  auto free = std::find(sessionNumbers_.begin(), sessionNumbers_.end(), false);
  // Worked out before push_back, which can invalidate the iterator.
  const int number = static_cast<int>(free - sessionNumbers_.begin());
  if (free == sessionNumbers_.end()) {
    sessionNumbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TKuraEngineInstance::FreeSessionNumber(int number) {
  std::lock_guard guard(registryLock_);
  // Numbers that were never handed out are ignored. The list does not shrink; a freed slot waits
  // for reuse.
  if (number < 0 || static_cast<size_t>(number) >= sessionNumbers_.size()) return;
  sessionNumbers_[number] = false;
}

std::vector<TKuraSession*> TKuraEngineInstance::Sessions() const {
  std::lock_guard guard(registryLock_);
  // Returns a copy, so the caller can walk it without the lock. The pointers in it are not owned,
  // and a session freed later leaves its entry dangling.
  return sessions_;
}

void TKuraEngineInstance::DeactivateSessions() {
  std::lock_guard guard(registryLock_);
  // A copy: deactivation runs the sessions' handlers, which may make or free components.
  const std::vector<TKuraSession*> sessions = sessions_;
  // Goes from the newest session to the oldest. Each is looked up in the live list before it is
  // touched, because a handler of an earlier one may have freed it. Attached sessions are left as
  // they are.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    if (std::find(sessions_.begin(), sessions_.end(), *it) == sessions_.end()) continue;
    if (!(*it)->Attached()) (*it)->SetActive(false);
  }
}

void TKuraEngineInstance::FreeSessions() {
  std::unique_lock guard(registryLock_);
  // Reads the last entry afresh in each round, since freeing one session may remove or add others.
  while (!sessions_.empty()) {
    TKuraSession* session = sessions_.back();
    // The lock is released while the session is freed, as its destruction calls back into the
    // registry through RemoveSession.
    guard.unlock();
    FreeComponent(session);  // unregisters itself
    guard.lock();
    // A session whose destructor did not unregister it must not be freed again.
    if (!sessions_.empty() && sessions_.back() == session) sessions_.pop_back();
  }
}

// Maps an engine session back to its component by pointer identity, for code that knows only the
// engine side.
TKuraSession* TKuraEngineInstance::FindSessionComponent(const TDataSession* session) const {
  std::lock_guard guard(registryLock_);
  for (TKuraSession* component : sessions_) {
    if (component->EngineSession() == session) return component;
  }
  return nullptr;
}

// ---- TKuraEngine ----

TKuraEngine::TKuraEngine(TComponent* owner) : TComponent(owner) {
  if (EngineInstance == nullptr) EngineInstance = new TKuraEngineInstance();
  instance_ = EngineInstance;
  ++engineComponentCount;
}

TKuraEngine::~TKuraEngine() {
  BeforeDestruction();
  // While other engine components remain, the shared instance stays with its settings and
  // sessions, and only the global Engine pointer is cleared if it names this component.
  if (--engineComponentCount == 0) {
    // Cleared first: session components freed with the instance must not reach it through the
    // global.
    TKuraEngineInstance* instance = EngineInstance;
    delete instance;
    EngineInstance = nullptr;
    if (Engine == this) Engine = nullptr;
  } else if (Engine == this) {
    Engine = nullptr;
  }
}

// Unlike the settings below, this is not refused while the engine is active.
void TKuraEngine::SetFunctions(const TKuraFunctions& functions) {
  instance_->functions_->Assign(functions);
}

void TKuraEngine::checkStopped() const {
  if (instance_->GetActive()) DatabaseError(std::string(kEngineActive));
}

// The common path of the settings setters. An equal value returns before the check, so assigning
// the current value is accepted even on an active engine. Both arguments deduce T, so the value
// must have exactly the field's type.
template <typename T>
void TKuraEngine::setStopped(T& field, const T& value) {
  if (field == value) return;
  checkStopped();
  field = value;
}

void TKuraEngine::SetEngineType(TEngineType value) {
  // Refused in every state, so this test comes before the comparison and the active check.
  if (value == TEngineType::etServer) DatabaseError("This engine cannot run as a database server");
  setStopped(instance_->engineType_, value);
}

void TKuraEngine::SetEngineSignature(const std::string& value) {
  // Repeats the steps of setStopped by hand, because the signature is reached through the engine's
  // own getter and setter and not as a field.
  if (value == engine().EngineSignature()) return;
  checkStopped();
  engine().SetEngineSignature(value);
}

void TKuraEngine::SetLargeFileSupport(bool value) {
  setStopped(settings().LargeFileSupport, value);
}

void TKuraEngine::SetLockFileName(const std::string& value) {
  // The name is handed to Startup, so a new one counts from the next activation.
  setStopped(settings().LockFileName, value);
}

namespace {
// Compares in 64 bits so that negative values stay negative: with a minimum of 8192, -1 gives 8192
// and 10000 stays 10000. Compared as unsigned, -1 would become 4294967295 and pass as a huge size.
uint32_t atLeast(int32_t value, uint32_t minimum) {
  return value < static_cast<int64_t>(minimum) ? minimum : static_cast<uint32_t>(value);
}
}  // namespace

void TKuraEngine::SetMaxTableDataBufferSize(int32_t value) {
  // The value is raised to the minimum before it is compared with the stored one. Asking for 100
  // when 8192 is already set therefore changes nothing and is accepted on an active engine. The
  // other buffer setters work alike with their own minimums.
  setStopped(settings().MaxTableDataBufferSize, atLeast(value, 8192));
}
void TKuraEngine::SetMaxTableDataBufferCount(int32_t value) {
  setStopped(settings().MaxTableDataBufferCount, atLeast(value, 16));
}
void TKuraEngine::SetMaxTableIndexBufferSize(int32_t value) {
  setStopped(settings().MaxTableIndexBufferSize, atLeast(value, 32768));
}
void TKuraEngine::SetMaxTableIndexBufferCount(int32_t value) {
  setStopped(settings().MaxTableIndexBufferCount, atLeast(value, 8));
}
void TKuraEngine::SetMaxTableBlobBufferSize(int32_t value) {
  setStopped(settings().MaxTableBlobBufferSize, atLeast(value, 8192));
}
void TKuraEngine::SetMaxTableBlobBufferCount(int32_t value) {
  setStopped(settings().MaxTableBlobBufferCount, atLeast(value, 32));
}

namespace {
// The single mapping from TExtension to a settings field. It returns a reference so that the
// getter and the setter share it; a new extension kind needs a case here.
std::string& extensionField(TEngineSettings& settings, TKuraEngine::TExtension which) {
  switch (which) {
    case TKuraEngine::exData:
      return settings.TableDataExtension;
    case TKuraEngine::exIndex:
      return settings.TableIndexExtension;
    case TKuraEngine::exBlob:
      return settings.TableBlobExtension;
    case TKuraEngine::exDataBackup:
      return settings.TableDataBackupExtension;
    case TKuraEngine::exIndexBackup:
      return settings.TableIndexBackupExtension;
    case TKuraEngine::exBlobBackup:
      return settings.TableBlobBackupExtension;
    case TKuraEngine::exDataUpgrade:
      return settings.TableDataUpgradeExtension;
    case TKuraEngine::exIndexUpgrade:
      return settings.TableIndexUpgradeExtension;
    case TKuraEngine::exBlobUpgrade:
      return settings.TableBlobUpgradeExtension;
    case TKuraEngine::exDataTemp:
      return settings.TableDataTempExtension;
    case TKuraEngine::exIndexTemp:
      return settings.TableIndexTempExtension;
    case TKuraEngine::exBlobTemp:
      return settings.TableBlobTempExtension;
  }
  // Reached only for a value outside the listed cases, which is then treated as the data
  // extension.
  return settings.TableDataExtension;
}
}  // namespace

const std::string& TKuraEngine::Extension(TExtension which) const {
  return extensionField(settings(), which);
}

void TKuraEngine::SetExtension(TExtension which, const std::string& value) {
  // The point is added before the comparison, so "dat" counts as equal to a stored ".dat" and does
  // not need a stopped engine.
  setStopped(extensionField(settings(), which), withLeadingPoint(value));
}

void TKuraEngine::SetCreateTempTablesInDatabase(bool value) {
  setStopped(settings().CreateTempTablesInDatabase, value);
}

void TKuraEngine::SetTableFilterIndexThreshhold(uint8_t value) {
  // A value above 100 is replaced by the current one. It is thus ignored without an error, even on
  // an active engine, because setStopped then sees no change.
  if (value > 100) value = settings().TableFilterIndexThreshhold;
  setStopped(settings().TableFilterIndexThreshhold, value);
}

void TKuraEngine::SetTableReadLockWaitTime(uint16_t value) {
  setStopped(settings().TableReadLockWaitTime, value);
}
void TKuraEngine::SetTableWriteLockWaitTime(uint16_t value) {
  setStopped(settings().TableWriteLockWaitTime, value);
}
void TKuraEngine::SetTableTransLockWaitTime(uint16_t value) {
  setStopped(settings().TableTransLockWaitTime, value);
}
void TKuraEngine::SetTableReadLockRetryCount(uint16_t value) {
  setStopped(settings().TableReadLockRetryCount, value);
}
void TKuraEngine::SetTableWriteLockRetryCount(uint16_t value) {
  setStopped(settings().TableWriteLockRetryCount, value);
}
void TKuraEngine::SetTableTransLockRetryCount(uint16_t value) {
  setStopped(settings().TableTransLockRetryCount, value);
}
void TKuraEngine::SetTableMaxReadLockCount(uint16_t value) {
  // Zero is ignored in the same way: the current count stays.
  if (value == 0) value = settings().TableMaxReadLockCount;
  setStopped(settings().TableMaxReadLockCount, value);
}

void TKuraEngine::SetServerSettings(const TServerSettings& value) {
  // Stored in the instance and not among the engine settings. The comparison in setStopped needs
  // TServerSettings to have an equality operator.
  setStopped(instance_->serverSettings_, value);
}

// ---- Events ----

void TKuraEngine::SetOnCryptoInit(TCryptoInitEvent handler) {
  // The hook captures the instance and not this component, which may be freed while others keep
  // the engine running. The handler also receives the instance as its sender. The other event
  // setters follow the same pattern.
  TKuraEngineInstance* instance = instance_;
  instance->onCryptoInit_ = std::move(handler);
  // An empty handler removes the hook, so the engine never forwards to a handler that is not
  // there. Events are not tied to a stopped engine.
  if (!instance->onCryptoInit_) return engine().SetCryptoInitHook({});
  engine().SetCryptoInitHook(
      [instance](const uint8_t* key, size_t length, TCipherContext& context) {
        instance->onCryptoInit_(instance, key, length, context);
      });
}

void TKuraEngine::SetOnEncryptBlock(TEncryptBlockEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onEncryptBlock_ = std::move(handler);
  if (!instance->onEncryptBlock_) return engine().SetEncryptBlockHook({});
  engine().SetEncryptBlockHook([instance](TCipherContext& context, uint8_t* block) {
    instance->onEncryptBlock_(instance, context, block);
  });
}

void TKuraEngine::SetOnDecryptBlock(TDecryptBlockEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onDecryptBlock_ = std::move(handler);
  if (!instance->onDecryptBlock_) return engine().SetDecryptBlockHook({});
  engine().SetDecryptBlockHook([instance](TCipherContext& context, uint8_t* block) {
    instance->onDecryptBlock_(instance, context, block);
  });
}

void TKuraEngine::SetOnCryptoReset(TCryptoResetEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onCryptoReset_ = std::move(handler);
  if (!instance->onCryptoReset_) return engine().SetCryptoResetHook({});
  engine().SetCryptoResetHook(
      [instance](TCipherContext& context) { instance->onCryptoReset_(instance, context); });
}

void TKuraEngine::SetOnCompress(TCompressEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onCompress_ = std::move(handler);
  if (!instance->onCompress_) return engine().SetCompressHook({});
  engine().SetCompressHook(
      [instance](const uint8_t* input, uint32_t length, int level, std::vector<uint8_t>& output) {
        // The handler's result goes back to the engine unchanged, so a compress handler has to
        // report its outcome as the engine's hook expects.
        return instance->onCompress_(instance, input, length, level, output);
      });
}

void TKuraEngine::SetOnDecompress(TDecompressEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onDecompress_ = std::move(handler);
  if (!instance->onDecompress_) return engine().SetDecompressHook({});
  engine().SetDecompressHook(
      [instance](const uint8_t* input, uint32_t length, std::vector<uint8_t>& output) {
        return instance->onDecompress_(instance, input, length, output);
      });
}

void TKuraEngine::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onTextIndexFilter_ = std::move(handler);
  if (!instance->onTextIndexFilter_) return engine().SetTextIndexFilterHook({});
  engine().SetTextIndexFilterHook(
      [instance](const std::string& table, const std::string& field, std::string& text) {
        // The text is passed by reference, so the handler's edits reach the engine directly.
        instance->onTextIndexFilter_(instance, table, field, text);
      });
}

void TKuraEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onTextIndexTokenFilter_ = std::move(handler);
  if (!instance->onTextIndexTokenFilter_) return engine().SetTextIndexTokenFilterHook({});
  engine().SetTextIndexTokenFilterHook(
      [instance](const std::string& table, const std::string& field, const std::string& word) {
        // Starts as true, so a handler that does not touch it lets the word through; only setting
        // it to false leaves the word out.
        bool include = true;
        instance->onTextIndexTokenFilter_(instance, table, field, word, include);
        return include;
      });
}

}  // namespace kura
