#include "server/message_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/library/little_endian.h"

namespace kura::server {

int TSocketSource::WaitMessage(uint32_t timeoutMs, bool answerExpected) {
  return inbox_.Wait(timeoutMs, answerExpected);
}

bool TSocketSource::Read(void* data, size_t length) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (length > 0) {
    TClock::time_point now = TClock::now();
    TClock::time_point limit =
        std::min(deadline_, now + std::chrono::milliseconds(chunkTimeoutMs_));
    if (messageStarted_) limit = std::min(limit, messageDeadline_);
    if (now >= limit) return false;
    // The bytes asked for are mostly there already (the rest of a message the client sent in one
    // piece): take them without a wait, and wait only when none has come. The wait goes through
    // the read-ahead too, which keeps what it receives (of this message and any after it).
    int64_t received = inbox_.ReceiveNow(bytes, length);
    if (received == kSocketNothingYet) {
      auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
      if (inbox_.Wait(static_cast<uint32_t>(waitMs), false) != kSocketReadable) return false;
      continue;
    }
    if (received <= 0) return false;
    messageBegins(now);
    bytes += received;
    length -= static_cast<size_t>(received);
  }
  return true;
}

size_t TSocketSource::ReadAvailable(void* data, size_t length) {
  TClock::time_point now = TClock::now();
  if (now >= deadline_ || (messageStarted_ && now >= messageDeadline_)) return 0;
  int64_t received = inbox_.ReceiveNow(data, length);
  if (received <= 0) return 0;
  messageBegins(now);
  return static_cast<size_t>(received);
}

void TSocketSource::messageBegins(TClock::time_point now) {
  if (messageStarted_) return;
  messageStarted_ = true;
  messageDeadline_ = now + std::chrono::milliseconds(messageTimeoutMs_);
}

TReadResult ReadRequestMessage(const TDataEngine& engine, TByteSource& source,
                               TRemoteMessage& message, const TMD5Digest& signature, uint32_t cap,
                               TSessionCipher* cipher) {
  static const TMD5Digest defaultSignature = DigestString("KURA_SIG");
  source.BeginMessage();
  uint8_t head[kMessageCipherOffset];
  // The digest and the length mostly come together: what is there of both is taken at once, and
  // the digest is checked before the rest of the length is waited for.
  const size_t got = source.ReadAvailable(head, sizeof(head));
  if (got < 16 && !source.Read(head + got, 16 - got)) return TReadResult::kClosed;
  TMD5Digest digest;
  std::memcpy(digest.data(), head, 16);
  if (!DigestsEqual(digest, signature) && !DigestsEqual(digest, defaultSignature)) {
    return TReadResult::kBroken;
  }
  const size_t lengthGot = std::max<size_t>(got, 16);
  if (lengthGot < sizeof(head) && !source.Read(head + lengthGot, sizeof(head) - lengthGot)) {
    return TReadResult::kBroken;
  }
  uint32_t total = DecodeFixed32(head + 16);
  if (!ValidMessageLength(total, cap)) return TReadResult::kBroken;
  // The buffer grows one chunk at a time as the bytes come: a client that announces a large
  // message and sends nothing more holds no more memory than a chunk.
  message.BeginReceive(total);
  std::memcpy(message.ReceiveSpace(0, sizeof(head)), head, sizeof(head));
  for (uint32_t received = sizeof(head); received < total;) {
    uint32_t end =
        std::min(total, received / kMessageChunkSize * kMessageChunkSize + kMessageChunkSize);
    if (!source.Read(message.ReceiveSpace(received, end), end - received)) {
      return TReadResult::kBroken;
    }
    received = end;
  }
  switch (message.Unpack(engine, cipher, cap)) {
    case TUnpackResult::kOk:
      return TReadResult::kMessage;
    case TUnpackResult::kBadCompression:
      return TReadResult::kBadPayload;
    case TUnpackResult::kBroken:
      break;
  }
  return TReadResult::kBroken;
}

}  // namespace kura::server
