#include "engine/library/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/library/bcd.h"
#include "engine/library/little_endian.h"

namespace kura {

namespace {

// Longest prefix or suffix that the key compression of index pages can record in one byte.
constexpr int maxCompressedRun = 254;

// Writes the low `width` bytes of bits big-endian.
void putBigEndian(uint8_t* destination, uint64_t bits, int width) {
  for (int i = width - 1; i >= 0; --i) {
    destination[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

// Reads width bytes big-endian.
uint64_t getBigEndian(const uint8_t* source, int width) {
  uint64_t bits = 0;
  for (int i = 0; i < width; ++i) bits = bits << 8 | source[i];
  return bits;
}

}  // namespace

void EncodeSmallIntKey(int16_t value, uint8_t* destination) {
  putBigEndian(destination, static_cast<uint16_t>(value), 2);
  destination[0] ^= 0x80;
}

void EncodeWordKey(uint16_t value, uint8_t* destination) { putBigEndian(destination, value, 2); }

void EncodeLargeIntKey(uint8_t* destination, int64_t value) {
  putBigEndian(destination, static_cast<uint64_t>(value), 8);
  destination[0] ^= 0x80;
}

void EncodeCurrencyKey(uint8_t* destination, TCurrency value) {
  EncodeLargeIntKey(destination, value);
}

void EncodeFloatKey(uint8_t* destination, double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // -0.0 compares equal to 0.0 and takes its encoding; NaN does not compare and lands below all.
  if (value >= 0)
    bits |= uint64_t{1} << 63;
  else
    bits = ~bits;
  putBigEndian(destination, bits, 8);
}

uint16_t FieldKeyLength(TEngineDataType type, uint16_t fieldSize) {
  return type == edtBcd ? 8 : fieldSize;
}

uint16_t EncodeFieldKey(TEngineDataType type, const uint8_t* value, uint16_t fieldSize,
                        uint8_t* destination) {
  switch (type) {
    case edtDate:
    case edtInteger:
    case edtTime:
      EncodeIntegerKey(static_cast<int32_t>(DecodeFixed32(value)), destination);
      break;
    case edtBoolean:
      // Any non-zero value is true; all trues share one key.
      EncodeWordKey(DecodeFixed16(value) != 0 ? 1 : 0, destination);
      break;
    case edtWord:
      EncodeWordKey(DecodeFixed16(value), destination);
      break;
    case edtSmallInt:
      EncodeSmallIntKey(static_cast<int16_t>(DecodeFixed16(value)), destination);
      break;
    case edtFloat:
    case edtTimestamp:
      EncodeFloatKey(destination, DecodeDouble(value));
      break;
    case edtBcd:
      EncodeCurrencyKey(destination, BcdToCurrency(value));
      break;
    case edtLargeInt:
      EncodeLargeIntKey(destination, static_cast<int64_t>(DecodeFixed64(value)));
      break;
    default:
      std::memcpy(destination, value, fieldSize);
      break;
  }
  return FieldKeyLength(type, fieldSize);
}

bool KeyFormIsExact(TEngineDataType type) {
  return type == edtSmallInt || type == edtWord || type == edtInteger || type == edtDate ||
         type == edtTime || type == edtLargeInt;
}

void DecodeExactFieldKey(TEngineDataType type, const uint8_t* key, uint16_t width, uint8_t* value) {
  uint64_t bits = getBigEndian(key, width);
  if (type != edtWord) bits ^= uint64_t{1} << (8 * width - 1);  // the inverted sign bit
  switch (width) {
    case 2:
      EncodeFixed16(value, static_cast<uint16_t>(bits));
      break;
    case 4:
      EncodeFixed32(value, static_cast<uint32_t>(bits));
      break;
    default:
      EncodeFixed64(value, bits);
      break;
  }
}

namespace {

// Eight bytes as a little-endian number, in one load.
uint64_t loadWord(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

// The prefix and trailing-zero counts run once for each key an index page takes in, the first
// difference for each comparison of keys with descending fields: they compare eight bytes at a
// time, the first differing (non-zero) byte found from the lowest (highest) differing bit of the
// words read as little-endian numbers.
int FirstDifference(const uint8_t* a, const uint8_t* b, int count) {
  int length = 0;
  for (; length + 8 <= count; length += 8) {
    const uint64_t differ = loadWord(a + length) ^ loadWord(b + length);
    if (differ != 0) return length + std::countr_zero(differ) / 8;
  }
  while (length < count && a[length] == b[length]) ++length;
  return length;
}

int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int count) {
  return FirstDifference(a, b, std::min(count, maxCompressedRun));
}

int TrailingZeroCount(const uint8_t* lastByte, int count) {
  const int limit = std::min(count, maxCompressedRun);
  int zeros = 0;
  for (; zeros + 8 <= limit; zeros += 8) {
    const uint64_t word = loadWord(lastByte - zeros - 7);
    if (word != 0) return zeros + std::countl_zero(word) / 8;
  }
  while (zeros < limit && *(lastByte - zeros) == 0) ++zeros;
  return zeros;
}

void ZeroFill(uint8_t* destination, uint8_t count) { std::memset(destination, 0, count); }

}  // namespace kura
