/*
 * Keeps a session's settings, name and databases in a component and drives an engine session from
 * them. Settings live in the component's own fields, so they can be made before activation;
 * activate copies them into a new engine session, installs the hooks that lead to the component's
 * events and, for a remote session, connects and logs in. Deactivation runs the other way:
 * databases first, then the hooks and the engine session. OpenDatabase and releaseDatabase count
 * the uses of each database to decide when it closes. A session can also be attached to an engine
 * session it does not own, which it then leaves alive.
 */
#include "engine/components/kura_session.h"

#include <algorithm>
#include <exception>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/dataset/string_list.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/os_identity.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr std::string_view kActiveSession = "Cannot perform this operation on an active session";
constexpr std::string_view kInactiveSession =
    "Cannot perform this operation on an inactive session";

// Throws instead of returning null, so callers use the result unchecked. Destroying tests the
// global pointer itself, because it must also work once the engine component is gone.
TKuraEngine& engineComponent() {
  if (Engine == nullptr) throw std::logic_error("the engine component does not exist");
  return *Engine;
}

// Whether owner holds a session component with an automatic name other than except.
bool ownerHoldsAutoSession(const TComponent* owner, const TKuraSession* except) {
  if (owner == nullptr) return false;
  for (size_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKuraSession*>(owner->Components(i));
    if (session != nullptr && session != except && session->AutoSessionName()) return true;
  }
  return false;
}

}  // namespace

TKuraSession::TKuraSession(TComponent* owner) : TComponent(owner) {
  // Checked before AddSession, so a refused session is never registered with the engine component.
  if (ownerHoldsAutoSession(owner, this)) {
    // The base destructor takes the half-made component out of its owner again.
    DatabaseError("This auto-session already exists");
  }
  privateDir_ = GetTempDir();
  engineComponent().AddSession(this);
}

// Called here, while the object is still a TKuraSession, so that virtual calls made on it reach
// this class's overrides.
TKuraSession::~TKuraSession() { BeforeDestruction(); }

void TKuraSession::Destroying() {
  // Deactivation comes first, while the session still has its number and its place in the engine
  // component.
  if (Active()) deactivate();
  if (Engine != nullptr) {
    Engine->FreeSessionNumber(autoNumber_);
    Engine->RemoveSession(this);
  } else if (EngineInstance != nullptr) {
    EngineInstance->FreeSessionNumber(autoNumber_);
    EngineInstance->RemoveSession(this);
  }
  // Forgets the number just given back, so it cannot be given back again after another session has
  // taken it.
  autoNumber_ = -1;
  TComponent::Destroying();
}

std::string TKuraSession::EngineVersion() const { return std::string(kKuraEngineVersion); }

// ---- Activation ----

void TKuraSession::SetActive(bool value) {
  // Setting the present state does nothing, which lets OpenDatabase ask for activation on every
  // call.
  if (value == Active()) return;
  if (value) {
    activate();
  } else {
    deactivate();
  }
}

void TKuraSession::activate() {
  engineComponent().SetActive(true);
  // Runs before the name is checked, so a handler can still supply a missing session name.
  if (OnStartup) OnStartup(this);
  if (sessionName_.empty()) DatabaseError("Session name is missing");
  TKuraSession* defaultSession = engineComponent().FindSession(kDefaultSessionName);
  // The default session is activated ahead of any other; the comparison with this ends the
  // recursion when the default session itself gets here.
  if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);

  TDataEngine& engine = engineComponent().Instance().Engine();
  engineSession_ = &engine.CreateSession();
  attached_ = false;
  try {
    // The engine's name adds the raw number to the session name: a component named Main with
    // automatic number 0 has the session name Main_1 and the engine name Main_1_0.
    engineSession_->SessionName = sessionName_ + "_" + std::to_string(autoNumber_);
    engineSession_->SetPrivateDir(privateDir_);
    engineSession_->SetStrictChangeDetection(strictChangeDetection_);
    engineSession_->SetForceBufferFlush(forceBufferFlush_);
    engineSession_->SetLockRetryCount(lockRetryCount_);
    engineSession_->SetLockWaitTime(lockWaitTime_);
    engineSession_->SetLockProtocol(lockProtocol_);
    engineSession_->SetProgressSteps(progressSteps_);
    installPasswordHook();
    if (sessionType_ == stLocal) {
      engineSession_->SetSessionType(stLocal);
      return;
    }
    // The remote settings must be in place before Connect, and the hooks before Login, which may
    // need the login hook for a user and password.
    configureRemote();
    engineSession_->Connect();
    installRemoteHooks();
    try {
      engineSession_->Login();
      engineSession_->SendSessionParams();
    } catch (...) {
      // The login hook serves only this login and is cleared whether it succeeds or fails.
      engineSession_->SetRemoteLoginHook({});
      throw;
    }
    engineSession_->SetRemoteLoginHook({});
  } catch (...) {
    // engineSession_ is already set, so deactivate can free the half-started session; it also
    // fires OnShutdown, even though the activation failed.
    deactivate();
    throw;
  }
}

