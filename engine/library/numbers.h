// Numbers: rounding and truncation of floats and currency values (SQL ROUND and TRUNCATE),
// minimum and maximum of every numeric type, and numbers as decimal text.
//
// Currency here is the engine's scaled form: a signed 64-bit integer holding the amount times
// 10,000. All routines are pure functions and safe to call from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/library/convert_error.h"
#include "platform/dataset/float_text.h"

namespace kura {

// The most decimals that the float and the currency routines honour; more act as these.
inline constexpr uint8_t kMaxFloatDecimals = 20;
inline constexpr uint8_t kMaxCurrencyDecimals = 4;

// x rounded to `decimals` places, a half going away from zero (0.25 → 0.3, −2.5 → −3).
// The rounding is decided on the shortest decimal text that reads back as x, so a value that
// prints as 1.005 rounds to 1.01 even though its binary form lies a hair below. Zero, infinities
// and NaN come back unchanged.
double RoundFloat(uint8_t decimals, double x);

// x cut (toward zero) to `decimals` places, decided on the shortest decimal text of x as for
// RoundFloat (so 0.29 cut to 2 places stays 0.29). With 0 decimals the whole part of x.
double TruncateFloat(uint8_t decimals, double x);

// The currency c (amount × 10,000) rounded to `decimals` places, a half away from zero; 4 or more
// decimals leave c unchanged. Throws std::overflow_error when the rounded amount leaves the
// range of the scaled form (only within half a unit of the limits).
int64_t RoundCurrency(uint8_t decimals, int64_t c);

// The currency c cut toward zero to `decimals` places; 4 or more decimals leave c unchanged.
int64_t TruncateCurrency(uint8_t decimals, int64_t c);

// Minimum and maximum of two values; on equal values either is returned.
constexpr int32_t MaxInt32(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t MinInt32(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int64_t MaxInt64(int64_t a, int64_t b) { return a > b ? a : b; }
constexpr int64_t MinInt64(int64_t a, int64_t b) { return a < b ? a : b; }
constexpr uint16_t MaxWord(uint16_t a, uint16_t b) { return a > b ? a : b; }
constexpr uint16_t MinWord(uint16_t a, uint16_t b) { return a < b ? a : b; }
constexpr int16_t MaxSmallInt(int16_t a, int16_t b) { return a > b ? a : b; }
constexpr int16_t MinSmallInt(int16_t a, int16_t b) { return a < b ? a : b; }
constexpr uint8_t MaxByte(uint8_t a, uint8_t b) { return a > b ? a : b; }
constexpr uint8_t MinByte(uint8_t a, uint8_t b) { return a < b ? a : b; }
constexpr int64_t MaxCurrency(int64_t a, int64_t b) { return MaxInt64(a, b); }
constexpr int64_t MinCurrency(int64_t a, int64_t b) { return MinInt64(a, b); }
// a when a >= b, else b (so a NaN first argument yields b).
constexpr double MaxFloat(double a, double b) { return a >= b ? a : b; }
// b when a > b, else a.
constexpr double MinFloat(double a, double b) { return a > b ? b : a; }

// Decimal text of n, with a leading "-" for negatives.
std::string IntegerToStr(int32_t n);
std::string LargeIntToStr(int64_t n);

// Reads a 32-bit decimal integer: an optional "+" or "-" followed by digits, nothing else.
// Throws EConvertError "'<text>' is not a valid integer value" for anything else, an empty text
// and a value outside the 32-bit range included.
int32_t StringToInteger(std::string_view text);

// FloatToText (a double in general form with "." as decimal separator) comes from
// platform/dataset/float_text.h, shared with the dataset framework.

}  // namespace kura
