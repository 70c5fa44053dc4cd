// TDataSession: one engine session, local (it works on files directly) or remote (a client of a
// database server, every operation one request of the remote protocol).
//
// The session keeps its locking and progress preferences, its table passwords, and for a remote
// session the connection: socket, session cipher, request and reply messages, login state and the
// keep-alive ping.
//
// Thread-safety: a session is used by one application thread at a time. The ping runs on threads
// of its own; it and every remote operation serialise on the request lock (LockRemote /
// UnlockRemote), a re-entrant critical section.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/md5.h"
#include "engine/library/thread_timer.h"
#include "engine/storage/database/data_password.h"
#include "engine/storage/database/path_policy.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/remote/session_cipher.h"
#include "engine/storage/remote/trace_record.h"
#include "engine/storage/tables/table_file_template.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/os_socket.h"
#include "platform/os_sync.h"

namespace kura {

// A refused reconnect, or a time-out that the hook ended, raises the framework's silent abort
// (EAbort, platform/dataset/sys_exceptions.h).

enum TSessionType : uint8_t { stLocal = 0, stRemote = 1 };
enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

class TPingThread;
class TDataEngine;
class TDataDirectory;

class TDataSession {
 public:
  using TRemoteLoginHook = std::function<bool(std::string& user, std::string& password)>;
  using TRemoteTimeoutHook = std::function<void(bool& stayConnected)>;
  using TRemoteProgressHook = std::function<void(uint32_t bytes, int percent)>;
  using TRemoteTraceHook = std::function<void(const TTraceRecord& record)>;
  using TRemoteReconnectHook = std::function<void(bool& continueOn, bool& stopAsking)>;
  using TPasswordHook = std::function<bool()>;
  using TProcedureProgressHook =
      std::function<void(const std::string& status, int percent, bool& abort)>;

  // A local session of engine with the defaults. The engine's signature digest stamps every
  // message; the engine's compression and cipher serve the connection and the table passwords.
  // The engine must outlive the session (TDataEngine::CreateSession makes sessions it owns).
  explicit TDataSession(TDataEngine& engine);
  // Stops the ping, disconnects a remote session (without logging out) and frees everything.
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  // The engine the session belongs to.
  TDataEngine& Engine() const { return engine_; }

  // ---- settings ----
  std::string SessionName;
  uint8_t RemoteCompression = 0;  // 0 to 9
  std::string RemoteHost;
  std::string RemoteAddress = "127.0.0.1";
  uint32_t RemotePort = 12005;
  std::string RemoteService;
  std::string RemoteUser;
  std::string RemotePassword;
  bool RemoteTrace = false;
  uint16_t RemoteTimeout = 300;  // seconds
  // The largest reply this client accepts; longer ones count as broken.
  uint32_t RemoteReplyCap = kDefaultMessageCap;

  // The folder for temporary files: the one set, else the current folder (with a trailing "\").
  std::string GetPrivateDir() const;
  void SetPrivateDir(const std::string& dir);
  // The folder set, "" when none is.
  const std::string& PrivateDirSetting() const { return privateDir_; }

  // Where SQL of this session may reach on disk (path_policy.h); without one, the default, it
  // reaches every path. The policy may be shared with other sessions.
  void SetPathPolicy(std::shared_ptr<const TPathPolicy> policy) { pathPolicy_ = std::move(policy); }
  const TPathPolicy* PathPolicy() const { return pathPolicy_.get(); }
  // Returns when the policy lets this session reach path (always without a policy); otherwise
  // raises the policy's engine error, which names the path.
  void CheckPath(const std::string& path, TPathKind kind) const;
  // The folder of the in-memory database "Memory" of this session ("" by default: every session
  // of the engine shares one). A server gives each client session a folder of its own, so that
  // two clients' memory tables of one name stay apart.
  const std::string& MemoryFolder() const { return memoryFolder_; }
  void SetMemoryFolder(const std::string& folder) { memoryFolder_ = folder; }

  // The last auto-increment value assigned to a record appended through this session (SELECT
  // @@IDENTITY); 0 before the first.
  int32_t LastIdentityValue() const { return lastIdentityValue_; }
  void SetLastIdentityValue(int32_t value) { lastIdentityValue_ = value; }

