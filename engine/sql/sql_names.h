// Name comparison of the SQL engine: correlation, column and result names compare without regard
// to letter case by the system's name comparison.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/library/utf8_chars.h"
#include "platform/os_locale.h"

namespace kura {

// Names are nearly always ASCII: compared here in one pass, without the system comparison's scan
// for a NUL (which ends a name there) in both. Up to the first NUL or byte of a longer character
// the answer is the system's: an ASCII letter upper-cases on its own and upper-casing keeps every
// character's byte length, so two names that differ there, or of which only one goes on, differ.
inline bool SameSqlName(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    auto l = static_cast<unsigned char>(a[i]);
    auto r = static_cast<unsigned char>(b[i]);
    if (l == 0 || r == 0 || l >= 0x80 || r >= 0x80) return SameTextCompare(a, b) == 0;
    if (l >= 'a' && l <= 'z') l = static_cast<unsigned char>(l - 'a' + 'A');
    if (r >= 'a' && r <= 'z') r = static_cast<unsigned char>(r - 'a' + 'A');
    if (l != r) return false;
  }
  if (a.size() == b.size()) return true;
  // The longer name ends at common only when a NUL stands there.
  const std::string_view longer = a.size() > b.size() ? a : b;
  return longer[common] == '\0' && SameTextCompare(a, b) == 0;
}

// The first bytes of text, at most maxBytes, cut between characters (names and texts of
// definitions hold at most so many bytes).
inline std::string CutToBytes(std::string_view text, size_t maxBytes) {
  return std::string(text.substr(0, Utf8CutLength(text, maxBytes)));
}

// The last bytes of text, at most maxBytes, starting at a character.
inline std::string LastBytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t at = 0;
  while (at < text.size() && text.size() - at > maxBytes) at += Utf8CharLength(text, at);
  return std::string(text.substr(at));
}

}  // namespace kura