void TKuraSession::configureRemote() {
  TDataSession& session = *engineSession_;
  session.SetRemoteEncryption(remoteEncryption_);
  session.SetRemoteEncryptionPassword(remoteEncryptionPassword_);
  session.RemoteCompression = remoteCompression_;
  session.RemoteHost = remoteHost_;
  session.RemoteAddress = remoteAddress_;
  session.RemotePort = static_cast<uint32_t>(remotePort_);
  session.RemoteService = remoteService_;
  session.RemoteTrace = remoteTrace_;
  session.RemoteUser = remoteUser_;
  session.RemotePassword = remotePassword_;
  session.RemoteTimeout = remoteTimeout_;
  session.SetRemotePing(remotePing_);
  session.SetRemotePingInterval(remotePingInterval_);
  // The type is set last, once the connection settings are in. Until then deactivate does not take
  // the session for a remote one and skips the logout.
  session.SetSessionType(stRemote);
}

// Without a handler the answer is false. The hook captures this, so deactivate must clear it
// before the component goes, also on an attached session that lives on.
void TKuraSession::installPasswordHook() {
  engineSession_->SetPasswordHook([this] {
    bool continueOn = false;
    if (OnPassword) OnPassword(this, continueOn);
    return continueOn;
  });
}

// The hooks look up the event at each call, so a handler assigned after activation still takes
// effect. Each hook captures this and needs its counterpart in removeRemoteHooks.
void TKuraSession::installRemoteHooks() {
  TDataSession& session = *engineSession_;
  session.SetRemoteSendProgressHook([this](uint32_t bytes, int percent) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(this, bytes, percent);
  });
  session.SetRemoteReceiveProgressHook([this](uint32_t bytes, int percent) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, bytes, percent);
  });
  session.SetRemoteTraceHook([this](const TTraceRecord& record) {
    if (OnRemoteTrace) OnRemoteTrace(this, record);
  });
  session.SetRemoteTimeoutHook([this](bool& stayConnected) {
    if (OnRemoteTimeout) OnRemoteTimeout(this, stayConnected);
  });
  session.SetRemoteReconnectHook([this](bool& continueOn, bool& stopAsking) {
    if (OnRemoteReconnect) OnRemoteReconnect(this, continueOn, stopAsking);
  });
  session.SetRemoteLoginHook([this](std::string& user, std::string& password) {
    bool continueOn = true;
    if (OnRemoteLogin) {
      OnRemoteLogin(this, user, password, continueOn);
    } else {
      // With no handler there is nobody to supply a user and password, so the login is declined.
      continueOn = false;
    }
    return continueOn;
  });
  session.SetProcedureProgressHook([this](const std::string& status, int percent, bool& abort) {
    if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(this, status, percent, abort);
  });
}

void TKuraSession::removeRemoteHooks() {
  TDataSession& session = *engineSession_;
  session.SetRemoteSendProgressHook({});
  session.SetRemoteReceiveProgressHook({});
  session.SetRemoteTraceHook({});
  session.SetRemoteTimeoutHook({});
  session.SetRemoteReconnectHook({});
  session.SetRemoteLoginHook({});
  session.SetProcedureProgressHook({});
}

