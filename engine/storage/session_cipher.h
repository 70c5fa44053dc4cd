// TSessionCipher: the block cipher of one remote connection, keyed by the MD5 digest of a
// password, enciphering every message on its own (the chain restarts for each buffer).
//
// It is the one place where the remote transport reaches the cipher, so that it can later go
// through the engine's cipher hooks without touching the message code.
//
// Thread-safety: a cipher carries its chain state; one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/library/blowfish.h"

namespace kura {

class TSessionCipher {
 public:
  // A cipher keyed by MD5(password).
  explicit TSessionCipher(std::string_view password);
  TSessionCipher(const TSessionCipher&) = delete;
  TSessionCipher& operator=(const TSessionCipher&) = delete;

  // Enciphers / deciphers the whole 8-byte blocks of buffer in place, leaving a shorter tail as it
  // is; every call starts a fresh chain.
  void Encrypt(uint8_t* buffer, size_t length);
  void Decrypt(uint8_t* buffer, size_t length);

 private:
  std::unique_ptr<TBlowfishContext> context_;
};

}  // namespace kura
