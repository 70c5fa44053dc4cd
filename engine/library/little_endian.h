// Fixed-width little-endian coding of the engine's native values (records, expression tokens,
// the wire). Every multi-byte native value goes through these helpers, never through a cast of a
// struct or a scalar over a byte buffer. Stateless; safe from any thread.
#pragma once

#include <bit>
#include <cstdint>

namespace kura {

inline void EncodeFixed16(uint8_t* destination, uint16_t value) {
  destination[0] = static_cast<uint8_t>(value);
  destination[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* destination, uint32_t value) {
  for (int i = 0; i < 4; ++i) destination[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void EncodeFixed64(uint8_t* destination, uint64_t value) {
  for (int i = 0; i < 8; ++i) destination[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t DecodeFixed16(const uint8_t* source) {
  return static_cast<uint16_t>(source[0] | (source[1] << 8));
}

// Written out byte by byte rather than as a loop: the compiler turns this form into one load (a
// loop over the bytes stays byte loads and shifts), and these sit on the hottest paths (the
// pointers and counts of index entries).
inline uint32_t DecodeFixed32(const uint8_t* source) {
  return uint32_t{source[0]} | uint32_t{source[1]} << 8 | uint32_t{source[2]} << 16 |
         uint32_t{source[3]} << 24;
}

inline uint64_t DecodeFixed64(const uint8_t* source) {
  return uint64_t{DecodeFixed32(source)} | uint64_t{DecodeFixed32(source + 4)} << 32;
}

// IEEE 754 double, its bit pattern little-endian.
inline void EncodeDouble(uint8_t* destination, double value) {
  EncodeFixed64(destination, std::bit_cast<uint64_t>(value));
}

inline double DecodeDouble(const uint8_t* source) {
  return std::bit_cast<double>(DecodeFixed64(source));
}

}  // namespace kura
