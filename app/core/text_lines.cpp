/*
 * Joins lines with CR LF and walks UTF-8 text by its lead bytes, without checking that the text is
 * well formed.
 */
#include "app/core/text_lines.h"

namespace kiwa {

std::string JoinLinesEnded(const std::vector<std::string>& lines, size_t begin, size_t end) {
  std::string text;
  for (size_t i = begin; i < lines.size() && i < end; ++i) {
    text += lines[i];
    text += kCrLf;
  }
  return text;
}

std::string JoinLines(const std::vector<std::string>& lines, size_t begin, size_t end) {
  std::string text;
  // The default end is the largest size_t, so the list's size is the real bound; a begin past it
  // gives "".
  for (size_t i = begin; i < lines.size() && i < end; ++i) {
    if (i != begin) text += kCrLf;
    text += lines[i];
  }
  return text;
}

size_t Utf8CharLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

std::vector<std::string_view> Utf8Chars(std::string_view text) {
  std::vector<std::string_view> chars;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = Utf8CharLength(static_cast<unsigned char>(text[i]));
    // A character cut off at the end of the text becomes a shorter last piece, which keeps i
    // within the text.
    if (i + length > text.size()) length = text.size() - i;
    chars.push_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

// "あ" has three bytes, so position 2 moves back to 0.
size_t Utf8Boundary(std::string_view text, size_t position) {
  if (position >= text.size()) return text.size();
  while (position > 0 && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) --position;
  return position;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded; bytes of multi-byte characters must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kiwa
