/*
 * Converts between currency amounts, integers counting ten-thousandths, and packed decimals, with
 * decimal digit strings as the step between. Writing rounds or pads the amount to the wanted
 * places and right-aligns its digits; reading checks each nibble before the digits are used. The
 * text form also serves the error message of a failed read, so it accepts malformed values too.
 */
#include "engine/library/bcd.h"

#include <algorithm>
#include <cstring>

#include "engine/library/convert_error.h"
#include "engine/library/decimal_rounding.h"

namespace kura {

namespace {

constexpr int maxNibbles = 64;
constexpr uint8_t negativeBit = 0x80;

// Digits start at byte 2, high nibble first: index 5 is the low nibble of byte 4.
int nibbleAt(const uint8_t* bcd, int index) {
  const uint8_t byte = bcd[2 + index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void setNibble(uint8_t* bcd, int index, int digit) {
  uint8_t& byte = bcd[2 + index / 2];
  byte = index % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4))
                        : static_cast<uint8_t>((byte & 0xF0) | digit);
}

// The digits that a BCD holds, or false when the BCD is malformed.
bool readDigits(const uint8_t* bcd, std::string& digits) {
  const int precision = bcd[0];
  if (precision > maxNibbles) return false;
  for (int i = 0; i < precision; ++i) {
    const int digit = nibbleAt(bcd, i);
    if (digit > 9) return false;
    digits += static_cast<char>('0' + digit);
  }
  return true;
}

}  // namespace

void CurrencyToBcd(int decimals, uint8_t* bcd, TCurrency currency) {
  decimals = std::clamp(decimals, 0, BcdMaxPlaces);
  std::memset(bcd, 0, BcdSize);
  // With 2 decimals, 12.3450 is held as 123450 and divided by 100; the tie goes to the even 1234,
  // giving 12.34.
  const TCurrency scaled = decimals < 4 ? DivideRoundHalfEven(currency, 4 - decimals) : currency;
  const bool negative = scaled < 0;
  // Negated as unsigned, since the lowest signed value has no positive counterpart.
  std::string digits = std::to_string(negative ? 0 - static_cast<uint64_t>(scaled) : scaled);
  // Zero stays a single digit; padded for 63 places it would have 60 digits and be refused.
  if (decimals > 4 && scaled != 0) digits.append(decimals - 4, '0');
  if (digits.size() > static_cast<size_t>(BcdCurrencyPrecision))
    RaiseConvertError("'%s' does not fit a BCD of 32 digits", digits);
  bcd[0] = BcdCurrencyPrecision;
  bcd[1] = static_cast<uint8_t>((negative ? negativeBit : 0) | decimals);
  // For 1234 the first digit lands at index 28; the nibbles before it are zero from the memset.
  const int first = BcdCurrencyPrecision - static_cast<int>(digits.size());
  for (size_t i = 0; i < digits.size(); ++i)
    setNibble(bcd, first + static_cast<int>(i), digits[i] - '0');
}

TCurrency BcdToCurrency(const uint8_t* bcd) {
  if (bcd[0] == 0) return 0;
  std::string digits;
  TCurrency result = 0;
  if (!readDigits(bcd, digits) ||
      !DecimalDigitsToCurrency(digits, -BcdPlaces(bcd), (bcd[1] & negativeBit) != 0, result))
    RaiseConvertError(InvalidBcdMessage, BcdToDecimalText(bcd));
  return result;
}

std::string BcdToDecimalText(const uint8_t* bcd) {
  std::string digits;
  if (bcd[0] == 0) return "0";
  if (!readDigits(bcd, digits)) {
    // A malformed BCD shows its bytes in hexadecimal.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string bytes;
    for (size_t i = 0; i < BcdSize; ++i) (bytes += hex[bcd[i] >> 4]) += hex[bcd[i] & 0x0F];
    return bytes;
  }
  const size_t places = static_cast<size_t>(BcdPlaces(bcd));
  // Leading zeros of the whole part go; one digit stays before the point.
  const size_t keep = places + 1;
  // When every digit is zero the search returns npos, which min turns into the digit count.
  const size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
  // With 2 places, "0000" loses one zero and becomes "0.00".
  if (digits.size() > keep) digits.erase(0, std::min(leading, digits.size() - keep));
  // With 2 places, "5" becomes "005" and then "0.05".
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  if (places > 0) digits.insert(digits.size() - places, ".");
  return ((bcd[1] & negativeBit) != 0 ? "-" : "") + digits;
}

}  // namespace kura
