// TKuraSession: the component through which a program opens one engine session, local (folders of
// this computer) or remote (a client of a database server).
//
// While inactive it only holds its settings; activation starts the engine, activates the default
// session first, creates and configures the engine session and, for a remote session, connects,
// logs in and sends the session parameters. Any failure of those steps frees the engine session
// again and leaves the component inactive, so the next activation starts afresh.
//
// Setters marked "needs inactive" raise "Cannot perform this operation on an active session" when
// the session is active and the value differs; "live" ones are stored and, while active, passed
// to the engine session at once.
//
// There are no dialogs: without an OnPassword or OnRemoteLogin handler the engine's questions are
// answered no.
//
// Not thread-safe: used from the thread that uses the components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/database/data_session.h"
#include "platform/dataset/component.h"

namespace kura {

class TKuraDatabase;
class TStrings;

// The name of the session every other one activates first.
inline constexpr std::string_view kDefaultSessionName = "Default";

using TPasswordEvent = std::function<void(TObject* sender, bool& continueOn)>;
using TLoginEvent = std::function<void(TObject* sender, std::string& userName,
                                       std::string& password, bool& continueOn)>;
using TTimeoutEvent = std::function<void(TObject* sender, bool& stayConnected)>;
using TSendReceiveProgressEvent =
    std::function<void(TObject* sender, uint32_t numBytes, int percentDone)>;
using TTraceEvent = std::function<void(TObject* sender, const TTraceRecord& traceRecord)>;
using TReconnectEvent = std::function<void(TObject* sender, bool& continueOn, bool& stopAsking)>;
using TProcedureProgressEvent =
    std::function<void(TObject* sender, const std::string& status, int percentDone, bool& abort)>;

class TKuraSession : public TComponent {
 public:
  // Registers with the engine instance. An owner that already holds a session with an automatic
  // name raises "This auto-session already exists". REQUIRES: the global Engine exists.
  explicit TKuraSession(TComponent* owner);
  // Deactivates, releases the automatic number and unregisters.
  ~TKuraSession() override;

  // ---- Activation ----
  bool Active() const { return engineSession_ != nullptr; }
  // See the header comment; deactivation closes the bound databases, logs a remote session out
  // and frees the engine session.
  void SetActive(bool value);
  // The engine session while active, else nullptr.
  TDataSession* EngineSession() const { return engineSession_; }
  // Makes the component active on an engine session it does not own (a trigger's wrapper): the
  // settings are copied from it; deactivation only drops it.
  void AttachEngineSession(TDataSession& session);
  bool Attached() const { return attached_; }

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  // ---- Names ----
  const std::string& SessionName() const { return sessionName_; }
  // The same text changes nothing. Refused on a session with an automatic name ("Cannot perform
  // this operation on the active auto-session"), on an active session, and for a name that another
  // session component has ("Session name '%s' already exists").
  void SetSessionName(const std::string& name);
  bool AutoSessionName() const { return autoSessionName_; }
  // True: needs inactive; refused when the owner holds another session ("The active auto-session
  // can be the only active session"); takes an automatic number and names the session
  // "<Name>_<number + 1>". False releases the number.
  void SetAutoSessionName(bool value);
  // Renews the automatic name.
  void SetName(const std::string& name) override;
  int AutoSessionNumber() const { return autoNumber_; }

  // ---- Live settings ----
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& value);
  // A value above 100 is ignored.
  uint16_t ProgressSteps() const { return progressSteps_; }
  void SetProgressSteps(uint16_t value);
  uint8_t RemoteCompression() const { return remoteCompression_; }
  void SetRemoteCompression(uint8_t value);
  bool RemoteTrace() const { return remoteTrace_; }
  void SetRemoteTrace(bool value);
  // Values below 60 become 60.
  uint16_t RemoteTimeout() const { return remoteTimeout_; }
  void SetRemoteTimeout(uint16_t value);
  bool RemotePing() const { return remotePing_; }
  void SetRemotePing(bool value);
  // Values below 30 become 30.
  uint16_t RemotePingInterval() const { return remotePingInterval_; }
  void SetRemotePingInterval(uint16_t value);

