// The text routines behind the string functions of expressions (LEFT, RIGHT, REPEAT, POS,
// OCCURS, REPLACE and the TRIM family), working on the zero-terminated texts of expression
// token buffers.
//
// Texts are UTF-8. Counts of characters (n of LEFT and RIGHT) and positions (POS) count whole
// UTF-8 characters, so a result is never cut inside a character and POS of "う" in "あいう" is 3;
// lengths (StrReplacedLength) are in bytes, because they size buffers. A match of a search
// never starts inside a character. Results are written to a std::string destination, which the
// caller may keep between rows so that its capacity is reused. Pure functions, safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kura {

// Remove, in place, every leading / trailing / leading and trailing occurrence of the character
// c (one whole UTF-8 character given by its bytes; nothing is removed when c is empty) from the
// zero-terminated text. Return the new length in bytes. REQUIRES: text is zero-terminated.
size_t TrimCharLeft(char* text, std::string_view c);
size_t TrimCharRight(char* text, std::string_view c);
size_t TrimCharEnds(char* text, std::string_view c);

// destination := at most the first n characters of text (nothing for n ≤ 0).
void StrLeftCopy(std::string_view text, int32_t n, std::string& destination);

// destination := the last n characters of text when it has at least n; an empty text when it
// has fewer (unlike RightString) or when n ≤ 0.
void StrRightCopy(std::string_view text, int32_t n, std::string& destination);

// destination := text written n times, at least once (the caller handles n ≤ 0 itself).
void StrRepeat(std::string_view text, int32_t n, std::string& destination);

// 1-based character position of the first occurrence of pattern in text; 0 when none or when
// pattern is empty.
int32_t StrSubPos(std::string_view pattern, std::string_view text);

// Number of non-overlapping occurrences of pattern in text, found left to right; 0 for an empty
// pattern.
int32_t StrCountOccurrences(std::string_view pattern, std::string_view text);

// Length in bytes of text once every occurrence of pattern is replaced by replacement
// (the length of text when pattern is empty or equals replacement).
size_t StrReplacedLength(std::string_view pattern, std::string_view replacement,
                         std::string_view text);

// destination := text with every non-overlapping occurrence of pattern, left to right, replaced
// by replacement; text as it is when pattern is empty or equals replacement (case-sensitively).
void StrReplaceAll(std::string_view pattern, std::string_view replacement, std::string_view text,
                   std::string& destination);

}  // namespace kura
