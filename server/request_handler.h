// Answers the requests of one client connection: the connect and reconnect exchanges, login and
// logout, ping, session parameters and table passwords. A request code without a handler gets the
// error reply 11308.
//
// Before it has logged in a connection may send only what a client sends then: the connect or
// reconnect request, then its login, each at most kLoginMessageCap bytes long before and after
// decompression. Any other request gets the error reply 11281 and ends the connection, as does a
// payload that does not decompress within that size.
//
// Thread-safety: a TConnection is used by its connection's thread only; the registry is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/library/md5.h"
#include "engine/storage/database/path_policy.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/remote/session_cipher.h"
#include "server/login_throttle.h"
#include "server/server_clock.h"
#include "server/server_config.h"
#include "server/session_registry.h"

namespace kura::server {

class TCallbackChannel;

// What the connection does after a request.
enum class TAfterRequest {
  kReply,          // send the packed reply
  kNoReply,        // ping, logout, callback answers
  kReplyAndClose,  // send the reply, then close (a refused connect)
  kClose,          // close without a reply (logout, a broken exchange)
  kKeepAndClose,   // close; the reply, which the lost client missed, is kept for its reconnect
};

// The longest message a connection that has not logged in may send, announced or decompressed.
// A client's connect, reconnect and login requests take a few hundred bytes.
inline constexpr uint32_t kLoginMessageCap = 4096;

struct TConnection {
  uint64_t id = 0;
  std::string address;  // the client's address, which failed logins are counted against
  std::shared_ptr<TServerSession> session;
  bool encrypted = false;  // the client asked for encrypted messages
  int failedLogins = 0;    // the connection closes after the third refused login
  uint64_t takenFrom = 0;  // set when a reconnect took the session from another connection
  // The cipher of this connection, keyed by the server's encryption password. A cipher carries
  // its chain state, so no two connections share one. Made when first needed.
  std::unique_ptr<TSessionCipher> cipher;
  TCallbackChannel* callbacks = nullptr;  // the channel of this connection's callbacks
  uint8_t compressionSetting = 0;         // the client's setting in the request being served
  bool lost = false;  // the connection broke inside a request: it closes without a reply
  // Set by a reconnect whose client counts its replies, for the first request that follows.
  struct TResume {
    uint32_t repliesReceived = 0;
    bool resent = false;  // that request is the client's last one sent again
  };
  std::optional<TResume> resume;
};

// Answers a request code that the handler itself does not serve (the test server's own
// requests): true when it did, with the reply's items written.
using TExtraRequests = std::function<bool(TServerSession& session, uint16_t code,
                                          TRemoteMessage& request, TRemoteMessage& reply)>;

// The cursor of the session with that handle; raises 11010 for an unknown handle
// (cursor_requests.cpp).
TDataCursor& CursorOf(TServerSession& session, uint32_t handle);
// The same for a request that needs the cursor open (navigation, refresh, records and their
// locks, BLOBs, filters, text and stream transfers): a closed one raises 11010 as an unknown
// handle does.
TDataCursor& OpenCursorOf(TServerSession& session, uint32_t handle);
// Takes the statements of database (which frees them as it closes) and their result cursors out
// of the session's handles (statement_requests.cpp).
void ForgetStatementsOf(TServerSession& session, const TDataDirectory* database);
// Opens the result named by session.resultToOpen, if it is still closed, as the client's open
// request would (statement_requests.cpp). A failure leaves it closed: the open request fails the
// same way and reports it.
void OpenResultAhead(TServerSession& session);
// Takes up a result opened ahead as the session's next request begins: when the request is the
// client's open of that cursor (openHandle, 0 for any other request) with the settings it was
// opened with (name, exclusive, read-only), it stays open; otherwise it is closed again, as it
// was before (statement_requests.cpp).
void SettleResultOpenedAhead(TServerSession& session, uint32_t openHandle = 0,
                             const std::string& name = {}, bool exclusive = false,
                             bool readOnly = false);

// Reads the first records of the result named by session.batchToRead, as the client's first
// request for them would, once the execution's reply is out (navigation_requests.cpp). A failure
// leaves the result at its beginning: that request reads the records itself and reports it.
void ReadBatchAhead(TServerSession& session);
// Sets a result whose first records were read ahead to its beginning again, where the execution
// left it, and lets the records go: the session's next request is not the one they answer
// (navigation_requests.cpp).
void SettleBatchReadAhead(TServerSession& session);

class TRequestHandler {
 public:
  // engine compresses and enciphers the messages; it must outlive the handler, as must clock, which
  // paces failed logins (nullptr: the system's clock).
  TRequestHandler(const TDataEngine& engine, const TServerConfig& config,
                  TSessionRegistry& registry, TServerClock* clock = nullptr);

  // The cipher the connection's messages use now: none during the connect exchange or without
  // encryption.
  TSessionCipher* MessageCipher(TConnection& connection);

