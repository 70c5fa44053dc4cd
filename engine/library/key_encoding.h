// Order-preserving byte forms of values for index keys, and the byte routines of key comparison
// and key compression.
//
// Every numeric, calendar and boolean value is written big-endian with its order made unsigned:
// comparing two encoded values as unsigned bytes from the first byte on gives the order of the
// values. Integers get their sign bit inverted; doubles get the sign bit set when >= 0 and all bits
// inverted otherwise (so -0.0 and 0.0 encode alike). Strings keep their characters and are
// compared under the table's locale by the index itself.
// Encoders write into a caller's buffer and never allocate. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/library/engine_types.h"

namespace kura {

// 2 bytes: big-endian, bit 7 of the first byte inverted (-32768 is 00 00, 32767 FF FF).
void EncodeSmallIntKey(int16_t value, uint8_t* destination);
// 2 bytes: big-endian, nothing inverted.
void EncodeWordKey(uint16_t value, uint8_t* destination);
// 4 bytes: big-endian, bit 7 of the first byte inverted. Also dates, times and RecordIDs.
// Inline: every key of an integer index and every non-unique key's RecordID is written here.
inline void EncodeIntegerKey(int32_t value, uint8_t* destination) {
  const uint32_t bits = static_cast<uint32_t>(value) ^ 0x80000000u;
  destination[0] = static_cast<uint8_t>(bits >> 24);
  destination[1] = static_cast<uint8_t>(bits >> 16);
  destination[2] = static_cast<uint8_t>(bits >> 8);
  destination[3] = static_cast<uint8_t>(bits);
}
// 8 bytes: big-endian, bit 7 of the first byte inverted.
void EncodeLargeIntKey(uint8_t* destination, int64_t value);
// 8 bytes: the currency integer (amount * 10,000) encoded as a LargeInt.
void EncodeCurrencyKey(uint8_t* destination, TCurrency value);
// 8 bytes: the double's bits big-endian; value >= 0: bit 7 of the first byte set; otherwise
// (negative, NaN) all 64 bits inverted.
void EncodeFloatKey(uint8_t* destination, double value);

// The number of key bytes of a field of the type and size: 8 for BCD (whose field holds 34),
// the field's size for every other type.
uint16_t FieldKeyLength(TEngineDataType type, uint16_t fieldSize);

// Writes the key form of a field's native value (fieldSize bytes, little-endian, as in a record)
// and answers its length (FieldKeyLength). Date, Integer, Time: EncodeIntegerKey; Boolean (as 0 or
// 1), Word: EncodeWordKey; SmallInt: EncodeSmallIntKey; Float, Timestamp: EncodeFloatKey; BCD:
// BcdToCurrency then EncodeCurrencyKey; LargeInt: EncodeLargeIntKey; String, Bytes, VarBytes,
// BLOB: the fieldSize bytes copied (case-insensitive string keys are upper-cased by the caller).
// Raises EConvertError for a malformed BCD.
uint16_t EncodeFieldKey(TEngineDataType type, const uint8_t* value, uint16_t fieldSize,
                        uint8_t* destination);

// True for the types whose key form gives the stored value back bit for bit: SmallInt, Word,
// Integer, Date, Time, LargeInt. Every other key form loses something: a Boolean keys every
// non-zero value as 1, a Float keys -0.0 as 0.0, a BCD keys its currency integer, a text may be
// upper-cased.
bool KeyFormIsExact(TEngineDataType type);

// The inverse of EncodeFieldKey for those types: writes the native value (width bytes,
// little-endian, as in a record) whose key form is at key.
// REQUIRES: KeyFormIsExact(type); width is 2, 4 or 8, as FieldKeyLength gives it.
void DecodeExactFieldKey(TEngineDataType type, const uint8_t* key, uint16_t width, uint8_t* value);

// -value: turns an ascending comparison result into a descending one.
inline int NegateInteger(int value) { return -value; }

// Compares at most count bytes as unsigned bytes, stopping at the first difference: 0 when all are
// equal (also for count 0), else 1 when left's byte is the greater and -1 when it is the smaller,
// the sign reversed when descending. A missing left buffer (nullptr) gives 1 in either direction.
// Inline: every key comparison of an index search ends here.
inline int CompareBytes(const uint8_t* left, const uint8_t* right, uint16_t count,
                        bool descending) {
  if (left == nullptr) return 1;
  // memcmp compares as unsigned bytes, the order of the keys.
  const int difference = std::memcmp(left, right, count);
  if (difference == 0) return 0;
  const int result = difference > 0 ? 1 : -1;
  return descending ? NegateInteger(result) : result;
}

// The number of equal leading bytes of a and b, at most count and never more than 254.
int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int count);

// The number of equal leading bytes of a and b, at most count: the offset of the first byte in
// which they differ, or count when the first count bytes are equal.
int FirstDifference(const uint8_t* a, const uint8_t* b, int count);

// The number of zero bytes counted backwards from lastByte (the last byte of a key), at most count
// and never more than 254.
int TrailingZeroCount(const uint8_t* lastByte, int count);

// Sets count bytes of destination to zero.
void ZeroFill(uint8_t* destination, uint8_t count);

}  // namespace kura
