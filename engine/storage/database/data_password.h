// TDataPassword: one table password of a session, with its MD5 digest and the cipher context
// keyed by that digest through the engine's cipher (tables opened with the password encipher their
// files with it).
//
// Thread-safety: a password is owned by its session and used under the session's rules.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/library/md5.h"
#include "engine/storage/engine_object/engine_cipher.h"

namespace kura {

class TDataSession;

class TDataPassword {
 public:
  // session (not null) gives the engine whose cipher keys and deciphers.
  explicit TDataPassword(TDataSession* session) : session_(session) {}

  // Stores text, its digest and a new cipher context keyed by the digest.
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  const TMD5Digest& Digest() const { return digest_; }

  // True when the 16 stored bytes, deciphered with this password's context, equal its digest.
  bool Matches(const uint8_t* stored) const;
  // Exact, case-sensitive comparison with text.
  bool SameText(std::string_view text) const { return text_ == text; }
  // Copies text, digest and context of other; both then share one context.
  void Assign(const TDataPassword& other);

  // The cipher context (shared by the tables that use it); null before SetText.
  const std::shared_ptr<TCipherContext>& Context() const { return context_; }
  TDataSession* Session() const { return session_; }

 private:
  TDataSession* session_;
  std::string text_;
  TMD5Digest digest_{};
  std::shared_ptr<TCipherContext> context_;
};

}  // namespace kura
