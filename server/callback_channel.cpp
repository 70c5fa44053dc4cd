/*
 * Lets code running inside a request talk to the client over the same connection. A callback is
 * packed into out_ and sent; when an answer is needed, tryAnswer reads messages into answer_ until
 * the response arrives. Loss is recorded on the connection and each caller gives it a meaning: Ask
 * raises, Notify drops the message, and QueryProgress lets the statement run on for a while.
 * Cursors and the password hook find the channel through the session at the moment of the call.
 */
#include "server/callback_channel.h"

#include "engine/library/engine_error.h"
#include "engine/sql/statement_requests.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_identity.h"
#include "server/message_reader.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

// Bounds one wait for a message, so a waiting channel looks at stopping_ again about five times a
// second.
constexpr uint32_t kWaitSliceMs = 200;

// The cast is unchecked: owner must be the TServerSession pointer given when the callback was
// registered. The result is null while the session has no channel.
TCallbackChannel* channelOf(void* owner) { return static_cast<TServerSession*>(owner)->callbacks; }

}  // namespace

TCallbackChannel::TCallbackChannel(TRequestHandler& handler, TConnection& connection,
                                   TSocketHandle socket, TSocketSource& source, uint32_t cap,
                                   const std::atomic<bool>& stopping)
    : handler_(handler),
      connection_(connection),
      socket_(socket),
      source_(source),
      cap_(cap),
      stopping_(stopping) {}

void TCallbackChannel::markLost() {
  // Only the first detection sets lostAt_; setting it again would restart the grace time that
  // QueryProgress measures from it.
  if (connection_.lost) return;
  connection_.lost = true;
  lostAt_ = GetTicks();
}

void TCallbackChannel::lose() {
  markLost();
  EngineRaiseError(remote_error::kCommLost);
}

bool TCallbackChannel::trySend(uint16_t kind, const TItems& items) {
  if (connection_.lost) return false;
  out_.Begin();
  out_.WriteUInt16(kind);
  if (items) items(out_);
  handler_.packReply(connection_, out_, remote_error::kCallback, connection_.compressionSetting);
  bool sent = SocketSendAll(socket_, out_.Data(), out_.TotalLength());
  out_.Shrink();
  if (!sent) markLost();
  return sent;
}

void TCallbackChannel::Notify(uint16_t kind, const TItems& items) { trySend(kind, items); }

TRemoteMessage* TCallbackChannel::tryAnswer() {
  for (;;) {
    if (stopping_) {
      markLost();
      return nullptr;
    }
    // The answer may have come already with the bytes of an earlier read.
    int ready = source_.WaitMessage(kWaitSliceMs, true);
    if (ready == kSocketTimedOut) continue;
    TReadResult read =
        ready == kSocketReadable
            ? ReadRequestMessage(handler_.Engine(), source_, answer_, handler_.Signature(), cap_,
                                 handler_.MessageCipher(connection_))
            : TReadResult::kClosed;
    if (read != TReadResult::kMessage) {
      markLost();
      return nullptr;
    }
    if (answer_.Code() == REQUEST_CALLBACKRESPONSE) return &answer_;
    // A request the client sends before it answers (its password hook adding a password).
    if (handler_.HandleWhileWaiting(connection_, answer_, out_) == TAfterRequest::kReply) {
      // The callback has already been sent from out_, so the buffer is free to carry this reply.
      // The loop then goes on waiting, because the callback's own answer is still owed.
      bool sent = SocketSendAll(socket_, out_.Data(), out_.TotalLength());
      out_.Shrink();
      if (!sent) {
        markLost();
        return nullptr;
      }
    }
  }
}

TRemoteMessage& TCallbackChannel::Ask(uint16_t kind, const TItems& items) {
  if (!trySend(kind, items)) lose();
  TRemoteMessage* answer = tryAnswer();
  if (answer == nullptr) lose();
  return *answer;
}

