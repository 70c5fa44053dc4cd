// Words of the full-text index: the default word-splitting sets and stop words, and the hooks
// through which the application may rewrite a field's text or drop single words.
//
// The splitting itself is TDataEngine::SplitWords (data_engine.h). A text is split on the bytes of
// a space set; a word keeps the bytes of an include set and drops every byte in neither set without
// ending. Every byte from 128 to 254 is in the default include set, so UTF-8 letters, whose bytes
// all lie there, stay whole inside words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/library/strings.h"

namespace kura {

// The longest word, in bytes, that the full-text index keeps; longer words keep their first
// kMaxTextWordLength bytes (cut at a character boundary).
inline constexpr size_t kMaxTextWordLength = 61;

// The highest count that counting mode records for one word.
inline constexpr uintptr_t kMaxTextWordCount = 65535;

// The 22 default stop words, in their fixed order.
inline constexpr std::array<std::string_view, 22> kDefaultStopWords = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// The default space set: the bytes 1 to 32 and "*", "+", ",", "-", ".", "/", ":", ";", "<", "=",
// ">", "\" and "`".
TCharSet DefaultTextSpaceChars();

// The default include set: "A" to "Z", "a" to "z", "_", "0" to "9" and the bytes 128 to 254.
TCharSet DefaultTextIncludeChars();

// Rewrites the whole text of a field before it is split; may raise (the text is then used as it
// was given).
using TTextIndexFilterHook = std::function<void(const std::string& tableName,
                                                const std::string& fieldName, std::string& text)>;

// Answers whether one word is kept in the index; may raise (the word is then kept).
using TTextIndexTokenFilterHook = std::function<bool(
    const std::string& tableName, const std::string& fieldName, const std::string& word)>;

}  // namespace kura
