// Name comparison of the SQL engine: correlation, column and result names compare without regard
// to letter case by the system's name comparison.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/library/utf8_chars.h"
#include "platform/os_locale.h"

namespace kura {

inline bool SameSqlName(std::string_view a, std::string_view b) {
  return SameTextCompare(a, b) == 0;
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
