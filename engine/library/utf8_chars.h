// Stepping over UTF-8 characters: the text routines that count characters treat one whole UTF-8
// sequence as one character. A byte that does not start a well-formed sequence (a stray
// continuation byte, a truncated or overlong sequence) counts as one character of its own, so
// every text, valid or not, splits into characters and no position ever lands inside a valid
// sequence. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace kura {

// Byte length (1 to 4) of the character that starts at byte offset `at` of text.
// REQUIRES: at < text.size().
size_t Utf8CharLength(std::string_view text, size_t at);

// Number of characters in text.
size_t Utf8CharCount(std::string_view text);

// Byte offset just after the first `chars` characters of text (text.size() when it has fewer).
size_t Utf8ByteOffset(std::string_view text, size_t chars);

// Byte offset of the start of the last `chars` characters of text (0 when it has fewer).
size_t Utf8ByteOffsetFromEnd(std::string_view text, size_t chars);

// The largest byte length <= maxBytes at which text can be cut without splitting a character
// (text.size() when it is not longer than maxBytes).
size_t Utf8CutLength(std::string_view text, size_t maxBytes);

// Byte offset of the first occurrence of pattern in text that starts on a character at or after
// byte offset `from`, std::string_view::npos when none. A match of the bytes that starts inside
// a character is skipped. REQUIRES: pattern is not empty; `from` is 0 or the start of a character.
size_t Utf8Find(std::string_view text, std::string_view pattern, size_t from = 0);

}  // namespace kura
