// Reading one request message from a client, with every length checked before it is used.
//
// The reader takes its bytes from a TByteSource, a socket in the server and a memory buffer in
// the fuzz target, so both exercise the same code.
//
// Thread-safety: one reader call per source at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/library/md5.h"
#include "engine/storage/remote_message.h"

namespace kura {
class TDataEngine;
class TSessionCipher;
}  // namespace kura

namespace kura::server {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Fills exactly length bytes; false when they do not all come.
  virtual bool Read(void* data, size_t length) = 0;
};

enum class TReadResult {
  kMessage,     // a readable message
  kClosed,      // no message began: the client went away
  kBroken,      // wrong signature, impossible length, truncated: the connection must close
  kBadPayload,  // framing sound but the payload does not decompress: answer with 15002
};

// Reads one message into message. A total length that is not a multiple of 8, under 32 bytes or
// over cap, a foreign signature digest (neither signature's nor the default "KURA_SIG"'s), a
// payload length past the message or a short read make it kBroken.
// engine decompresses the payload.
TReadResult ReadRequestMessage(const TDataEngine& engine, TByteSource& source,
                               TRemoteMessage& message, const TMD5Digest& signature, uint32_t cap,
                               TSessionCipher* cipher);

}  // namespace kura::server