  uint16_t ProgressSteps() const { return progressSteps_; }
  int ProgressPercentStep() const { return progressSteps_ == 0 ? 100 : 100 / progressSteps_; }
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  // Each stores the value when it differs; a logged-in remote session then sends its session
  // parameters to the server at once.
  void SetProgressSteps(uint16_t value);
  void SetForceBufferFlush(bool value);
  void SetStrictChangeDetection(bool value);
  void SetLockRetryCount(uint8_t value);
  void SetLockWaitTime(uint16_t value);
  void SetLockProtocol(TLockProtocol value);

  TSessionType SessionType() const { return sessionType_; }
  bool RemoteEncryption() const { return remoteEncryption_; }
  const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
  // Ignored while connected: they define the connection.
  void SetSessionType(TSessionType value);
  void SetRemoteEncryption(bool value);
  void SetRemoteEncryptionPassword(const std::string& value);

  bool RemotePing() const { return remotePing_; }
  uint16_t RemotePingInterval() const { return remotePingInterval_; }
  // Starts or stops the ping; a new interval restarts a running ping.
  void SetRemotePing(bool value);
  void SetRemotePingInterval(uint16_t seconds);

  void SetRemoteLoginHook(TRemoteLoginHook hook) { onRemoteLogin_ = std::move(hook); }
  void SetRemoteTimeoutHook(TRemoteTimeoutHook hook) { onRemoteTimeout_ = std::move(hook); }
  void SetRemoteSendProgressHook(TRemoteProgressHook hook) { onSendProgress_ = std::move(hook); }
  void SetRemoteReceiveProgressHook(TRemoteProgressHook hook) {
    onReceiveProgress_ = std::move(hook);
  }
  void SetRemoteTraceHook(TRemoteTraceHook hook) { onRemoteTrace_ = std::move(hook); }
  void SetRemoteReconnectHook(TRemoteReconnectHook hook) { onRemoteReconnect_ = std::move(hook); }
  void SetPasswordHook(TPasswordHook hook) { onPassword_ = std::move(hook); }
  void SetProcedureProgressHook(TProcedureProgressHook hook) {
    onProcedureProgress_ = std::move(hook);
  }
  // Turning it on saves the password hook; turning it off puts the saved one back.
  void SetInTrigger(bool value);
  bool InTrigger() const { return inTrigger_; }

  // RemoteHost when set, else RemoteAddress; "" for a local session.
  std::string GetServerName() const;

  // ---- table passwords ----
  // Remote: one request each (80, 90, 100). Local: AddPassword ignores "" and an active text and
  // takes a removed password back before making a new one; removing moves passwords to the
  // removed list, which lives as long as the session (tables share their cipher contexts).
  void AddPassword(const std::string& text);
  void RemovePassword(const std::string& text);
  void RemoveAllPasswords();
  bool HasPassword(const std::string& text) const;
  // The password hook's answer; false without a hook.
  bool AskPassword();
  TDataPassword* FindPasswordByText(const std::string& text) const;
  TDataPassword* FindPasswordByDigest(const uint8_t* stored) const;

  // ---- databases (data_session_databases.cpp) ----
  // The database name (the in-memory database "Memory") in directory, with one more reference
  // when this session has it open already (same folder, and same name when matchName; remote: same
  // name), else opened anew. Remote: request 60 unless noRequest.
  TDataDirectory& OpenDatabase(const std::string& name, const std::string& directory,
                               bool keepTablesOpen = false, bool noRequest = false,
                               bool matchName = false);
  // One reference less; the last closes the database (rolling back its transaction, releasing its
  // locks) and frees it. Remote: request 70 unless noRequest, its errors swallowed.
  void CloseDatabase(TDataDirectory* database, bool noRequest = false);
  // Closes every database's tables and transaction (the databases stay in the handle table).
  void CloseAllDatabases();
  // Keeps one reference of database, the one in the private folder, until the session ends, the
  // private folder is set anew, or a statement keeps another (the current folder, standing in for
  // an unset private folder, changed): statements that put their results there then find it open
  // instead of opening its lock file anew each time. Releases the one kept before, if any.
  // folder is the private folder's text the database was opened for.
  void KeepPrivateDatabase(TDataDirectory& database, const std::string& folder);
  // The database KeepPrivateDatabase keeps, when it is the one OpenDatabase(folder, folder) would
  // answer: kept for this very folder text, still open, and no database opened since (a new one
  // of the same folder could come first). nullptr otherwise; no reference is taken.
  TDataDirectory* KeptPrivateDatabase(const std::string& folder) const;
  // Releases the reference KeepPrivateDatabase holds, if any.
  void ReleasePrivateDatabase();
  // The files of this session's latest in-memory result tables, per definition, that the next
  // result of the same definition is made from (table_file_template.h).
  TTableFileTemplates& TableFileTemplates() { return tableFileTemplates_; }
  // The database with that handle (from 1), nullptr when none.
  TDataDirectory* DatabaseByHandle(uint32_t handle) const;
  // Handles run from 1 to this count (a freed handle answers nullptr).
  uint32_t DatabaseHandleCount() const { return static_cast<uint32_t>(databases_.size()); }
  // The handle of database, 0 when it is not this session's.
  uint32_t HandleOfDatabase(const TDataDirectory* database) const;