  // ---- Settings that need an inactive session ----
  TSessionType SessionType() const { return sessionType_; }
  void SetSessionType(TSessionType value);
  bool RemoteEncryption() const { return remoteEncryption_; }
  void SetRemoteEncryption(bool value);
  const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
  void SetRemoteEncryptionPassword(const std::string& value);
  const std::string& RemoteHost() const { return remoteHost_; }
  void SetRemoteHost(const std::string& value);
  const std::string& RemoteAddress() const { return remoteAddress_; }
  void SetRemoteAddress(const std::string& value);
  int32_t RemotePort() const { return remotePort_; }
  void SetRemotePort(int32_t value);
  const std::string& RemoteService() const { return remoteService_; }
  void SetRemoteService(const std::string& value);
  const std::string& RemoteUser() const { return remoteUser_; }
  void SetRemoteUser(const std::string& value);
  const std::string& RemotePassword() const { return remotePassword_; }
  void SetRemotePassword(const std::string& value);

  // ---- Table passwords (need an active session: "Cannot perform this operation on an inactive
  // session"); a remote session sends them to the server. ----
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();

  // ---- Databases ----
  // The bound database named databaseName (ignoring case), activating the session first; none
  // makes a temporary one owned by this session: a remote session names the server's database,
  // a path (holding ":" or "\", "/" counting as "\") other than "Memory" is also its Directory.
  // The database is opened and one use taken. A database made here is freed again when opening
  // it fails.
  TKuraDatabase* OpenDatabase(const std::string& databaseName);
  // Releases one use (nothing when none is left). At the last, unless the database keeps its
  // connection, a temporary one is freed and any other closed.
  void CloseDatabase(TKuraDatabase* database);
  // The bound database of that name (ignoring case) other than except, or nullptr.
  TKuraDatabase* FindDatabase(const std::string& databaseName,
                              const TKuraDatabase* except = nullptr) const;
  // Fills list with the table names of the database (a folder's data files, or the server's
  // list), through OpenDatabase; a temporary database made for it is freed when done.
  void GetTableNames(const std::string& databaseName, TStrings& list);
  // The bound databases in binding order.
  size_t DatabaseCount() const { return databases_.size(); }
  TKuraDatabase* Databases(size_t index) const { return databases_[index]; }

  // ---- Events ----
  TNotifyEvent OnStartup, OnShutdown;
  TPasswordEvent OnPassword;
  TLoginEvent OnRemoteLogin;
  TTimeoutEvent OnRemoteTimeout;
  TSendReceiveProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TTraceEvent OnRemoteTrace;
  TReconnectEvent OnRemoteReconnect;
  TProcedureProgressEvent OnRemoteProcedureProgress;

 protected:
  void Destroying() override;

 private:
  friend class TKuraDatabase;
  // The database list; called by the database components as they bind and unbind.
  void addDatabase(TKuraDatabase* database);
  void removeDatabase(TKuraDatabase* database);
  // One use of database less; at the last a temporary one is freed when freeTemporary or when it
  // does not keep its connection, and any other closed when it does not.
  void releaseDatabase(TKuraDatabase* database, bool freeTemporary);
  // Closes the bound databases, the last first: temporary ones are freed, wrappers skipped.
  void closeDatabases();
  // Gives the automatic name to the owner's databases that bear another.
  void nameOwnerDatabases();
  void activate();
  void deactivate();
  void configureRemote();
  void installRemoteHooks();
  void removeRemoteHooks();
  void installPasswordHook();
  void checkInactive() const;
  void checkActive() const;
  template <typename T>
  void setInactive(T& field, const T& value);
  void renewAutoName();

  TDataSession* engineSession_ = nullptr;
  bool attached_ = false;
  bool deactivating_ = false;
  std::vector<TKuraDatabase*> databases_;
  bool keepConnections_ = true;
  bool autoSessionName_ = false;
  bool renaming_ = false;
  std::string sessionName_;
  int autoNumber_ = -1;
  std::string privateDir_;
  uint16_t progressSteps_ = 20;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  TSessionType sessionType_ = stLocal;
  bool remoteEncryption_ = false;
  std::string remoteEncryptionPassword_ = "pinecrowdle";
  uint8_t remoteCompression_ = 0;
  std::string remoteHost_;
  std::string remoteAddress_ = "127.0.0.1";
  int32_t remotePort_ = 12005;
  std::string remoteService_;
  bool remoteTrace_ = false;
  std::string remoteUser_;
  std::string remotePassword_;
  uint16_t remoteTimeout_ = 300;
  bool remotePing_ = false;
  uint16_t remotePingInterval_ = 60;
};

}  // namespace kura
