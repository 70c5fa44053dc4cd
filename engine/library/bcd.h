// The 34-byte packed decimal (BCD) value and its conversion to and from the currency form.
//
// Layout: byte 0 the precision (number of digits held; 0 means the value zero); byte 1 the sign in
// bit 7 (set = negative), bit 6 clear, the number of decimal places in bits 0 to 5; bytes 2 to 33
// sixty-four digit nibbles, high nibble first. The first `precision` nibbles hold the digits of the
// absolute value times 10^places, most significant first; all later nibbles are zero.
// BCD values take part in arithmetic, comparison and index keys in the currency form.
// Pure routines; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/library/engine_types.h"

namespace kura {

inline constexpr size_t BcdSize = 34;
inline constexpr int BcdMaxPlaces = 63;
inline constexpr int BcdCurrencyPrecision = 32;

// A BCD value held by itself (records and tokens hold the same 34 bytes inside their buffers).
using TBcd = std::array<uint8_t, BcdSize>;

// Writes the currency as a BCD of precision 32 with `decimals` places (0..63) into bcd[0..33]:
// with fewer than 4 decimals the amount is rounded to them (ties to even), with more, zero digits
// are appended. Raises EConvertError when the digits would not fit the 32 digits (possible only
// with more than 17 decimals).
void CurrencyToBcd(int decimals, uint8_t* bcd, TCurrency currency);

// The currency of a BCD, rounded to the nearest ten-thousandth, ties to even; 0 for precision 0.
// Raises EConvertError "'%s' is not a valid BCD value" (with the BCD's digits) for a malformed
// BCD (precision above 64, a nibble above 9) or an amount outside the currency range.
TCurrency BcdToCurrency(const uint8_t* bcd);

// The number of decimal places of a BCD (bits 0 to 5 of byte 1).
inline int BcdPlaces(const uint8_t* bcd) { return bcd[1] & 0x3F; }

// The exact value of a BCD as decimal text ("-12.3400"), every held digit kept; "0" for
// precision 0. For messages and tests.
std::string BcdToDecimalText(const uint8_t* bcd);

}  // namespace kura
