// Pattern matching of texts: the LIKE operator of SQL and filter expressions, and file-style masks
// for names.
//
// Texts and patterns are UTF-8; a NUL byte ends them. Both matchers work on whole characters: "_"
// (and every literal pattern character) consumes one whole UTF-8 sequence, so a pattern never
// matches half of a character, whatever the locale.
//
// Thread-safety: plain functions without state; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kura {

// True when text matches the LIKE pattern: "%" matches any run of characters (also none), "_"
// exactly one character, every other character itself. escape is one character or empty for
// none; an escape character makes the character after it literal, and a pattern that ends in the
// escape character matches no text. The match is case-sensitive (a case-insensitive LIKE upper-
// cases both sides first). A trailing run of "%" matches an empty rest ('a' LIKE 'a%%').
//
// locale is the comparison locale (0 for bytes). Under every locale of the engine two characters
// compare equal only when their bytes are identical, so characters match by their bytes.
bool MatchLikePattern(uint32_t locale, std::string_view text, std::string_view pattern,
                      std::string_view escape = {});

// True when name matches mask. File style (sqlStyle false): "*" matches any run of characters
// (also none) and every other character, "?" included, matches itself. SQL style: "%" matches any
// run and "_" one character. escape is one character or empty: in the mask, the escape character
// followed by another character stands for that character taken literally; as the mask's last
// character it is an ordinary character. Without caseSensitive, characters match case-insensitively
// as names do (SameTextCompare). A trailing run of "*" ("%") matches an empty rest.
bool MatchWildcard(std::string_view name, std::string_view mask, bool sqlStyle,
                   std::string_view escape, bool caseSensitive);

}  // namespace kura