void TKuraSession::deactivate() {
  // The flag stops a second run when a handler fired by closing the databases deactivates the
  // session again.
  if (engineSession_ == nullptr || deactivating_) return;
  deactivating_ = true;
  // The engine session goes whatever a database's close raises; the first error then follows.
  std::exception_ptr closeError;
  try {
    closeDatabases();
  } catch (...) {
    closeError = std::current_exception();
  }
  TDataSession* session = engineSession_;
  // An attached engine session belongs to someone else: only the password hook is taken off, with
  // no logout and no freeing.
  if (attached_) {
    session->SetPasswordHook({});
  } else {
    if (session->SessionType() == stRemote) {
      // Logout comes before the hooks are removed, so progress and trace events still arrive
      // during it.
      session->Logout();
      removeRemoteHooks();
    }
    session->SetPasswordHook({});
    session->Engine().FreeSession(session);
  }
  // Cleared before OnShutdown, so a handler that deactivates again returns at once.
  engineSession_ = nullptr;
  attached_ = false;
  deactivating_ = false;
  if (OnShutdown) OnShutdown(this);
  if (closeError) std::rethrow_exception(closeError);
}

// ---- Databases ----

void TKuraSession::addDatabase(TKuraDatabase* database) {
  // Keeps each database in the list once, however often it is added.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) {
    databases_.push_back(database);
  }
}

