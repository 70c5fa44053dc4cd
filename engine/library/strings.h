// Routines on engine strings (std::string, UTF-8).
//
// Positions are 1-based and, like every count of characters here, count whole UTF-8 characters
// (a multi-byte sequence is one character; see utf8_chars.h), so no routine ever cuts a text
// inside a character. Searches compare bytes, case-sensitively, and only report matches that
// start on a character. Empty text is allowed everywhere. Pure functions, safe from any thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kura {

// A set of byte values 0..255.
using TCharSet = std::bitset<256>;

// When delimiter occurs in text: token := the text before its first occurrence and text := what
// follows it; otherwise token := text and text := "". An empty delimiter never occurs.
void SplitFirstToken(std::string& text, std::string_view delimiter, std::string& token);

// Clears list, then adds the tokens of SplitFirstToken until the text is empty: "a;b;" gives
// a and b (no empty last item), "a;;b" gives a, "" and b, an empty text gives no item.
void SplitStringToList(std::string_view text, std::string_view delimiter,
                       std::vector<std::string>& list);

// The bytes 1..255 that are in set, in code order (byte 0 is never listed).
std::string CharSetToString(const TCharSet& set);

// The set of the bytes of text.
TCharSet StringToCharSet(std::string_view text);

// c prepended until text has `length` characters; a text that long or longer is returned as is.
std::string PadLeft(std::string_view text, int32_t length, char c);

// text written n times; empty for n ≤ 0.
std::string RepeatString(std::string_view text, int32_t n);

// The first n characters (all of a shorter text; none for n ≤ 0).
std::string LeftString(std::string_view text, int32_t n);

// The last n characters (all of a shorter text; none for n ≤ 0).
std::string RightString(std::string_view text, int32_t n);

// n characters from the 1-based character position start (fewer at the end of the text; none
// for n ≤ 0 or a start beyond the text; a start below 1 counts as 1).
std::string MidString(std::string_view text, int32_t start, int32_t n);

// 1-based character position of the first occurrence of pattern in text, 0 when none or when
// pattern is empty.
int32_t StrPos(std::string_view pattern, std::string_view text);

// 1-based character position of the last occurrence of pattern in text, 0 when none or when
// pattern is empty.
int32_t StrLastPos(std::string_view pattern, std::string_view text);

// text without any CR or LF.
std::string RemoveLineBreaks(std::string_view text);

// When quote is "'" or '"', every doubled quote of that kind becomes one; for any other
// character doubled apostrophes and doubled double quotes both become one. Pairs are taken from
// the end of the text.
std::string UndoubleQuotes(char quote, std::string_view text);

}  // namespace kura
