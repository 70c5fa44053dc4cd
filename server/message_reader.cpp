#include "server/message_reader.h"

#include <cstring>

#include "engine/library/little_endian.h"

namespace kura::server {

TReadResult ReadRequestMessage(const TDataEngine& engine, TByteSource& source,
                               TRemoteMessage& message, const TMD5Digest& signature, uint32_t cap,
                               TSessionCipher* cipher) {
  static const TMD5Digest defaultSignature = DigestString("KURA_SIG");
  uint8_t head[kMessageCipherOffset];
  if (!source.Read(head, 16)) return TReadResult::kClosed;
  TMD5Digest digest;
  std::memcpy(digest.data(), head, 16);
  if (!DigestsEqual(digest, signature) && !DigestsEqual(digest, defaultSignature)) {
    return TReadResult::kBroken;
  }
  if (!source.Read(head + 16, 4)) return TReadResult::kBroken;
  uint32_t total = DecodeFixed32(head + 16);
  if (!ValidMessageLength(total, cap)) return TReadResult::kBroken;
  uint8_t* bytes = message.PrepareReceive(total);
  std::memcpy(bytes, head, sizeof(head));
  if (!source.Read(bytes + sizeof(head), total - sizeof(head))) return TReadResult::kBroken;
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
