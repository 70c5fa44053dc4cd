/*
 * Finds character boundaries in UTF-8 text. Utf8CharLength decides how long the character at an
 * offset is, and the counting, offset, search and cut routines walk forward with it from a known
 * boundary. Because it returns at least 1, even for malformed bytes, those walks make progress on
 * any input.
 */
#include "engine/library/utf8_chars.h"

#include <cstdint>
#include <cstring>

namespace kura {

namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t Utf8CharLength(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + at;
  const size_t left = text.size() - at;
  const uint8_t lead = p[0];
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return 1;
  }
  if (left < length) return 1;
  // The mask keeps the lead byte's payload: 0x1F for length 2, 0x0F for 3 and 0x07 for 4. Each
  // continuation byte then adds six bits.
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(p[i])) return 1;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms, surrogates and codes beyond Unicode. E0 80 80, for instance, decodes
  // to 0, below the minimum 0x800, so its lead byte counts alone.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 1;
  return length;
}

size_t Utf8CharCount(std::string_view text) {
  // Column numbers count the characters of every statement line: eight bytes below 0x80 are
  // eight characters, taken at once; any other byte starts a character decoded as one.
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t count = 0;
  size_t at = 0;
  while (at < text.size()) {
    uint64_t eight;
    if (text.size() - at >= sizeof eight) {
      std::memcpy(&eight, text.data() + at, sizeof eight);
      if ((eight & kHighBits) == 0) {
        at += sizeof eight;
        count += sizeof eight;
        continue;
      }
    }
    at += static_cast<uint8_t>(text[at]) < 0x80 ? 1 : Utf8CharLength(text, at);
    ++count;
  }
  return count;
}

size_t Utf8ByteOffset(std::string_view text, size_t chars) {
  size_t at = 0;
  for (; chars > 0 && at < text.size(); --chars) at += Utf8CharLength(text, at);
  return at;
}

size_t Utf8ByteOffsetFromEnd(std::string_view text, size_t chars) {
  // Counts from the front rather than stepping backwards, so the boundaries agree with the forward
  // walk on malformed text too.
  const size_t total = Utf8CharCount(text);
  return chars >= total ? 0 : Utf8ByteOffset(text, total - chars);
}

size_t Utf8Find(std::string_view text, std::string_view pattern, size_t from) {
  size_t at = from;
  for (;;) {
    const size_t hit = text.find(pattern, at);
    if (hit == std::string_view::npos) return hit;
    while (at < hit) at += Utf8CharLength(text, at);
    if (at == hit) return hit;
    // The bytes matched from inside a character: search on from the next character.
  }
}

size_t Utf8CutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t end = 0;
  while (end < maxBytes) {
    const size_t next = end + Utf8CharLength(text, end);
    // For "aé" (3 bytes) and maxBytes 2, end is 1 and next would be 3, so the cut falls at 1.
    if (next > maxBytes) break;
    end = next;
  }
  return end;
}

}  // namespace kura
