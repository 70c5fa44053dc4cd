/*
 * Keys Blowfish with an MD5 digest and keeps that digest, which also serves as the known plaintext
 * of a check value: enciphered under its own key, it later shows whether a password fits.
 */
#include "engine/storage/table_cipher.h"

namespace kura {

TTableCipher::TTableCipher(const TMD5Digest& digest) : digest_(digest) {
  BlowfishInit(context_, digest_.data(), digest_.size());
}

TTableCipher TTableCipher::FromPassword(std::string_view password) {
  return TTableCipher(DigestString(password));
}

void TTableCipher::EncryptBuffer(uint8_t* buffer, size_t length) {
  BlowfishEncryptBuffer(context_, buffer, length);
}

void TTableCipher::DecryptBuffer(uint8_t* buffer, size_t length) {
  BlowfishDecryptBuffer(context_, buffer, length);
}

std::array<uint8_t, 16> TTableCipher::PasswordCheck() {
  std::array<uint8_t, 16> check;
  for (size_t i = 0; i < check.size(); ++i) check[i] = digest_[i];
  // Sixteen bytes are two whole Blowfish blocks, so no tail stays in plain form.
  EncryptBuffer(check.data(), check.size());
  return check;
}

bool TTableCipher::MatchesPasswordCheck(const std::array<uint8_t, 16>& check) {
  // Deciphering works in place, so it runs on a copy.
  std::array<uint8_t, 16> plain = check;
  DecryptBuffer(plain.data(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != digest_[i]) return false;
  }
  return true;
}

}  // namespace kura
