/*
 * Expands the MD5 digest of the password into a Blowfish context once, at construction; both
 * directions then reuse that context on the caller's buffer.
 */
#include "engine/storage/session_cipher.h"

#include "engine/library/md5.h"

namespace kura {

TSessionCipher::TSessionCipher(std::string_view password)
    : context_(std::make_unique<TBlowfishContext>()) {
  TMD5Digest key = DigestString(password);
  BlowfishInit(*context_, key.data(), key.size());
}

void TSessionCipher::Encrypt(uint8_t* buffer, size_t length) {
  BlowfishEncryptBuffer(*context_, buffer, length);
}

void TSessionCipher::Decrypt(uint8_t* buffer, size_t length) {
  BlowfishDecryptBuffer(*context_, buffer, length);
}

}  // namespace kura