  // Handles request and, unless the result says otherwise, leaves the packed reply in reply. A
  // request sent again after a reconnect, whose reply the client missed, gets that reply without
  // running again (reply_ledger.h).
  TAfterRequest Handle(TConnection& connection, TRemoteMessage& request, TRemoteMessage& reply);
  // The longest request the connection may send now (kLoginMessageCap before its login).
  uint32_t RequestCap(const TConnection& connection) const;
  // Answers a request whose payload does not decompress with the error reply 15002 (before the
  // login: closes the connection).
  TAfterRequest HandleBadPayload(TConnection& connection, TRemoteMessage& request,
                                 TRemoteMessage& reply);
  // Work that follows the reply just sent, before the connection reads the session's next
  // request: the client is on its way with that request meanwhile. Only the session's own
  // objects are touched here; what other sessions or processes can see was settled before the
  // reply. REQUIRES: called by the connection's thread right after the reply went out.
  void AfterReply(TConnection& connection);
  // Handles a request that arrives while a callback waits for its answer: ping, adding or
  // removing table passwords, and a cursor's full-text parameters; any other request gets the
  // error reply 11308.
  TAfterRequest HandleWhileWaiting(TConnection& connection, TRemoteMessage& request,
                                   TRemoteMessage& reply);
  // Packs reply with the result code, in the connection's cipher unless plain.
  void packReply(TConnection& connection, TRemoteMessage& reply, uint16_t code,
                 uint8_t compressionSetting, bool plain = false);
  // Requests beyond the handler's own; set before the server starts.
  void SetExtraRequests(TExtraRequests extra) { extra_ = std::move(extra); }

  // Packs reply as an error reply with code and the message text.
  void PackErrorReply(TConnection& connection, TRemoteMessage& reply, uint16_t code,
                      const std::string& message, uint8_t compressionSetting);
  // The same with the names of context (database, table, field, index, ...) and its code.
  void PackErrorReply(TConnection& connection, TRemoteMessage& reply, const TErrorContext& context,
                      uint8_t compressionSetting);

  // The time a session whose connection dropped waits for a reconnect.
  uint32_t GraceMs() const { return config_.graceSeconds * 1000; }
  // True while connection owns its session: no reconnect has taken it elsewhere.
  bool OwnsSession(TConnection& connection) {
    return connection.session && registry_.Owns(connection.session, connection.id);
  }

  const TMD5Digest& Signature() const { return signature_; }
  const TDataEngine& Engine() const { return engine_; }

 private:
  TAfterRequest connect(TConnection& connection, TRemoteMessage& request, TRemoteMessage& reply);
  TAfterRequest reconnect(TConnection& connection, TRemoteMessage& request, TRemoteMessage& reply);
  TAfterRequest login(TConnection& connection, TRemoteMessage& request, TRemoteMessage& reply);
  // Handle for a connection with a session, under the session's mutex.
  TAfterRequest handleInSession(TConnection& connection, TRemoteMessage& request,
                                TRemoteMessage& reply);
  // The first request after a reconnect: true when reply now holds the kept reply that answers
  // it. Otherwise the kept reply is released. REQUIRES: the session's mutex is held.
  bool answeredFromLedger(TConnection& connection, TRemoteMessage& request, TRemoteMessage& reply);
  // Counts and keeps reply when after sends it. REQUIRES: the session's mutex is held.
  void recordReply(TConnection& connection, TAfterRequest after, const TRemoteMessage& request,
                   const TRemoteMessage& reply);
  void sessionParams(TServerSession& session, TRemoteMessage& request);
  // Adds or removes table passwords of session (codes 80, 90, 100).
  void passwordRequest(TDataSession& session, uint16_t code, TRemoteMessage& request);
  // The database requests (open, close, table names, table exists, transactions), answered in
  // reply; false for any other code. Engine errors pass to the caller (database_requests.cpp).
  bool databaseRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                       TRemoteMessage& reply);
  // The cursor requests (create, open, close, free, refresh, unlock record, flush buffers, create
  // table);
  // false for any other code (cursor_requests.cpp).
  // The navigation requests (index name, begin, end, record number, next and prior records with
  // read-ahead, bookmarks, key searches, Locate, ranges); false for any other code
  // (navigation_requests.cpp).
  bool navigationRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                         TRemoteMessage& reply);
  bool cursorRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                     TRemoteMessage& reply);
  // The filter requests (add expression and callback filters, drop, activate, deactivate);
  // false for any other code (filter_requests.cpp).
  bool filterRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                     TRemoteMessage& reply);
  // The record requests (current record, append, modify, delete, cancel); false for any other
  // code (record_requests.cpp).
  bool recordRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                     TRemoteMessage& reply);
  // The BLOB requests (open, free, free all) and the copy of the current record; false for any
  // other code (blob_requests.cpp).
  bool blobRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                   TRemoteMessage& reply);
  // The connection's own cipher, made on first use.
  TSessionCipher& cipherOf(TConnection& connection);
  // Import, export, table streams, backup, backup information and restore; false for any other
  // code (transfer_requests.cpp).
  bool transferRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                       TRemoteMessage& reply);
  // The table and index maintenance requests (add and delete index, header, delete, rename,
  // empty, copy, optimise, repair); false for any other code (maintenance_requests.cpp).
  bool maintenanceRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                          TRemoteMessage& reply);
  // The SQL statement requests (create, prepare, execute, free); false for any other code
  // (statement_requests.cpp).
  bool statementRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                        TRemoteMessage& reply);
  // Table alteration and upgrade; false for any other code (alteration_requests.cpp).
  bool alterationRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                         TRemoteMessage& reply);
  // The folder of the database a client names as a copy's target: "" and "Memory" as they are,
  // else a database of the configuration (11010 for any other name).
  std::string copyTarget(const std::string& name) const;

  const TDataEngine& engine_;
  const TServerConfig& config_;
  TSessionRegistry& registry_;
  TMD5Digest signature_;
  TServerClock& clock_;
  TLoginThrottle throttle_;
  // What the password of an unknown user is checked against: a hash that costs as much as the
  // costliest user's, so that the time of a refusal does not tell which user names exist.
  std::string standInHash_;
  TExtraRequests extra_;
  // Keeps the SQL of every client session inside the database folders.
  std::shared_ptr<const TPathPolicy> pathPolicy_;
};

}  // namespace kura::server