void TCallbackChannel::QueryProgress(int percent, bool forward, bool& abort) {
  // A client that asked for no callbacks is looked for at the progress points all the same.
  if (!connection_.lost && (stopping_ || SocketPeerGone(socket_))) markLost();
  // abort goes out with its present value and is replaced by the answer. If sending or waiting
  // fails, the connection is marked lost and control falls through to the grace check below.
  if (forward && !connection_.lost && trySend(kCallbackQueryProgress, [&](TRemoteMessage& m) {
        m.WriteUInt16(static_cast<uint16_t>(percent));
        m.WriteUInt8(abort ? 1 : 0);
      })) {
    if (TRemoteMessage* answer = tryAnswer()) {
      abort = answer->ReadBool();
      return;
    }
  }
  // With the connection still up, as when forward is false, abort keeps the caller's value.
  if (!connection_.lost) return;
  // The client that reconnects in time takes the session and waits for this request's reply.
  if (!stopping_ &&
      (!handler_.OwnsSession(connection_) || TicksSince(lostAt_) < handler_.GraceMs()))
    return;
  // Reached when the server stops, or when this connection still owns the session and the grace
  // time is used up: with GraceMs() at 1000, 999 ms since the loss lets the statement run on and
  // 1000 ends it.
  abort = true;
  endedForGoneClient_ = true;
}

bool TCallbackChannel::AskPassword() {
  TRemoteMessage& answer = Ask(kCallbackPassword);
  return answer.ReadBool();
}

bool TCallbackChannel::Filter(const uint8_t* record, uint32_t size, int32_t argument) {
  TRemoteMessage& answer = Ask(kCallbackFilter, [&](TRemoteMessage& message) {
    message.WriteItem(record, size);
    // The cast keeps the bit pattern, so an argument of -1 travels as 4294967295.
    message.WriteUInt32(static_cast<uint32_t>(argument));
  });
  return answer.ReadBool();
}

void TCallbackChannel::Progress(int percent) {
  Notify(kCallbackProgress,
         [&](TRemoteMessage& message) { message.WriteUInt16(static_cast<uint16_t>(percent)); });
}

void TCallbackChannel::Status(const std::string& text, int percent) {
  Notify(kCallbackStepProgress, [&](TRemoteMessage& message) {
    message.WriteString(text);
    message.WriteUInt16(static_cast<uint16_t>(percent));
  });
}

void TCallbackChannel::Log(const std::string& line) {
  Notify(kCallbackLog, [&](TRemoteMessage& message) { message.WriteString(line); });
}

void TCallbackChannel::DataLoss(TDataLossCause cause, const std::string& context, bool& continueOn,
                                bool& stopAsking) {
  TRemoteMessage& answer = Ask(kCallbackDataLoss, [&](TRemoteMessage& message) {
    message.WriteUInt8(cause);
    message.WriteString(context);
    message.WriteUInt8(continueOn ? 1 : 0);
    message.WriteUInt8(stopAsking ? 1 : 0);
  });
  // The two reads must keep this order, which is that of the answer's items. If Ask raises,
  // neither flag has been changed.
  continueOn = answer.ReadBool();
  stopAsking = answer.ReadBool();
}

// The cursor is given the session, not a channel, so one registration also serves later requests.
// The session must outlive any operation that can report through it.
void AttachCursorCallbacks(TServerSession& session, TDataCursor& cursor) {
  cursor.SetStatusCallback(&session, [](void* owner, const std::string& message, int percent) {
    if (TCallbackChannel* channel = channelOf(owner)) channel->Status(message, percent);
  });
  cursor.SetLogCallback(&session, [](void* owner, const std::string& line) {
    if (TCallbackChannel* channel = channelOf(owner)) channel->Log(line);
  });
  cursor.SetProgressCallback(&session, [](void* owner, int percent) {
    if (TCallbackChannel* channel = channelOf(owner)) channel->Progress(percent);
  });
  cursor.SetDataLostCallback(
      &session, [](void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
                   bool& stopAsking) {
        if (TCallbackChannel* channel = channelOf(owner)) {
          channel->DataLoss(cause, context, continueOn, stopAsking);
        }
      });
}

// The hook captures this, so the session must stay at its address while engineSession can call the
// hook. With no channel set, the hook returns false without asking anyone.
TServerSession::TServerSession(TDataEngine& engine) : engineSession(engine) {
  engineSession.SetPasswordHook(
      [this] { return callbacks != nullptr && callbacks->AskPassword(); });
  SetUpSessionFolders(*this, engine);
}

}  // namespace kura::server
