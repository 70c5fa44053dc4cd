/*
 * Derives an MD5 digest and a digest-keyed cipher context from a password's text, then recognises
 * a stored 16-byte block by deciphering it and comparing digests.
 */
#include "engine/storage/database/data_password.h"

#include <cstring>

#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

void TDataPassword::SetText(std::string_view text) {
  text_ = text;
  DigestString(text, digest_);
  context_ = session_->Engine().CryptoInit(digest_.data(), digest_.size());
}

bool TDataPassword::Matches(const uint8_t* stored) const {
  if (!context_) return false;
  // Deciphering overwrites its buffer, so it runs on a copy and the caller's bytes stay unchanged.
  uint8_t copy[16];
  std::memcpy(copy, stored, sizeof(copy));
  session_->Engine().DecryptBuffer(*context_, copy, sizeof(copy));
  TMD5Digest plain;
  std::memcpy(plain.data(), copy, sizeof(copy));
  return DigestsEqual(plain, digest_);
}

void TDataPassword::Assign(const TDataPassword& other) {
  text_ = other.text_;
  digest_ = other.digest_;
  context_ = other.context_;
}

}  // namespace kura