void TKuraSession::removeDatabase(TKuraDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

void TKuraSession::closeDatabases() {
  // A copy: freeing or closing one runs handlers that may free others.
  const std::vector<TKuraDatabase*> databases = databases_;
  std::exception_ptr firstError;
  // Runs backwards, so the database added last is closed first.
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // The copied pointer may be stale by now, so it is looked up in the live list before it is
    // dereferenced.
    if (std::find(databases_.begin(), databases_.end(), *it) == databases_.end()) continue;
    TKuraDatabase* database = *it;
    if (database->Attached()) continue;
    try {
      if (database->Temporary()) {
        // A database already being destroyed is left to finish, as freeing it here would destroy
        // it twice.
        if (!database->IsDestroying()) FreeComponent(database);
      } else {
        database->Close();
      }
    } catch (...) {
      // Only the first error is kept; the loop goes on so that one failure does not leave the
      // remaining databases open.
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

TKuraDatabase* TKuraSession::FindDatabase(const std::string& databaseName,
                                          const TKuraDatabase* except) const {
  for (TKuraDatabase* database : databases_) {
    if (database != except && SameTextCompare(database->DatabaseName(), databaseName) == 0) {
      return database;
    }
  }
  return nullptr;
}

// Returns the database of that name, or makes a temporary one owned by this session. Each
// successful call adds one use, to be given back by one CloseDatabase.
TKuraDatabase* TKuraSession::OpenDatabase(const std::string& databaseName) {
  SetActive(true);
  TKuraDatabase* database = FindDatabase(databaseName);
  const bool made = database == nullptr;
  try {
    if (made) {
      database = new TKuraDatabase(this);
      database->temporary_ = true;
      database->SetDatabaseName(databaseName);
      const std::string path = ForwardToBackSlashes(databaseName);
      // The name doubles as the location: the database name on the server for a remote session, or
      // the directory when it is a full path. Any other local name, including one for a memory
      // database, sets no directory.
      if (sessionType_ == stRemote) {
        database->SetRemoteDatabase(databaseName);
      } else if (IsPathQualified(path) && !IsMemoryDatabaseName(path)) {
        database->SetDirectory(path);
      }
      database->SetKeepConnection(keepConnections_);
    }
    database->Open();
  } catch (...) {
    // Only a database made by this call is freed; one that was already there stays as it is.
    if (made) FreeComponent(database);
    throw;
  }
  // Counted only after Open succeeded, so a failed call needs no release.
  ++database->useCount_;
  return database;
}

void TKuraSession::releaseDatabase(TKuraDatabase* database, bool freeTemporary) {
  // The test for zero keeps the count from dropping below nothing when releases outnumber opens.
  if (database == nullptr || database->useCount_ == 0) return;
  // Opened twice, a database goes from 2 to 1 at the first release and stays open; the second
  // brings it to 0 and goes on.
  if (--database->useCount_ > 0) return;
  // At the last release a temporary database is freed unless it keeps its connection, and
  // freeTemporary overrides even that. Any other database is closed, not freed, and only when it
  // does not keep its connection.
  if (database->Temporary() && (freeTemporary || !database->KeepConnection())) {
    if (!database->IsDestroying()) FreeComponent(database);
  } else if (!database->KeepConnection()) {
    database->Close();
  }
}

void TKuraSession::CloseDatabase(TKuraDatabase* database) { releaseDatabase(database, false); }

void TKuraSession::GetTableNames(const std::string& databaseName, TStrings& list) {
  list.BeginUpdate();
  // Ends the update on every way out, including an exception from opening the database.
  struct TUpdateEnd {
    TStrings& list;
    ~TUpdateEnd() { list.EndUpdate(); }
  } updateEnd{list};
  list.Clear();
  // Must be asked before OpenDatabase, which makes a missing database. One made just for this
  // listing is then freed even when connections are kept.
  const bool existed = FindDatabase(databaseName) != nullptr;
  TKuraDatabase* database = OpenDatabase(databaseName);
  try {
    if (database->Connected()) {
      for (const std::string& name : database->EngineDatabase()->GetTableNames()) list.Add(name);
    }
  } catch (...) {
    releaseDatabase(database, !existed);
    throw;
  }
  releaseDatabase(database, !existed);
}

// Settings flow the opposite way from activate: the engine session's values are copied into the
// fields. They are assigned directly, since the setters would refuse a change or send the value
// straight back.
void TKuraSession::AttachEngineSession(TDataSession& session) {
  engineSession_ = &session;
  attached_ = true;
  sessionName_ = session.SessionName;
  privateDir_ = session.PrivateDirSetting();
  strictChangeDetection_ = session.StrictChangeDetection();
  forceBufferFlush_ = session.ForceBufferFlush();
  lockRetryCount_ = session.LockRetryCount();
  lockWaitTime_ = session.LockWaitTime();
  lockProtocol_ = session.LockProtocol();
  progressSteps_ = session.ProgressSteps();
  installPasswordHook();
}

// ---- Names ----

void TKuraSession::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  // An automatic name can be changed only by renewAutoName, which raises renaming_ for the length
  // of its call.
  if (autoSessionName_ && !renaming_) {
    DatabaseError("Cannot perform this operation on the active auto-session");
  }
  checkInactive();
  // An empty name is accepted without a search for duplicates; activate refuses it later.
  if (!name.empty()) {
    TKuraSession* other = engineComponent().FindSession(name);
    if (other != nullptr && other != this) {
      DatabaseErrorFmt("Session name '%s' already exists", {name});
    }
  }
  sessionName_ = name;
}

void TKuraSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  checkInactive();
  if (value) {
    const TComponent* owner = Owner();
    if (owner != nullptr) {
      // Any other session of the same owner stands in the way here, whether its name is automatic
      // or not.
      for (size_t i = 0; i < owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TKuraSession*>(owner->Components(i));
        if (other != nullptr && other != this) {
          DatabaseError("The active auto-session can be the only active session");
        }
      }
    }
    // The number and the flag must be set before renewAutoName, which builds the name from the one
    // and returns at once without the other.
    autoNumber_ = engineComponent().AllocSessionNumber();
    autoSessionName_ = true;
    renewAutoName();
  } else {
    engineComponent().FreeSessionNumber(autoNumber_);
    autoNumber_ = -1;
    // The last automatic name stays as the session name and can now be changed like any other.
    autoSessionName_ = false;
  }
}

// Names count from 1 while numbers count from 0. The flag is lowered on failure too, or later
// callers could rename an automatic session.
void TKuraSession::renewAutoName() {
  if (!autoSessionName_) return;
  renaming_ = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(autoNumber_ + 1));
  } catch (...) {
    renaming_ = false;
    throw;
  }
  renaming_ = false;
  nameOwnerDatabases();
}

// Brings the databases of the same owner along to the new name, so they do not go on referring to
// the old one.
void TKuraSession::nameOwnerDatabases() {
  const TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (size_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TKuraDatabase*>(owner->Components(i));
    if (database != nullptr && database->SessionName() != sessionName_) {
      database->SetSessionName(sessionName_);
    }
  }
}

void TKuraSession::SetName(const std::string& name) {
  // The base class stores the new name first, because renewAutoName reads it back through Name().
  TComponent::SetName(name);
  renewAutoName();
}

// ---- Settings ----

void TKuraSession::checkInactive() const {
  if (Active()) DatabaseError(std::string(kActiveSession));
}

void TKuraSession::checkActive() const {
  if (!Active()) DatabaseError(std::string(kInactiveSession));
}

