// Exact conversion of a decimal digit string into the currency form, rounding to whole
// ten-thousandths with ties to even. Shared by the currency reader and the BCD decoder, which
// both hold more digits than the currency form can keep. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/engine_types.h"

namespace kura {

// Sets result to the currency of (negative ? -1 : 1) * digits * 10^exponent, rounded to the
// nearest ten-thousandth, ties to even. digits holds only '0'..'9' (it may be empty, meaning 0).
// Returns false, result untouched, when the value lies outside the 64-bit currency range.
bool DecimalDigitsToCurrency(std::string_view digits, int64_t exponent, bool negative,
                             TCurrency& result);

// Divides value by 10^power (0..18), rounding to the nearest integer with ties to even.
int64_t DivideRoundHalfEven(int64_t value, int power);

}  // namespace kura
