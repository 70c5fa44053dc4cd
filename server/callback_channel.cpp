#include "server/callback_channel.h"

#include "engine/library/engine_error.h"
#include "engine/storage/remote_codes.h"
#include "server/message_reader.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

constexpr uint32_t kWaitSliceMs = 200;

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

void TCallbackChannel::lose() {
  connection_.lost = true;
  EngineRaiseError(remote_error::kCommLost);
}

void TCallbackChannel::send(uint16_t kind, const TItems& items) {
  if (connection_.lost) lose();
  out_.Begin();
  out_.WriteUInt16(kind);
  if (items) items(out_);
  handler_.packReply(connection_, out_, remote_error::kCallback, connection_.compressionSetting);
  bool sent = SocketSendAll(socket_, out_.Data(), out_.TotalLength());
  out_.Shrink();
  if (!sent) lose();
}

void TCallbackChannel::Notify(uint16_t kind, const TItems& items) { send(kind, items); }

TRemoteMessage& TCallbackChannel::Ask(uint16_t kind, const TItems& items) {
  send(kind, items);
  for (;;) {
    if (stopping_) lose();
    // The answer may have come already with the bytes of an earlier read.
    int ready = source_.WaitMessage(kWaitSliceMs, true);
    if (ready == kSocketTimedOut) continue;
    if (ready != kSocketReadable) lose();
    TReadResult read = ReadRequestMessage(handler_.Engine(), source_, answer_, handler_.Signature(),
                                          cap_, handler_.MessageCipher(connection_));
    if (read != TReadResult::kMessage) lose();
    if (answer_.Code() == REQUEST_CALLBACKRESPONSE) return answer_;
    // A request the client sends before it answers (its password hook adding a password).
    if (handler_.HandleWhileWaiting(connection_, answer_, out_) == TAfterRequest::kReply) {
      bool sent = SocketSendAll(socket_, out_.Data(), out_.TotalLength());
      out_.Shrink();
      if (!sent) lose();
    }
  }
}

bool TCallbackChannel::AskPassword() {
  TRemoteMessage& answer = Ask(kCallbackPassword);
  return answer.ReadBool();
}

bool TCallbackChannel::Filter(const uint8_t* record, uint32_t size, int32_t argument) {
  TRemoteMessage& answer = Ask(kCallbackFilter, [&](TRemoteMessage& message) {
    message.WriteItem(record, size);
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
  continueOn = answer.ReadBool();
  stopAsking = answer.ReadBool();
}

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

TServerSession::TServerSession(TDataEngine& engine) : engineSession(engine) {
  engineSession.SetPasswordHook(
      [this] { return callbacks != nullptr && callbacks->AskPassword(); });
  SetUpSessionFolders(*this, engine);
}

}  // namespace kura::server