template <typename T>
void TKuraSession::setInactive(T& field, const T& value) {
  // An equal value passes even on an active session; only a real change raises the error.
  if (field == value) return;
  checkInactive();
  field = value;
}

// This setter and those down to SetRemotePingInterval may be used at any time: the field keeps the
// value for the next activation, and a running engine session gets it at once.
void TKuraSession::SetForceBufferFlush(bool value) {
  forceBufferFlush_ = value;
  if (Active()) engineSession_->SetForceBufferFlush(value);
}
void TKuraSession::SetStrictChangeDetection(bool value) {
  strictChangeDetection_ = value;
  if (Active()) engineSession_->SetStrictChangeDetection(value);
}
void TKuraSession::SetLockRetryCount(uint8_t value) {
  lockRetryCount_ = value;
  if (Active()) engineSession_->SetLockRetryCount(value);
}
void TKuraSession::SetLockWaitTime(uint16_t value) {
  lockWaitTime_ = value;
  if (Active()) engineSession_->SetLockWaitTime(value);
}
void TKuraSession::SetLockProtocol(TLockProtocol value) {
  lockProtocol_ = value;
  if (Active()) engineSession_->SetLockProtocol(value);
}
void TKuraSession::SetPrivateDir(const std::string& value) {
  privateDir_ = value;
  if (Active()) engineSession_->SetPrivateDir(value);
}
void TKuraSession::SetProgressSteps(uint16_t value) {
  // A value above 100 is ignored without an error and the previous setting stays.
  if (value > 100) return;
  progressSteps_ = value;
  if (Active()) engineSession_->SetProgressSteps(value);
}
void TKuraSession::SetRemoteCompression(uint8_t value) {
  remoteCompression_ = value;
  if (Active()) engineSession_->RemoteCompression = value;
}
void TKuraSession::SetRemoteTrace(bool value) {
  remoteTrace_ = value;
  if (Active()) engineSession_->RemoteTrace = value;
}
void TKuraSession::SetRemoteTimeout(uint16_t value) {
  // Raises short values to the minimum, so 10 becomes 60; the engine session gets the raised
  // value, not the argument.
  remoteTimeout_ = value < 60 ? 60 : value;
  if (Active()) engineSession_->RemoteTimeout = remoteTimeout_;
}
void TKuraSession::SetRemotePing(bool value) {
  remotePing_ = value;
  if (Active()) engineSession_->SetRemotePing(value);
}
void TKuraSession::SetRemotePingInterval(uint16_t value) {
  // The minimum here is 30, so 5 is stored and passed on as 30.
  remotePingInterval_ = value < 30 ? 30 : value;
  if (Active()) engineSession_->SetRemotePingInterval(remotePingInterval_);
}

// The settings from here on are handed over only during activation, so a change on an active
// session is refused instead of going unnoticed.
void TKuraSession::SetSessionType(TSessionType value) { setInactive(sessionType_, value); }
void TKuraSession::SetRemoteEncryption(bool value) { setInactive(remoteEncryption_, value); }
void TKuraSession::SetRemoteEncryptionPassword(const std::string& value) {
  setInactive(remoteEncryptionPassword_, value);
}
void TKuraSession::SetRemoteHost(const std::string& value) { setInactive(remoteHost_, value); }
void TKuraSession::SetRemoteAddress(const std::string& value) {
  setInactive(remoteAddress_, value);
}
void TKuraSession::SetRemotePort(int32_t value) { setInactive(remotePort_, value); }
void TKuraSession::SetRemoteService(const std::string& value) {
  setInactive(remoteService_, value);
}
void TKuraSession::SetRemoteUser(const std::string& value) { setInactive(remoteUser_, value); }
void TKuraSession::SetRemotePassword(const std::string& value) {
  setInactive(remotePassword_, value);
}

// ---- Table passwords ----

void TKuraSession::AddPassword(const std::string& password) {
  // The component keeps no copy of table passwords: they go straight to the engine session, so one
  // must exist, and a newly created one has to be given them again.
  checkActive();
  engineSession_->AddPassword(password);
}

void TKuraSession::RemovePassword(const std::string& password) {
  checkActive();
  engineSession_->RemovePassword(password);
}

void TKuraSession::RemoveAllPasswords() {
  checkActive();
  engineSession_->RemoveAllPasswords();
}

}  // namespace kura