  // ---- connection ----
  bool Connected() const { return socket_ != kInvalidSocket; }
  bool LoggedIn() const { return loggedIn_; }
  int32_t SessionId() const { return sessionId_; }
  // The final replies received in this server session (not those of the connect and reconnect
  // exchanges, nor callbacks); Connect starts again from 0.
  uint32_t RepliesReceived() const { return repliesReceived_; }
  int64_t ServerVersion() const { return serverVersion_; }
  const std::string& ServerText() const { return serverText_; }

  // Opens the connection and runs the connect exchange (keys the session cipher, clears the
  // session id and server text). Socket failure: 11280; a refusing server: its code.
  void Connect();
  // Opens the connection again and resumes the same server session (id, text, cipher kept).
  void Reconnect();
  // Closes the connection (no request); safe when not connected.
  void Disconnect();
  // Nothing while connected; otherwise AskReconnect when ask, else Reconnect.
  void EnsureConnected(bool ask);
  // Asks the reconnect hook (EAbort when refused, or at once after a refusal that asked to stop
  // asking), then reconnects.
  void AskReconnect();
  // Logs in with RemoteUser/RemotePassword or the login hook, at most three requests; 11287 when
  // refused or no login is given. Starts the ping.
  void Login();
  // Stops the ping, sends the logout and disconnects; every error is swallowed.
  void Logout();
  // Sends the six session parameters (request 40) and checks the reply.
  void SendSessionParams();

  // ---- request frame (REQUIRES: the caller holds the request lock) ----
  void LockRemote();
  // Shrinks both messages back to 64 KB and leaves the request lock.
  void UnlockRemote();
  void SetRequestCode(uint16_t code) { requestCode_ = code; }
  uint16_t GetRequestCode() const { return requestCode_; }
  void BeginRequest() { request_.Begin(); }
  void WriteItem(const void* bytes, uint32_t length) { request_.WriteItem(bytes, length); }
  void WriteString(std::string_view text) { request_.WriteString(text); }
  TRemoteMessage& Request() { return request_; }
  // Compresses, fills the header and enciphers the request.
  void PackRequest();
  // Sends the packed request; an incomplete send disconnects and raises 11276.
  void SendRequest();
  // Receives the reply, answering password and procedure-progress callbacks itself (the request
  // being served is kept through whatever requests their hooks make). Returns the kind of any
  // other callback (its items follow), or -1 for a final reply, which counts as received.
  int ReceiveReply();
  // Answers the server callback being served with a callback-response request of one one-byte
  // item per answer; the request being served is kept to be sent again after a lost connection.
  void AnswerCallback(std::initializer_list<uint8_t> answers);
  // Sends and receives, reconnecting once after a failure and sending the request again. A server
  // from kVersionResumeReplies is told in the reconnect that the request comes again, and answers
  // it from the reply it kept when it had run it already: no request runs twice.
  int Execute();
  uint16_t GetResultCode() const { return reply_.Code(); }
  // Raises the server's error when the reply's result code is not 0.
  void CheckReply();
  [[noreturn]] void RaiseReplyError();
  uint32_t ReadItem(void* buffer, uint32_t size) { return reply_.ReadItem(buffer, size); }
  std::string ReadString() { return reply_.ReadString(); }
  TRemoteMessage& GetReplyBuffer() { return reply_; }

  // Raises code as an engine error naming this session's server (and user when given).
  [[noreturn]] void RaiseRemoteError(uint16_t code, const std::string& user = "");

 private:
  friend class TPingThread;
  enum class TReceiveResult { kComplete, kTimeout, kBroken };

  // Keeps the request being built (buffer and code) and puts it back at the end of its scope, so
  // that an exchange run in between does not take the caller's request from it.
  class TKeptRequest {
   public:
    explicit TKeptRequest(TDataSession& session)
        : session_(session), request_(session.request_), code_(session.requestCode_) {}
    ~TKeptRequest() {
      session_.request_ = std::move(request_);
      session_.requestCode_ = code_;
    }
    TKeptRequest(const TKeptRequest&) = delete;
    TKeptRequest& operator=(const TKeptRequest&) = delete;

