// Value conversion between the engine's data types, for expression values held in their native
// byte layouts (String zero-terminated, Date int32 day number, Time int32 milliseconds,
// Timestamp double milliseconds, Boolean/SmallInt int16, Word uint16, Integer int32, LargeInt
// int64, Float double, BCD the 34-byte record; all little-endian).
//
// Two rule sets: ConvertFieldValue converts a value in place for CAST, assignments, restructure
// and import/export and refuses a value that does not fit the destination; ConvertTokenValue
// converts a folded constant to the type of the column it is compared with and saturates a value
// that does not fit, reporting that it did.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/library/engine_types.h"
#include "engine/library/exp_allowed_types.h"

namespace kura {

// Converts the value at the start of buffer (capacity bytes) from the source type, size and scale
// into the destination type, writing the result at the start of buffer. Answers false, with the
// destination's bytes zeroed, when the value does not convert: a text that does not parse, a
// number outside the destination's range (a narrowing never wraps: 70000 does not become a
// SmallInt), a pair without a rule. A String result is always terminated inside capacity (cut when
// longer). BLOB and NULL sources are left alone and answer true. Never raises.
// REQUIRES: capacity is at least the larger of the two sizes.
bool ConvertFieldValue(TEngineDataType sourceType, int32_t sourceSize, uint8_t sourceScale,
                       TEngineDataType destinationType, int32_t destinationSize,
                       uint8_t destinationScale, uint8_t* buffer, size_t capacity);

// Converts a numeric, Boolean, Date or Timestamp value into destination (at least 34 bytes) for
// the destination type, saturating at the destination's range and setting truncated when it did.
// Answers whether a value was written: pairs without a rule write nothing and answer false. Raises
// EFloatingPointError for a Float or BCD that leaves the 64-bit integer range on the way to an
// integer, or whose ten-thousandfold does on the way to BCD.
bool ConvertTokenValue(TEngineDataType sourceType, const uint8_t* source,
                       TEngineDataType destinationType, uint8_t destinationScale,
                       uint8_t* destination, bool& truncated);

// SmallInt, Integer, Word, LargeInt and Float as their values, BCD as currency / 10,000; 0 for
// other types.
long double NumericValueAsFloat(TEngineDataType type, const uint8_t* value);
// SmallInt and Integer sign-extended, Word zero-extended, LargeInt its low 32 bits; 0 for other
// types (Float included).
int32_t NumericValueAsInteger(TEngineDataType type, const uint8_t* value);
// The value of an integer type (SmallInt, Word, Integer, LargeInt) or Boolean, widened to 64 bits;
// 0 for other types.
int64_t IntegerValueOf(TEngineDataType type, const uint8_t* value);
// Stores n in the layout of an integer type or Boolean (low-order bits); other types: nothing.
void StoreIntegerValue(TEngineDataType type, uint8_t* destination, int64_t n);
// 0 and 1 stay; every other value becomes 1.
int16_t NormalizeBoolean(int16_t value);
// -1, 0 or 1 by the sign of n.
int CompareSign(int64_t n);

}  // namespace kura
