/*
 * Trims zero-terminated buffers in place and builds copied, repeated or replaced texts in a
 * caller's string. Character counts are turned into byte offsets by the UTF-8 helpers before any
 * cut. Counting, sizing and replacing step through matches in the same way, so the computed length
 * agrees with the text built.
 */
#include "engine/library/cstrings.h"

#include <cstring>

#include "engine/library/strings.h"
#include "engine/library/utf8_chars.h"

namespace kura {

namespace {

// Number of leading bytes of text made of repeats of c.
size_t LeadingRun(std::string_view text, std::string_view c) {
  size_t at = 0;
  while (text.substr(at).starts_with(c)) at += c.size();
  return at;
}

// Number of trailing bytes of text made of repeats of c.
size_t TrailingRun(std::string_view text, std::string_view c) {
  size_t end = text.size();
  while (text.substr(0, end).ends_with(c)) end -= c.size();
  return text.size() - end;
}

}  // namespace

size_t TrimCharLeft(char* text, std::string_view c) {
  const size_t length = std::strlen(text);
  // An empty c matches at every position without advancing, so the run loop would never end.
  if (c.empty()) return length;
  const size_t run = LeadingRun(std::string_view(text, length), c);
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  std::memmove(text, text + run, length - run + 1);
  return length - run;
}

size_t TrimCharRight(char* text, std::string_view c) {
  const size_t length = std::strlen(text);
  if (c.empty()) return length;
  const size_t kept = length - TrailingRun(std::string_view(text, length), c);
  text[kept] = '\0';
  return kept;
}

size_t TrimCharEnds(char* text, std::string_view c) {
  // Trimming the right end first leaves fewer bytes to move; the left trim measures the text
  // again, so its result is the final length.
  TrimCharRight(text, c);
  return TrimCharLeft(text, c);
}

void StrLeftCopy(std::string_view text, int32_t n, std::string& destination) {
  destination.assign(n <= 0 ? std::string_view() : text.substr(0, Utf8ByteOffset(text, n)));
}

void StrRightCopy(std::string_view text, int32_t n, std::string& destination) {
  // Cleared before text is read, so text must not be a view of destination.
  destination.clear();
  if (n <= 0 || Utf8CharCount(text) < static_cast<size_t>(n)) return;
  destination.assign(text.substr(Utf8ByteOffsetFromEnd(text, static_cast<size_t>(n))));
}

void StrRepeat(std::string_view text, int32_t n, std::string& destination) {
  const size_t times = n < 1 ? 1 : static_cast<size_t>(n);
  destination.clear();
  destination.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) destination += text;
}

int32_t StrSubPos(std::string_view pattern, std::string_view text) { return StrPos(pattern, text); }

int32_t StrCountOccurrences(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return 0;
  int32_t count = 0;
  // Resuming past the whole match keeps occurrences apart: "aa" is counted once in "aaa", twice in
  // "aaaa".
  for (size_t hit = Utf8Find(text, pattern); hit != std::string_view::npos;
       hit = Utf8Find(text, pattern, hit + pattern.size())) {
    ++count;
  }
  return count;
}

size_t StrReplacedLength(std::string_view pattern, std::string_view replacement,
                         std::string_view text) {
  if (pattern.empty() || pattern == replacement) return text.size();
  const size_t count = static_cast<size_t>(StrCountOccurrences(pattern, text));
  // Matches never overlap, so the subtraction cannot go below zero. Replacing "," by ", " in
  // "a,b,c" gives 5 - 2 + 4 = 7.
  return text.size() - count * pattern.size() + count * replacement.size();
}

void StrReplaceAll(std::string_view pattern, std::string_view replacement, std::string_view text,
                   std::string& destination) {
  destination.clear();
  if (pattern.empty() || pattern == replacement) {
    destination.assign(text);
    return;
  }
  destination.reserve(StrReplacedLength(pattern, replacement, text));
  // End of the last match in text; everything before it is already in destination.
  size_t copied = 0;
  for (size_t hit = Utf8Find(text, pattern); hit != std::string_view::npos;
       hit = Utf8Find(text, pattern, copied)) {
    destination.append(text.substr(copied, hit - copied));
    destination.append(replacement);
    copied = hit + pattern.size();
  }
  // The tail after the last match, or the whole text when nothing matched.
  destination.append(text.substr(copied));
}

}  // namespace kura
