/*
 * Turns the password into a cipher context once, at construction, and from then on hands that
 * context with each buffer to the engine, which does the actual enciphering in place.
 */
#include "engine/storage/remote/session_cipher.h"

#include "engine/library/md5.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

TSessionCipher::TSessionCipher(const TDataEngine& engine, std::string_view password)
    : engine_(engine) {
  TMD5Digest key = DigestString(password);
  context_ = engine.CryptoInit(key.data(), key.size());
}

TSessionCipher::~TSessionCipher() = default;

void TSessionCipher::Encrypt(uint8_t* buffer, size_t length) {
  engine_.EncryptBuffer(*context_, buffer, length);
}

void TSessionCipher::Decrypt(uint8_t* buffer, size_t length) {
  engine_.DecryptBuffer(*context_, buffer, length);
}

}  // namespace kura
