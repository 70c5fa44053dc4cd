// The server's client sessions: each has an id, a secret token that a reconnect must present,
// its login state and a local engine session that holds its settings and table passwords.
//
// A session belongs to at most one connection at a time. When its connection drops without a
// logout it waits, detached, for a reconnect; after the grace time it is removed, and with it
// everything its engine session held. A session that never logged in does not wait: it goes with
// its connection, so connections that connect and vanish leave nothing behind.
//
// Thread-safety: the registry's methods may be called from any thread. A session's fields are
// used under its own mutex by the connection that owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/sql/result_table_release.h"
#include "engine/storage/database/data_session.h"
#include "server/reply_ledger.h"

namespace kura {
class TDataCursor;
class TDataDirectory;
class TQueryStatement;
}  // namespace kura

namespace kura::server {

class TCallbackChannel;

struct TServerSession {
  int32_t id = 0;
  std::string token;  // sent to the client as the server text; a reconnect must give it back
  std::string clientName;
  std::string user;
  std::atomic<bool> loggedIn{false};
  // The channel of the request being served, none between requests (set under mutex).
  TCallbackChannel* callbacks = nullptr;
  // A table that needs a password the session lacks asks the client (callback_channel.cpp).
  // The session gets a private folder of its own and an in-memory database of its own
  // (session_folders.cpp).
  explicit TServerSession(TDataEngine& engine);

  // The session's private folder (result tables of its statements) and the folder of its
  // in-memory database's files; both go, with everything in them, after engineSession.
  struct TSessionFolders {
    TDataEngine* engine = nullptr;
    std::string privateFolder;  // Windows form, with a trailing "\"
    std::string memoryFolder;   // the same
    TSessionFolders() = default;
    TSessionFolders(const TSessionFolders&) = delete;
    TSessionFolders& operator=(const TSessionFolders&) = delete;
    ~TSessionFolders();
  } folders;

  TDataSession engineSession;  // local: settings and passwords of the client

  // The client's cursors by the handle it was given; the databases of engineSession own them.
  // Handles are never reused, so a late request for a freed cursor cannot reach another one.
  struct TCursorEntry {
    TDataDirectory* database = nullptr;
    TDataCursor* cursor = nullptr;
    uint32_t statement = 0;  // the statement whose result this is: it, not the client, frees it
  };
  std::map<uint32_t, TCursorEntry> cursors;
  uint32_t lastCursorHandle = 0;
  // The client's SQL statements by handle (statement_requests.cpp); the statement's database owns
  // the statement and frees it when it closes. Handles are never reused.
  struct TStatementEntry {
    TDataDirectory* database = nullptr;
    TQueryStatement* statement = nullptr;
    uint32_t resultHandle = 0;  // the cursor handle of its SELECT result, 0 when none
  };
  std::map<uint32_t, TStatementEntry> statements;
  // The statement whose SELECT result the connection opens once the prepare's reply is out, and
  // the cursor handle of a result so opened until the client's open request takes it up
  // (statement_requests.cpp); 0 when none.
  uint32_t resultToOpen = 0;
  uint32_t resultOpenedAhead = 0;
  // The first records of a statement's own result, read once the execution's reply is out
  // (navigation_requests.cpp): the cursor handle to read them from, and the records so read with
  // the position they were read from, which answer the client's first request for records when
  // it asks for as many from there; any other request sets the result to its beginning again,
  // where the execution left it. Handles 0: none.
  uint32_t batchToRead = 0;
  struct TBatchReadAhead {
    uint32_t handle = 0;
    // The request that asks for the records (its payload), and the records as reply items; both
    // made on first use.
    std::unique_ptr<TRemoteMessage> request;
    std::unique_ptr<TRemoteMessage> reply;
  } batchReadAhead;
  uint32_t lastBatchWanted = 0;  // the count the session's last request for records asked for
  // The result table of a statement freed by the last request, kept in memory and the session's
  // alone: it is deleted once the free's reply is out, or as the session's next request begins
  // (or the session ends) if that did not happen (statement_requests.cpp). Declared after
  // engineSession, so that it goes before the session's databases do.
  std::unique_ptr<TResultTableRelease> resultToRelease;
  // The handles of the databases the client opened itself.
  std::set<uint32_t> clientDatabases;
  uint32_t lastStatementHandle = 0;
  std::mutex mutex;  // held while a request of the session runs
  // Guarded by mutex: the replies sent and the last one, for requests sent again.
  TReplyLedger replies;

  // Guarded by the registry's mutex:
  uint64_t ownerConnection = 0;  // 0 while detached
  uint32_t detachedAt = 0;       // ticks when it was detached
};

// Makes the private folder and the in-memory database folder of session (session_folders.cpp).
void SetUpSessionFolders(TServerSession& session, TDataEngine& engine);

class TSessionRegistry {
 public:
  // Sessions made here belong to engine, which must outlive the registry.
  explicit TSessionRegistry(TDataEngine& engine) : engine_(engine) {}

  // A new session owned by connection.
  std::shared_ptr<TServerSession> Create(uint64_t connection, const std::string& clientName);
  // The session id with token, now owned by connection (its previous connection is told through
  // the returned previous owner id, 0 if none); nullptr when there is none or the token differs.
  std::shared_ptr<TServerSession> Resume(int32_t id, const std::string& token, uint64_t connection,
                                         uint64_t& previousOwner);
  // Connection lets go of the session (a dropped connection): a logged-in session waits for a
  // reconnect, one that never logged in is removed at once.
  void Detach(const std::shared_ptr<TServerSession>& session, uint64_t connection);
  // Ends the session at once (a logout).
  void Remove(const std::shared_ptr<TServerSession>& session);
  // True while connection owns session.
  bool Owns(const std::shared_ptr<TServerSession>& session, uint64_t connection);
  // Removes sessions detached for longer than graceMs. Returns how many went.
  size_t Sweep(uint32_t graceMs);
  size_t Count();

 private:
  TDataEngine& engine_;
  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<TServerSession>> sessions_;
};

}  // namespace kura::server
