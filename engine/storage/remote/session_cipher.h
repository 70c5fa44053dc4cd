// TSessionCipher: the block cipher of one remote connection, keyed by the MD5 digest of a
// password, enciphering every message on its own (the chain restarts for each buffer).
//
// It is the one place where the remote transport reaches the cipher; the work goes through the
// engine's cipher (its hooks, or Blowfish-CBC with a zero IV by default).
//
// Thread-safety: a cipher carries its chain state; one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/storage/engine_object/engine_cipher.h"

namespace kura {

class TDataEngine;

class TSessionCipher {
 public:
  // A cipher of engine keyed by MD5(password). The engine must outlive the cipher.
  TSessionCipher(const TDataEngine& engine, std::string_view password);
  ~TSessionCipher();
  TSessionCipher(const TSessionCipher&) = delete;
  TSessionCipher& operator=(const TSessionCipher&) = delete;

  // Enciphers / deciphers the whole 8-byte blocks of buffer in place, leaving a shorter tail as it
  // is; every call starts a fresh chain.
  void Encrypt(uint8_t* buffer, size_t length);
  void Decrypt(uint8_t* buffer, size_t length);

 private:
  const TDataEngine& engine_;
  std::unique_ptr<TCipherContext> context_;
};

}  // namespace kura
