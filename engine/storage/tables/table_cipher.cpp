/*
 * Binds a password digest to one cipher context made by the engine and passes that context to the
 * engine with every buffer, so no cipher arithmetic happens here.
 */
#include "engine/storage/tables/table_cipher.h"

#include "engine/storage/engine_object/data_engine.h"

namespace kura {

// engine is kept as a bare pointer and not owned, while the context is owned and freed with this
// object.
TTableCipher::TTableCipher(const TDataEngine& engine, const TMD5Digest& digest)
    : engine_(&engine),
      digest_(digest),
      context_(engine.CryptoInit(digest.data(), digest.size())) {}

TTableCipher TTableCipher::FromPassword(const TDataEngine& engine, std::string_view password) {
  return TTableCipher(engine, DigestString(password));
}

void TTableCipher::EncryptBuffer(uint8_t* buffer, size_t length) {
  engine_->EncryptBuffer(*context_, buffer, length);
}

void TTableCipher::DecryptBuffer(uint8_t* buffer, size_t length) {
  engine_->DecryptBuffer(*context_, buffer, length);
}

void TTableCipher::DecryptUnits(uint8_t* buffer, size_t unitLength, size_t count) {
  engine_->DecryptUnits(*context_, buffer, unitLength, count);
}

bool TTableCipher::DecryptUnitBlocks(const uint8_t* units, size_t unitLength, size_t count,
                                     uint64_t blocks, uint8_t* out, size_t outStride) {
  return engine_->DecryptUnitBlocks(*context_, units, unitLength, count, blocks, out, outStride);
}

std::array<uint8_t, 16> TTableCipher::PasswordCheck() {
  std::array<uint8_t, 16> check;
  // The digest is copied first because EncryptBuffer works in place; digest_ must stay plain for
  // MatchesPasswordCheck to compare against.
  for (size_t i = 0; i < check.size(); ++i) check[i] = digest_[i];
  EncryptBuffer(check.data(), check.size());
  return check;
}

bool TTableCipher::MatchesPasswordCheck(const std::array<uint8_t, 16>& check) {
  // Deciphering overwrites its buffer, so the caller's check is left untouched and a copy is used.
  std::array<uint8_t, 16> plain = check;
  DecryptBuffer(plain.data(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != digest_[i]) return false;
  }
  return true;
}

}  // namespace kura
