// Small text helpers of the value texts: number padding, blank trimming and ASCII upper-casing of
// the marker words ("AM", "PM", "TRUE"). Bytes of UTF-8 sequences are never blanks and never change
// case. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kura {

// The decimal text of number padded with "0" on the left to width characters.
inline std::string PadNumber(int64_t number, size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// A blank is a control character or the space (bytes 0x01..0x20).
inline bool IsBlankChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte != 0 && byte <= ' ';
}

// The text without blanks at either end.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankChar(text.back())) text.remove_suffix(1);
  return text;
}

// The text with a..z upper-cased and every other byte kept.
inline std::string AsciiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

}  // namespace kura
