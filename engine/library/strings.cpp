/*
 * Splits, pads, cuts, searches and cleans UTF-8 text. Routines that take or return character
 * positions turn them into byte offsets with the Utf8 helpers and then work on bytes. The line
 * break and quote routines compare single bytes, which is enough because an ASCII byte never
 * occurs inside a multi-byte sequence.
 */
#include "engine/library/strings.h"

#include <algorithm>

#include "engine/library/utf8_chars.h"

namespace kura {

void SplitFirstToken(std::string& text, std::string_view delimiter, std::string& token) {
  const size_t hit = delimiter.empty() ? std::string::npos : Utf8Find(text, delimiter);
  if (hit == std::string::npos) {
    token = std::move(text);
    // A moved-from string has an unspecified value; this clear is what lets the loop in
    // SplitStringToList end.
    text.clear();
    return;
  }
  token.assign(text, 0, hit);
  text.erase(0, hit + delimiter.size());
}

void SplitStringToList(std::string_view text, std::string_view delimiter,
                       std::vector<std::string>& list) {
  list.clear();
  std::string rest(text);
  std::string token;
  // SplitFirstToken consumes rest: "a;;b" leaves ";b", then "b", then "", which yields a, "" and
  // b.
  while (!rest.empty()) {
    SplitFirstToken(rest, delimiter, token);
    list.push_back(token);
  }
}

std::string CharSetToString(const TCharSet& set) {
  std::string out;
  for (int c = 1; c < 256; ++c) {
    if (set.test(c)) out += static_cast<char>(c);
  }
  return out;
}

TCharSet StringToCharSet(std::string_view text) {
  TCharSet set;
  for (unsigned char c : text) set.set(c);
  return set;
}

std::string PadLeft(std::string_view text, int32_t length, char c) {
  const size_t count = Utf8CharCount(text);
  // The sign is tested first because a negative length cast to size_t would become huge. "é"
  // padded to 3 gets two pad bytes: it counts as one character although it has two bytes.
  if (length <= 0 || count >= static_cast<size_t>(length)) return std::string(text);
  std::string out(static_cast<size_t>(length) - count, c);
  out += text;
  return out;
}

std::string RepeatString(std::string_view text, int32_t n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out += text;
  return out;
}

std::string LeftString(std::string_view text, int32_t n) {
  if (n <= 0) return {};
  return std::string(text.substr(0, Utf8ByteOffset(text, static_cast<size_t>(n))));
}

std::string RightString(std::string_view text, int32_t n) {
  if (n <= 0) return {};
  return std::string(text.substr(Utf8ByteOffsetFromEnd(text, static_cast<size_t>(n))));
}

std::string MidString(std::string_view text, int32_t start, int32_t n) {
  if (n <= 0) return {};
  if (start < 1) start = 1;
  // For "hello" with start 2 and n 3, first is 1, rest is "ello" and the result is "ell".
  const size_t first = Utf8ByteOffset(text, static_cast<size_t>(start) - 1);
  const std::string_view rest = text.substr(first);
  return std::string(rest.substr(0, Utf8ByteOffset(rest, static_cast<size_t>(n))));
}

int32_t StrPos(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return 0;
  const size_t hit = Utf8Find(text, pattern);
  if (hit == std::string_view::npos) return 0;
  return static_cast<int32_t>(Utf8CharCount(text.substr(0, hit)) + 1);
}

int32_t StrLastPos(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return 0;
  size_t last = std::string_view::npos;
  // Moves on by one character, not by the pattern's length, so overlapping matches count: "aa" in
  // "aaa" hits at bytes 0 and 1 and gives position 2.
  for (size_t hit = Utf8Find(text, pattern); hit != std::string_view::npos;
       hit = Utf8Find(text, pattern, hit + Utf8CharLength(text, hit))) {
    last = hit;
  }
  if (last == std::string_view::npos) return 0;
  return static_cast<int32_t>(Utf8CharCount(text.substr(0, last)) + 1);
}

std::string RemoveLineBreaks(std::string_view text) {
  // Most texts hold no line break: one copy then.
  size_t first = 0;
  while (first < text.size() && text[first] != '\r' && text[first] != '\n') ++first;
  if (first == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, first));
  for (char c : text.substr(first)) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string UndoubleQuotes(char quote, std::string_view text) {
  const bool both = quote != '\'' && quote != '"';
  const auto isQuote = [&](char c) { return both ? (c == '\'' || c == '"') : c == quote; };
  // Most names and strings hold no quote at all: one copy then.
  if (std::none_of(text.begin(), text.end(), isQuote)) return std::string(text);
  // Walk from the end, so that of three quotes in a row the last two form the pair.
  std::string reversed;
  reversed.reserve(text.size());
  size_t i = text.size();
  while (i > 0) {
    const char c = text[i - 1];
    reversed += c;
    // A pair needs two equal quotes, so an apostrophe beside a double quote keeps both. Of three
    // apostrophes the last two become one and the first stays, leaving two.
    i -= (i >= 2 && isQuote(c) && text[i - 2] == c) ? 2 : 1;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace kura
