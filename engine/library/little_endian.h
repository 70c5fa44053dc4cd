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

inline uint32_t DecodeFixed32(const uint8_t* source) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | source[i];
  return value;
}

inline uint64_t DecodeFixed64(const uint8_t* source) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | source[i];
  return value;
}

// IEEE 754 double, its bit pattern little-endian.
inline void EncodeDouble(uint8_t* destination, double value) {
  EncodeFixed64(destination, std::bit_cast<uint64_t>(value));
}

inline double DecodeDouble(const uint8_t* source) {
  return std::bit_cast<double>(DecodeFixed64(source));
}

}  // namespace kura
