#include "server/request_handler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_identity.h"
#include "server/callback_channel.h"
#include "server/user_password.h"

namespace kura::server {

namespace {

// The version this server answers with: it keeps its last reply for a request sent again.
constexpr int64_t kServerVersion = kVersionResumeReplies;
constexpr uint16_t kUnknownError = 11047;

// The compression setting the client used, which the reply mirrors.
uint8_t settingOf(const TRemoteMessage& request) {
  uint8_t byte = request.Header().compression;
  return byte < 10 ? byte : byte / 10;
}

TServerClock& systemClock() {
  static TSystemServerClock clock;
  return clock;
}

// A hash of a random password with the iteration count of the costliest configured user.
std::string standInHash(const TServerConfig& config) {
  uint32_t iterations = 0;
  for (const auto& [name, stored] : config.users) {
    iterations = std::max(iterations, UserPasswordIterations(stored));
  }
  return HashUserPassword(NewGUIDString(), iterations != 0 ? iterations : kDefaultHashIterations);
}

}  // namespace

TRequestHandler::TRequestHandler(const TDataEngine& engine, const TServerConfig& config,
                                 TSessionRegistry& registry, TServerClock* clock)
    : engine_(engine),
      config_(config),
      registry_(registry),
      signature_(DigestString(config.signature)),
      clock_(clock != nullptr ? *clock : systemClock()),
      throttle_(config.loginFreeFailures, config.loginFailureDelayMs, clock_),
      standInHash_(standInHash(config)),
      pathPolicy_(std::make_shared<TFolderPathPolicy>(DatabaseFolders(config))) {}

TSessionCipher& TRequestHandler::cipherOf(TConnection& connection) {
  if (!connection.cipher) {
    connection.cipher = std::make_unique<TSessionCipher>(engine_, config_.encryptionPassword);
  }
  return *connection.cipher;
}

TSessionCipher* TRequestHandler::MessageCipher(TConnection& connection) {
  return connection.session && connection.encrypted ? &cipherOf(connection) : nullptr;
}

void TRequestHandler::packReply(TConnection& connection, TRemoteMessage& reply, uint16_t code,
                                uint8_t compressionSetting, bool plain) {
  int level = ChooseCompressionLevel(reply.PayloadLength(), compressionSetting, kServerVersion);
  reply.Pack(engine_, signature_, code, level, compressionSetting,
             plain ? nullptr : MessageCipher(connection));
}

void TRequestHandler::PackErrorReply(TConnection& connection, TRemoteMessage& reply, uint16_t code,
                                     const std::string& message, uint8_t compressionSetting) {
  TErrorContext context;
  context.errorCode = code;
  context.message = message;
  PackErrorReply(connection, reply, context, compressionSetting);
}

void TRequestHandler::PackErrorReply(TConnection& connection, TRemoteMessage& reply,
                                     const TErrorContext& context, uint8_t compressionSetting) {
  reply.Begin();
  std::string user = connection.session ? connection.session->user : "";
  reply.WriteString(user);
  reply.WriteString(context.databaseName);
  reply.WriteString(context.tableName);
  reply.WriteString(context.fieldName);
  reply.WriteString(context.indexName);
  reply.WriteString(context.message);
  reply.WriteString(context.procedureName);
  reply.WriteString(context.eventName);
  reply.WriteUInt32(static_cast<uint32_t>(context.line));
  reply.WriteUInt32(static_cast<uint32_t>(context.column));
  packReply(connection, reply, context.errorCode, compressionSetting);
}

TAfterRequest TRequestHandler::Handle(TConnection& connection, TRemoteMessage& request,
                                      TRemoteMessage& reply) {
  uint16_t code = request.Code();
  // Until the connect or reconnect exchange has run, nothing else is answered.
  if (!connection.session) {
    if (code == REQUEST_CONNECTPARAMS) return connect(connection, request, reply);
    if (code == REQUEST_RECONNECT) return reconnect(connection, request, reply);
    return TAfterRequest::kClose;
  }
  if (!connection.session->loggedIn && code != REQUEST_LOGIN) {
    PackErrorReply(connection, reply, remote_error::kNoLogin, "", settingOf(request));
    return TAfterRequest::kReplyAndClose;
  }
  if (code == REQUEST_PING || code == REQUEST_CALLBACKRESPONSE) return TAfterRequest::kNoReply;
  if (code == REQUEST_LOGOUT) {
    registry_.Remove(connection.session);
    connection.session.reset();
    return TAfterRequest::kClose;
  }
  TServerSession& session = *connection.session;
  std::lock_guard<std::mutex> lock(session.mutex);
  // Work after an earlier reply that has not run goes with it; a result table to delete goes
  // now.
  session.resultToOpen = 0;
  session.batchToRead = 0;
  session.resultToRelease.reset();
  if (answeredFromLedger(connection, request, reply)) return TAfterRequest::kReply;
  TAfterRequest after = handleInSession(connection, request, reply);
  recordReply(connection, after, request, reply);
  return after;
}

bool TRequestHandler::answeredFromLedger(TConnection& connection, TRemoteMessage& request,
                                         TRemoteMessage& reply) {
  TReplyLedger& ledger = connection.session->replies;
  std::optional<TConnection::TResume> resume = std::exchange(connection.resume, std::nullopt);
  if (resume && ledger.Resume(resume->repliesReceived, resume->resent, request)) {
    const std::vector<uint8_t>& kept = ledger.KeptReply();
    uint8_t* bytes = reply.PrepareReceive(static_cast<uint32_t>(kept.size()));
    std::copy(kept.begin(), kept.end(), bytes);
    // The cipher restarts with every message, so only a change of the encryption setting
    // between the connections calls for a new encipherment.
    uint32_t enciphered = static_cast<uint32_t>(kept.size()) - kMessageCipherOffset;
    if (ledger.KeptEnciphered() && !connection.encrypted) {
      cipherOf(connection).Decrypt(bytes + kMessageCipherOffset, enciphered);
    } else if (!ledger.KeptEnciphered() && connection.encrypted) {
      cipherOf(connection).Encrypt(bytes + kMessageCipherOffset, enciphered);
    }
    return true;
  }
  // A new request: the client has the last reply, or will never ask for it again.
  ledger.Release();
  return false;
}

void TRequestHandler::recordReply(TConnection& connection, TAfterRequest after,
                                  const TRemoteMessage& request, const TRemoteMessage& reply) {
  if (after != TAfterRequest::kReply && after != TAfterRequest::kReplyAndClose &&
      after != TAfterRequest::kKeepAndClose)
    return;
  connection.session->replies.Record(request, reply, MessageCipher(connection) != nullptr);
}

uint32_t TRequestHandler::RequestCap(const TConnection& connection) const {
  return connection.session && connection.session->loggedIn ? config_.messageCap : kLoginMessageCap;
}

TAfterRequest TRequestHandler::HandleBadPayload(TConnection& connection, TRemoteMessage& request,
                                                TRemoteMessage& reply) {
  if (!connection.session || !connection.session->loggedIn) return TAfterRequest::kClose;
  uint8_t byte = request.Header().compression;
  PackErrorReply(connection, reply, remote_error::kUncompress, "", byte < 10 ? byte : byte / 10);
  // The client counts this reply as any other.
  if (connection.session) {
    std::lock_guard<std::mutex> lock(connection.session->mutex);
    TReplyLedger& ledger = connection.session->replies;
    if (std::optional<TConnection::TResume> resume =
            std::exchange(connection.resume, std::nullopt)) {
      ledger.Resume(resume->repliesReceived, false, request);
    }
    ledger.Release();
    recordReply(connection, TAfterRequest::kReply, request, reply);
  }
  return TAfterRequest::kReply;
}

TAfterRequest TRequestHandler::handleInSession(TConnection& connection, TRemoteMessage& request,
                                               TRemoteMessage& reply) {
  TServerSession& session = *connection.session;
  uint16_t code = request.Code();
  uint8_t setting = settingOf(request);
  // Callbacks of this request go to this connection's client, and only while it runs.
  connection.compressionSetting = setting;
  session.callbacks = connection.callbacks;
  if (session.callbacks != nullptr) session.callbacks->BeginRequest();
  bool unwoundByLoss = false;  // the request ended because a callback could not be answered
  struct TEndCallbacks {
    TServerSession& session;
    ~TEndCallbacks() { session.callbacks = nullptr; }
  } endCallbacks{session};
  // Every file the request opens, creates, deletes or renames stays in the session's folders.
  TPathPolicyScope confined(session.engineSession);
  try {
    if (code == REQUEST_LOGIN) return login(connection, request, reply);
    if (!session.loggedIn) {
      PackErrorReply(connection, reply, remote_error::kNoLogin, "", setting);
      return TAfterRequest::kReply;
    }
    reply.Begin();
    if (code != REQUEST_OPENCURSOR) SettleResultOpenedAhead(session);
    // A request for records settles them itself: it may be the one they answer.
    if (code != REQUEST_GETNEXTRECORD && code != REQUEST_GETPRIORRECORD)
      SettleBatchReadAhead(session);
    switch (code) {
      case REQUEST_SESSIONPARAMS:
        sessionParams(session, request);
        break;
      case REQUEST_ADDPASSWORD:
      case REQUEST_DELPASSWORD:
      case REQUEST_DELALLPASSWORDS:
        passwordRequest(session.engineSession, code, request);
        break;
      default:
        if (databaseRequest(session, code, request, reply)) break;
        if (cursorRequest(session, code, request, reply)) break;
        if (navigationRequest(session, code, request, reply)) break;
        if (recordRequest(session, code, request, reply)) break;
        if (blobRequest(session, code, request, reply)) break;
        if (transferRequest(session, code, request, reply)) break;
        if (maintenanceRequest(session, code, request, reply)) break;
        if (filterRequest(session, code, request, reply)) break;
        if (alterationRequest(session, code, request, reply)) break;
        if (statementRequest(session, code, request, reply)) break;
        if (extra_ && extra_(session, code, request, reply)) break;
        PackErrorReply(connection, reply, remote_error::kInvalidRequest, RequestName(code),
                       setting);
        return TAfterRequest::kReply;
    }
    packReply(connection, reply, 0, setting);
  } catch (const EKuraEngineError& error) {
    // The names of the failure travel with it, so the client's message names what failed.
    PackErrorReply(connection, reply, error.Context(), setting);
    unwoundByLoss = connection.lost && error.ErrorCode() == remote_error::kCommLost;
  } catch (const std::exception& error) {
    PackErrorReply(connection, reply, kUnknownError, error.what(), setting);
  }
  if (!connection.lost) return TAfterRequest::kReply;
  // A client lost during the request gets no reply now. A request that ran to its end without
  // it (or was ended for its long absence) keeps its reply for the client that reconnects and
  // sends the request again; one that unwound for want of an answer runs again then.
  return unwoundByLoss ? TAfterRequest::kClose : TAfterRequest::kKeepAndClose;
}

void TRequestHandler::AfterReply(TConnection& connection) {
  if (!connection.session) return;
  TServerSession& session = *connection.session;
  std::lock_guard<std::mutex> lock(session.mutex);
  TPathPolicyScope confined(session.engineSession);
  session.resultToRelease.reset();
  if (session.resultToOpen != 0) OpenResultAhead(session);
  if (session.batchToRead != 0) ReadBatchAhead(session);
}

TAfterRequest TRequestHandler::HandleWhileWaiting(TConnection& connection, TRemoteMessage& request,
                                                  TRemoteMessage& reply) {
  uint16_t code = request.Code();
  uint8_t setting = settingOf(request);
  if (code == REQUEST_PING) return TAfterRequest::kNoReply;
  // The session's mutex is held by the request that waits.
  try {
    reply.Begin();
    switch (code) {
      case REQUEST_ADDPASSWORD:
      case REQUEST_DELPASSWORD:
      case REQUEST_DELALLPASSWORDS:
        passwordRequest(connection.session->engineSession, code, request);
        packReply(connection, reply, 0, setting);
        break;
      case REQUEST_TEXTINDEXPARAMS:  // a client filter evaluating a text search
        cursorRequest(*connection.session, code, request, reply);
        packReply(connection, reply, 0, setting);
        break;
      default:
        PackErrorReply(connection, reply, remote_error::kInvalidRequest, RequestName(code),
                       setting);
        break;
    }
  } catch (const EKuraEngineError& error) {
    PackErrorReply(connection, reply, error.Context(), setting);
  }
  // The client counts this reply as any other: it answers a request made by one of its hooks.
  recordReply(connection, TAfterRequest::kReply, request, reply);
  return TAfterRequest::kReply;
}

TAfterRequest TRequestHandler::connect(TConnection& connection, TRemoteMessage& request,
                                       TRemoteMessage& reply) {
  uint8_t setting = settingOf(request);
  try {
    request.ReadInt64();  // client version
    bool encrypted = request.ReadBool();
    std::string clientName = request.ReadString();
    request.ReadUInt32();  // client thread
    if (config_.requireEncryption && !encrypted) {
      PackErrorReply(connection, reply, remote_error::kEncryptRequired, "", setting);
      return TAfterRequest::kReplyAndClose;
    }
    connection.encrypted = encrypted;
    auto session = registry_.Create(connection.id, clientName);
    // The session's SQL stays in the database folders and the private folder made for this
    // session (SetUpSessionFolders); the system's temporary folder, shared by all clients, stays
    // out of reach, so a session whose folder could not be made gets no canned results.
    session->engineSession.SetPathPolicy(pathPolicy_);
    reply.Begin();
    reply.WriteUInt32(static_cast<uint32_t>(session->id));
    reply.WriteInt64(kServerVersion);
    reply.WriteUInt32(0);
    reply.WriteString("kurasrv");
    reply.WriteString(session->token);
    packReply(connection, reply, 0, setting, /*plain=*/true);
    connection.session = std::move(session);
    return TAfterRequest::kReply;
  } catch (const EKuraEngineError& error) {
    PackErrorReply(connection, reply, error.ErrorCode(), "", setting);
    return TAfterRequest::kReplyAndClose;
  }
}

TAfterRequest TRequestHandler::reconnect(TConnection& connection, TRemoteMessage& request,
                                         TRemoteMessage& reply) {
  uint8_t setting = settingOf(request);
  try {
    request.ReadInt64();  // client version
    int32_t id = static_cast<int32_t>(request.ReadUInt32());
    bool encrypted = request.ReadBool();
    request.ReadString();  // client name
    request.ReadUInt32();  // client thread
    std::string token = request.AtEnd() ? "" : request.ReadString();
    // A client that counts its replies says how many arrived and whether its last request
    // comes again.
    std::optional<TConnection::TResume> resume;
    if (!request.AtEnd()) {
      TConnection::TResume counted;
      counted.repliesReceived = request.ReadUInt32();
      counted.resent = request.ReadBool();
      resume = counted;
    }
    if (config_.requireEncryption && !encrypted) {
      PackErrorReply(connection, reply, remote_error::kEncryptRequired, "", setting);
      return TAfterRequest::kReplyAndClose;
    }
    uint64_t previous = 0;
    auto session = registry_.Resume(id, token, connection.id, previous);
    if (!session) {
      // The session ended (logged out, or its grace time passed): the client must log in anew.
      PackErrorReply(connection, reply, remote_error::kNoLogin, "", setting);
      return TAfterRequest::kReplyAndClose;
    }
    connection.encrypted = encrypted;
    connection.takenFrom = previous;
    // The first request on this connection settles what the client's count says
    // (reply_ledger.h).
    connection.resume = resume;
    reply.Begin();
    packReply(connection, reply, 0, setting, /*plain=*/true);
    connection.session = std::move(session);
    return TAfterRequest::kReply;
  } catch (const EKuraEngineError& error) {
    PackErrorReply(connection, reply, error.ErrorCode(), "", setting);
    return TAfterRequest::kReplyAndClose;
  }
}

TAfterRequest TRequestHandler::login(TConnection& connection, TRemoteMessage& request,
                                     TRemoteMessage& reply) {
  uint8_t setting = settingOf(request);
  // An address that failed too often waits its turn before its login is even looked at.
  if (uint64_t wait = throttle_.Admit(connection.address); wait > 0) {
    clock_.SleepMs(static_cast<uint32_t>(wait));
  }
  uint32_t size = request.ReadUInt32();
  if (size == 0 || size > 520 || size % 8 != 0) EngineRaiseError(remote_error::kInvalidLogin);
  uint8_t block[520];
  if (request.ReadItem(block, sizeof(block)) != size) EngineRaiseError(remote_error::kInvalidLogin);
  cipherOf(connection).Decrypt(block, size);
  std::string user;
  std::string password;
  bool valid = ParseLoginBlock(block, size, user, password);
  auto found = valid ? config_.users.find(user) : config_.users.end();
  bool known = found != config_.users.end();
  // An unknown user's password is checked all the same, against the stand-in hash.
  bool verified = VerifyUserPassword(known ? found->second : standInHash_, password);
  if (known && verified) {
    connection.session->user = user;
    connection.session->loggedIn = true;
    reply.Begin();
    packReply(connection, reply, 0, setting);
    return TAfterRequest::kReply;
  }
  throttle_.Failed(connection.address);
  PackErrorReply(connection, reply, remote_error::kInvalidLogin, "", setting);
  // Three refusals end the connection: guessing costs a new connection every three tries.
  return ++connection.failedLogins >= 3 ? TAfterRequest::kReplyAndClose : TAfterRequest::kReply;
}

void TRequestHandler::passwordRequest(TDataSession& session, uint16_t code,
                                      TRemoteMessage& request) {
  if (code == REQUEST_ADDPASSWORD) {
    session.AddPassword(request.ReadString());
  } else if (code == REQUEST_DELPASSWORD) {
    session.RemovePassword(request.ReadString());
  } else {
    session.RemoveAllPasswords();
  }
}

void TRequestHandler::sessionParams(TServerSession& session, TRemoteMessage& request) {
  bool forceFlush = request.ReadBool();
  bool strict = request.ReadBool();
  uint8_t retries = request.ReadUInt8();
  uint16_t wait = request.ReadUInt16();
  uint8_t protocol = request.ReadUInt8();
  uint16_t steps = request.ReadUInt16();
  TDataSession& engine = session.engineSession;
  engine.SetForceBufferFlush(forceFlush);
  engine.SetStrictChangeDetection(strict);
  engine.SetLockRetryCount(retries);
  engine.SetLockWaitTime(wait);
  engine.SetLockProtocol(protocol == lpOptimistic ? lpOptimistic : lpPessimistic);
  engine.SetProgressSteps(steps);
}

}  // namespace kura::server