   private:
    TDataSession& session_;
    TRemoteMessage request_;
    uint16_t code_;
  };

  // Stores value in field when it differs; a logged-in remote session then sends its parameters.
  template <typename T>
  void changeSetting(T& field, T value);
  // Runs one password request (80, 90 or 100) with the text as its item, if any, and checks the
  // reply.
  void sendPasswordRequest(uint16_t code, const std::string* text);
  // Runs the connect or reconnect message pair unencrypted; a failure disconnects.
  void runConnectExchange(void (TDataSession::*exchange)());
  void openSocket(TTraceKind kind);
  void sendConnectParams();
  void sendReconnect();
  void sendMessage();
  TReceiveResult receiveMessage();
  void answerCallback(uint8_t answer);
  TSessionCipher* messageCipher();
  void trace(TTraceRecord record);
  void reportProgress(bool sending, uint32_t bytes, int percent);
  void startPing();
  void stopPing();
  void onPingTimer();
  void ping();

  TDataEngine& engine_;
  TMD5Digest signatureDigest_{};
  std::string privateDir_;
  TDataDirectory* keptPrivateDatabase_ = nullptr;  // one reference held (KeepPrivateDatabase)
  std::string keptPrivateFolder_;                  // the folder text it was kept for
  uint64_t databasesAdded_ = 0;                    // databases OpenDatabase has made
  uint64_t keptPrivateAfter_ = 0;                  // databasesAdded_ when it was kept
  TTableFileTemplates tableFileTemplates_;
  std::shared_ptr<const TPathPolicy> pathPolicy_;
  std::string memoryFolder_;
  int32_t lastIdentityValue_ = 0;
  uint16_t progressSteps_ = 20;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  TSessionType sessionType_ = stLocal;
  bool inTrigger_ = false;
  std::vector<std::unique_ptr<TDataPassword>> passwords_;
  std::vector<std::unique_ptr<TDataPassword>> removedPasswords_;
  // The handle table of open databases: handle k is entry k - 1; a freed entry is null.
  std::vector<std::unique_ptr<TDataDirectory>> databases_;

  TCriticalSection* requestLock_ = nullptr;
  int lockDepth_ = 0;  // how often the holder of the request lock entered it
  bool stopAsking_ = false;
  bool remotePing_ = false;
  uint16_t remotePingInterval_ = 60;
  std::unique_ptr<TThreadTimer> pingTimer_;
  std::atomic<bool> pinging_{false};
  std::unique_ptr<TPingThread> pingThread_;

  int32_t sessionId_ = 0;
  int64_t serverVersion_ = 0;
  uint32_t serverExtra_ = 0;
  std::string serverText_;
  bool remoteEncryption_ = false;
  std::string remoteEncryptionPassword_ = "pinecrowdle";
  std::unique_ptr<TSessionCipher> cipher_;
  bool loggedIn_ = false;
  TSocketHandle socket_ = kInvalidSocket;
  // socket_'s received bytes: a reply mostly comes with one receive, and bytes after it (none
  // but what the server sends unasked) stay for the next one.
  TSocketInbox inbox_;
  bool inConnectExchange_ = false;
  uint16_t requestCode_ = 0;
  uint32_t repliesReceived_ = 0;
  bool resending_ = false;  // the reconnect under way precedes sending the request again
  TRemoteMessage request_;
  TRemoteMessage reply_;

  TRemoteLoginHook onRemoteLogin_;
  TRemoteTimeoutHook onRemoteTimeout_;
  TRemoteProgressHook onSendProgress_;
  TRemoteProgressHook onReceiveProgress_;
  TRemoteTraceHook onRemoteTrace_;
  TRemoteReconnectHook onRemoteReconnect_;
  TPasswordHook onPassword_;
  TPasswordHook savedPasswordHook_;
  TProcedureProgressHook onProcedureProgress_;
};

// Holds a session's request lock for the guard's lifetime (UnlockRemote at the end).
class TRemoteLock {
 public:
  explicit TRemoteLock(TDataSession& session) : session_(session) { session_.LockRemote(); }
  ~TRemoteLock() { session_.UnlockRemote(); }
  TRemoteLock(const TRemoteLock&) = delete;
  TRemoteLock& operator=(const TRemoteLock&) = delete;

 private:
  TDataSession& session_;
};

}  // namespace kura
