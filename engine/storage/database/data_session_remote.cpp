// The remote side of TDataSession: connection, the connect, reconnect, login and logout
// exchanges, sending and receiving messages, server callbacks and error replies.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/library/engine_error.h"
#include "engine/library/little_endian.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/engine_errors.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_errors.h"
#include "platform/os_identity.h"

namespace kura {

namespace {

// The digest every client accepts beside its own signature's.
const TMD5Digest& defaultSignatureDigest() {
  static const TMD5Digest digest = DigestString("KURA_SIG");
  return digest;
}

uint32_t timeoutMs(uint16_t seconds) { return uint32_t{seconds} * 1000; }

}  // namespace

void TDataSession::RaiseRemoteError(uint16_t code, const std::string& user) {
  TErrorContext context;
  context.errorCode = code;
  context.serverName = GetServerName();
  context.userName = user;
  context.sessionId = sessionId_;
  context.socketErrorCode = GetLastOSError();
  EngineRaiseError(context);
}

void TDataSession::LockRemote() {
  LockSection(requestLock_);
  ++lockDepth_;
}

void TDataSession::UnlockRemote() {
  // Only the outermost holder gives the memory back: an inner exchange (a reconnect inside a
  // request) must not drop the request its caller is about to send again.
  if (--lockDepth_ == 0) {
    request_.Shrink();
    reply_.Shrink();
  }
  UnlockSection(requestLock_);
}

TSessionCipher* TDataSession::messageCipher() {
  return remoteEncryption_ && !inConnectExchange_ ? cipher_.get() : nullptr;
}

void TDataSession::trace(TTraceRecord record) {
  if (!RemoteTrace || !onRemoteTrace_) return;
  record.time = CurrentDateTime();
  record.remoteEncryption = remoteEncryption_;
  record.remoteCompression = RemoteCompression;
  record.remoteHost = RemoteHost;
  record.remoteAddress = RemoteAddress;
  record.remotePort = RemotePort;
  record.remoteService = RemoteService;
  record.remoteUser = RemoteUser;
  try {
    onRemoteTrace_(record);
  } catch (...) {
    // A failing trace hook must not break the exchange it watches.
  }
}

void TDataSession::reportProgress(bool sending, uint32_t bytes, int percent) {
  if (pinging_) return;
  const TRemoteProgressHook& hook = sending ? onSendProgress_ : onReceiveProgress_;
  if (hook) hook(bytes, percent);
}

// ---- connection ----

void TDataSession::openSocket(TTraceKind kind) {
  uint32_t started = GetTicks();
  std::string host = RemoteHost.empty() ? RemoteAddress : RemoteHost;
  uint32_t port = RemotePort;
  if (port == 0 && !RemoteService.empty())
    port = static_cast<uint32_t>(std::atoi(RemoteService.c_str()));
  socket_ = SocketConnect(host, port, std::min<uint32_t>(timeoutMs(RemoteTimeout), 30000));
  inbox_.Reset(socket_);
  if (socket_ == kInvalidSocket) {
    int error = GetLastOSError();
    Disconnect();
    SetLastOSError(error);
    RaiseRemoteError(remote_error::kConnect);
  }
  TTraceRecord record;
  record.kind = kind;
  record.durationMs = TicksSince(started);
  trace(record);
}

void TDataSession::Connect() {
  if (Connected()) return;
  stopAsking_ = false;
  sessionId_ = 0;
  repliesReceived_ = 0;
  serverText_.clear();
  loggedIn_ = false;
  openSocket(TTraceKind::kConnect);
  cipher_ = std::make_unique<TSessionCipher>(engine_, remoteEncryptionPassword_);
  runConnectExchange(&TDataSession::sendConnectParams);
}

void TDataSession::sendConnectParams() {
  TRemoteLock lock(*this);
  SetRequestCode(REQUEST_CONNECTPARAMS);
  BeginRequest();
  request_.WriteInt64(kRemoteClientVersion);
  request_.WriteUInt8(remoteEncryption_ ? 1 : 0);
  request_.WriteString(GetMachineName() + std::to_string(GetProcessID()));
  request_.WriteUInt32(GetThreadID());
  PackRequest();
  SendRequest();
  ReceiveReply();
  if (uint16_t code = GetResultCode(); code != 0) {
    Disconnect();
    RaiseRemoteError(code);
  }
  sessionId_ = static_cast<int32_t>(reply_.ReadUInt32());
  serverVersion_ = reply_.ReadInt64();
  if (serverVersion_ >= kVersionConnectExtra) serverExtra_ = reply_.ReadUInt32();
  reply_.ReadString();
  if (serverVersion_ >= kVersionServerText) serverText_ = reply_.ReadString();
}

void TDataSession::Reconnect() {
  if (Connected()) return;
  openSocket(TTraceKind::kReconnect);
  if (!cipher_) cipher_ = std::make_unique<TSessionCipher>(engine_, remoteEncryptionPassword_);
  runConnectExchange(&TDataSession::sendReconnect);
}

void TDataSession::runConnectExchange(void (TDataSession::*exchange)()) {
  inConnectExchange_ = true;
  try {
    (this->*exchange)();
  } catch (...) {
    inConnectExchange_ = false;
    Disconnect();
    throw;
  }
  inConnectExchange_ = false;
}

void TDataSession::sendReconnect() {
  TRemoteLock lock(*this);
  // The caller may be in the middle of a request that it sends again after the reconnect.
  TKeptRequest kept(*this);
  SetRequestCode(REQUEST_RECONNECT);
  BeginRequest();
  request_.WriteInt64(kRemoteClientVersion);
  request_.WriteUInt32(static_cast<uint32_t>(sessionId_));
  request_.WriteUInt8(remoteEncryption_ ? 1 : 0);
  request_.WriteString(GetMachineName() + std::to_string(GetProcessID()));
  request_.WriteUInt32(GetThreadID());
  if (serverVersion_ >= kVersionServerText) request_.WriteString(serverText_);
  if (serverVersion_ >= kVersionResumeReplies) {
    request_.WriteUInt32(repliesReceived_);
    request_.WriteUInt8(resending_ ? 1 : 0);
  }
  PackRequest();
  SendRequest();
  ReceiveReply();
  if (uint16_t code = GetResultCode(); code != 0) {
    Disconnect();
    RaiseRemoteError(code);
  }
}

void TDataSession::Disconnect() {
  if (socket_ == kInvalidSocket) return;
  SocketClose(socket_);
  inbox_.Reset(kInvalidSocket);
  TTraceRecord record;
  record.kind = TTraceKind::kDisconnect;
  trace(record);
}

void TDataSession::EnsureConnected(bool ask) {
  if (Connected()) return;
  if (ask) {
    AskReconnect();
  } else {
    Reconnect();
  }
}

void TDataSession::AskReconnect() {
  if (stopAsking_) throw EAbort();
  if (onRemoteReconnect_) {
    bool continueOn = true;
    bool stopAsking = stopAsking_;
    onRemoteReconnect_(continueOn, stopAsking);
    if (!continueOn) {
      stopAsking_ = stopAsking;
      throw EAbort();
    }
    stopAsking_ = false;
  }
  Reconnect();
}

void TDataSession::Login() {
  if (!Connected()) Connect();
  TRemoteLock lock(*this);
  int refused = 0;
  for (;;) {
    if (RemoteUser.empty() || RemotePassword.empty()) {
      std::string user = RemoteUser;
      std::string password = RemotePassword;
      if (!onRemoteLogin_ || !onRemoteLogin_(user, password)) {
        Disconnect();
        RaiseRemoteError(remote_error::kInvalidLogin, user);
      }
      RemoteUser = user;
      RemotePassword = password;
    }
    std::string triedUser = RemoteUser;
    std::vector<uint8_t> block = BuildLoginBlock(RemoteUser, RemotePassword);
    cipher_->Encrypt(block.data(), block.size());
    SetRequestCode(REQUEST_LOGIN);
    BeginRequest();
    request_.WriteUInt32(static_cast<uint32_t>(block.size()));
    WriteItem(block.data(), static_cast<uint32_t>(block.size()));
    PackRequest();
    Execute();
    uint16_t code = GetResultCode();
    if (code == 0) {
      loggedIn_ = true;
      startPing();
      return;
    }
    if (code != remote_error::kInvalidLogin) {
      Disconnect();
      RaiseRemoteError(code, triedUser);
    }
    RemoteUser.clear();
    RemotePassword.clear();
    if (++refused == 3) {
      Disconnect();
      RaiseRemoteError(remote_error::kInvalidLogin, triedUser);
    }
  }
}

void TDataSession::Logout() {
  if (!loggedIn_) return;
  stopPing();
  try {
    TRemoteLock lock(*this);
    EnsureConnected(true);
    SetRequestCode(REQUEST_LOGOUT);
    BeginRequest();
    PackRequest();
    try {
      SendRequest();
    } catch (const EKuraEngineError&) {
      AskReconnect();
      SendRequest();
    }
  } catch (...) {
    // A logout that cannot reach the server leaves it to end the session after its grace time.
  }
  loggedIn_ = false;
  Disconnect();
}

void TDataSession::SendSessionParams() {
  TRemoteLock lock(*this);
  EnsureConnected(true);
  SetRequestCode(REQUEST_SESSIONPARAMS);
  BeginRequest();
  request_.WriteUInt8(forceBufferFlush_ ? 1 : 0);
  request_.WriteUInt8(strictChangeDetection_ ? 1 : 0);
  request_.WriteUInt8(lockRetryCount_);
  request_.WriteUInt16(lockWaitTime_);
  request_.WriteUInt8(lockProtocol_);
  request_.WriteUInt16(progressSteps_);
  PackRequest();
  Execute();
  CheckReply();
}

// ---- messages ----

void TDataSession::PackRequest() {
  int level = ChooseCompressionLevel(request_.PayloadLength(), RemoteCompression, serverVersion_);
  request_.Pack(engine_, signatureDigest_, requestCode_, level, RemoteCompression, messageCipher());
}

void TDataSession::sendMessage() {
  uint32_t started = GetTicks();
  uint32_t total = request_.TotalLength();
  int step = ProgressPercentStep();
  reportProgress(true, 0, 0);
  uint32_t sent = 0;
  int lastPercent = 0;
  while (sent < total) {
    if (!Connected()) throw EAbort();
    uint32_t chunk = std::min(kMessageChunkSize, total - sent);
    int64_t done = SocketSend(socket_, request_.Data() + sent, chunk);
    if (done < 0) throw EAbort();
    sent += static_cast<uint32_t>(done);
    int percent = static_cast<int>(uint64_t{sent} * 100 / total);
    if (percent - lastPercent >= step) {
      reportProgress(true, sent, percent);
      lastPercent = percent;
    }
  }
  reportProgress(true, total, 100);
  // Every request passes here: its trace record (names and all) is made only when it is wanted.
  if (!RemoteTrace || !onRemoteTrace_) return;
  TTraceRecord record;
  record.kind = TTraceKind::kRequest;
  record.durationMs = TicksSince(started);
  record.requestCode = requestCode_;
  record.requestName = RequestName(requestCode_);
  record.requestSize = total;
  trace(std::move(record));
}

void TDataSession::SendRequest() {
  bool complete = false;
  try {
    if (Connected()) {
      sendMessage();
      complete = true;
    }
  } catch (const EAbort&) {
  }
  if (!complete) {
    int error = GetLastOSError();
    Disconnect();
    SetLastOSError(error);
    RaiseRemoteError(remote_error::kCommLost);
  }
}

TDataSession::TReceiveResult TDataSession::receiveMessage() {
  uint32_t wait = timeoutMs(RemoteTimeout);
  const int ready = inbox_.Wait(wait, true);
  if (ready == kSocketTimedOut) return TReceiveResult::kTimeout;
  if (ready != kSocketReadable) return TReceiveResult::kBroken;
  uint32_t started = GetTicks();
  reportProgress(false, 0, 0);
  // Once a message has begun, a part that does not come in time leaves the stream out of step:
  // the message is broken rather than a time-out the caller could wait through. The digest is
  // checked before the length is waited for.
  uint8_t head[kMessageCipherOffset];
  if (!inbox_.ReceiveAll(head, 16, wait)) return TReceiveResult::kBroken;
  TMD5Digest digest;
  std::memcpy(digest.data(), head, 16);
  if (!DigestsEqual(digest, signatureDigest_) && !DigestsEqual(digest, defaultSignatureDigest())) {
    return TReceiveResult::kBroken;
  }
  if (!inbox_.ReceiveAll(head + 16, kMessageCipherOffset - 16, wait)) {
    return TReceiveResult::kBroken;
  }
  uint32_t total = DecodeFixed32(head + 16);
  if (!ValidMessageLength(total, RemoteReplyCap)) return TReceiveResult::kBroken;
  // The buffer grows as the bytes come, not on the announced length alone: a server that
  // announces a large reply and sends little costs little.
  reply_.BeginReceive(total);
  std::memcpy(reply_.ReceiveSpace(0, sizeof(head)), head, sizeof(head));
  uint32_t received = sizeof(head);
  int step = ProgressPercentStep();
  int lastPercent = 0;
  while (received < total) {
    uint32_t chunk = std::min(kMessageChunkSize, total - received);
    uint8_t* space = reply_.ReceiveSpace(received, received + chunk);
    if (!inbox_.ReceiveAll(space, chunk, wait)) return TReceiveResult::kBroken;
    received += chunk;
    int percent = static_cast<int>(uint64_t{received} * 100 / total);
    if (percent - lastPercent >= step) {
      reportProgress(false, received, percent);
      lastPercent = percent;
    }
  }
  reportProgress(false, total, 100);
  TUnpackResult unpacked = reply_.Unpack(engine_, messageCipher(), RemoteReplyCap);
  if (unpacked == TUnpackResult::kBroken) return TReceiveResult::kBroken;
  if (unpacked == TUnpackResult::kBadCompression) EngineRaiseError(remote_error::kUncompress);
  if (RemoteTrace && onRemoteTrace_) {
    TTraceRecord record;
    record.kind = TTraceKind::kReply;
    record.durationMs = TicksSince(started);
    record.resultCode = reply_.Code();
    record.resultName = ErrorName(reply_.Code());
    record.replySize = kMessageHeaderSize + reply_.Header().payloadLength;
    trace(std::move(record));
  }
  return TReceiveResult::kComplete;
}

void TDataSession::answerCallback(uint8_t answer) { AnswerCallback({answer}); }

void TDataSession::AnswerCallback(std::initializer_list<uint8_t> answers) {
  // The answer is a request of its own; the request being served is kept so that it can still
  // be sent again after a lost connection.
  TKeptRequest kept(*this);
  SetRequestCode(REQUEST_CALLBACKRESPONSE);
  BeginRequest();
  for (uint8_t answer : answers) request_.WriteUInt8(answer);
  PackRequest();
  SendRequest();
}

int TDataSession::ReceiveReply() {
  for (;;) {
    if (!Connected()) RaiseRemoteError(remote_error::kCommLost);
    TReceiveResult result = receiveMessage();
    if (result == TReceiveResult::kBroken) {
      int error = GetLastOSError();
      Disconnect();
      SetLastOSError(error);
      RaiseRemoteError(remote_error::kCommLost);
    }
    if (result == TReceiveResult::kTimeout) {
      if (!onRemoteTimeout_) {
        Disconnect();
        RaiseRemoteError(remote_error::kCommLost);
      }
      bool stayConnected = false;
      onRemoteTimeout_(stayConnected);
      if (!stayConnected) {
        Disconnect();
        throw EAbort();
      }
      continue;
    }
    if (GetResultCode() != remote_error::kCallback) {
      if (!inConnectExchange_) ++repliesReceived_;
      return -1;
    }
    uint16_t kind = reply_.ReadUInt16();
    if (kind == kCallbackPassword) {
      bool answer = false;
      {
        // The hook may add the password, a request of its own.
        TKeptRequest kept(*this);
        answer = AskPassword();
      }
      answerCallback(answer ? 1 : 0);
    } else if (kind == kCallbackProcedureProgress) {
      std::string status = reply_.ReadString();
      int percent = reply_.ReadUInt16();
      bool abort = reply_.ReadBool();
      if (onProcedureProgress_) {
        TKeptRequest kept(*this);
        onProcedureProgress_(status, percent, abort);
      }
      answerCallback(abort ? 1 : 0);
    } else {
      return kind;
    }
  }
}

int TDataSession::Execute() {
  try {
    SendRequest();
    return ReceiveReply();
  } catch (const EAbort&) {
    RaiseRemoteError(remote_error::kCommLost);
  } catch (const EKuraEngineError&) {
    // Only a lost connection is worth a second try. The reconnect tells a server that keeps its
    // last reply how many replies arrived here and that the request comes again: one whose reply
    // was lost is answered from that reply rather than run a second time.
    if (Connected()) throw;
  }
  resending_ = true;
  try {
    AskReconnect();
  } catch (...) {
    resending_ = false;
    throw;
  }
  resending_ = false;
  SendRequest();
  return ReceiveReply();
}

void TDataSession::CheckReply() {
  if (GetResultCode() != 0) RaiseReplyError();
}

void TDataSession::RaiseReplyError() {
  TErrorContext context;
  context.errorCode = GetResultCode();
  context.serverName = GetServerName();
  context.sessionId = sessionId_;
  // What went wrong is the server's code: a reply that lacks some of the names still raises it,
  // with the names it has, rather than the error of reading past its end.
  try {
    context.userName = reply_.ReadString();
    context.databaseName = reply_.ReadString();
    context.tableName = reply_.ReadString();
    context.fieldName = reply_.ReadString();
    context.indexName = reply_.ReadString();
    context.message = reply_.ReadString();
    context.procedureName = reply_.ReadString();
    context.eventName = reply_.ReadString();
    if (serverVersion_ >= kVersionErrorPosition) {
      context.line = static_cast<int32_t>(reply_.ReadUInt32());
      context.column = static_cast<int32_t>(reply_.ReadUInt32());
    }
  } catch (const EKuraEngineError&) {
  }
  EngineRaiseError(context);
}

// ---- ping ----

void TDataSession::ping() {
  {
    TRemoteLock lock(*this);
    try {
      if (!Connected()) Reconnect();
      SetRequestCode(REQUEST_PING);
      BeginRequest();
      PackRequest();
      try {
        SendRequest();
      } catch (const EKuraEngineError&) {
        Reconnect();
        SendRequest();
      }
    } catch (...) {
      // A failed ping is left for the next request of the application to discover.
    }
  }
  pinging_ = false;
}

}  // namespace kura
