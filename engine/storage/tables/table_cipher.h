// TTableCipher: the block cipher of one encrypted table, keyed by the MD5 digest of the table
// password. Every buffer (descriptor area, record, index header, page, BLOB block) is enciphered
// on its own in 8-byte blocks from a fresh chain; a tail shorter than 8 bytes stays plain.
//
// This is the one place where table files reach the cipher; it goes through the engine's cipher
// hooks (the built-in Blowfish-CBC unless the application installs its own).
//
// Thread-safety: a cipher carries the state of its chain; one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/library/md5.h"
#include "engine/storage/engine_object/engine_cipher.h"

namespace kura {

class TDataEngine;

class TTableCipher {
 public:
  // A cipher of engine (which must outlive it) keyed by digest (the MD5 of the password).
  TTableCipher(const TDataEngine& engine, const TMD5Digest& digest);
  // A cipher keyed by the MD5 of password.
  static TTableCipher FromPassword(const TDataEngine& engine, std::string_view password);

  // Enciphers / deciphers length bytes of buffer in place.
  void EncryptBuffer(uint8_t* buffer, size_t length);
  void DecryptBuffer(uint8_t* buffer, size_t length);
  // Deciphers count buffers of unitLength bytes each, laid end to end, each on its own.
  void DecryptUnits(uint8_t* buffer, size_t unitLength, size_t count);
  // Deciphers only the blocks of the units that blocks names, into out (see
  // TDataEngine::DecryptUnitBlocks); false, nothing done, when the engine's cipher cannot.
  bool DecryptUnitBlocks(const uint8_t* units, size_t unitLength, size_t count, uint64_t blocks,
                         uint8_t* out, size_t outStride);

  // The 16 bytes a data header keeps to recognise the password: its digest enciphered with the
  // key set up from that digest.
  std::array<uint8_t, 16> PasswordCheck();
  // True when check deciphers to this cipher's digest.
  bool MatchesPasswordCheck(const std::array<uint8_t, 16>& check);

  const TMD5Digest& Digest() const { return digest_; }

 private:
  const TDataEngine* engine_;
  TMD5Digest digest_;
  std::unique_ptr<TCipherContext> context_;
};

}  // namespace kura
