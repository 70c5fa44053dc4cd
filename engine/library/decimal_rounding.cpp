/*
 * Rounds decimal values to scaled 64-bit integers with ties to even. Both functions work on an
 * unsigned magnitude and apply the sign last, which keeps the lowest 64-bit value within reach.
 */
#include "engine/library/decimal_rounding.h"

#include <limits>

namespace kura {

namespace {

// Fits 64 bits up to a power of 19.
uint64_t powerOfTen(int power) {
  uint64_t result = 1;
  while (power-- > 0) result *= 10;
  return result;
}

}  // namespace

bool DecimalDigitsToCurrency(std::string_view digits, int64_t exponent, bool negative,
                             TCurrency& result) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // Shift so that the digits count ten-thousandths.
  const int64_t shift = exponent + 4;
  // The negative side reaches one unit further than the positive one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  std::string_view kept = digits;
  bool roundUp = false;
  if (shift < 0) {
    const uint64_t dropped = static_cast<uint64_t>(-shift);
    if (dropped >= digits.size()) {
      kept = {};
      // Only a value of at least half a unit rounds up: that needs the first dropped digit to be
      // the leading digit of the unit's half, i.e. exactly one position below the unit.
      if (dropped == digits.size() && !digits.empty()) {
        const char first = digits.front();
        const bool restZero = digits.find_first_not_of('0', 1) == std::string_view::npos;
        roundUp = first > '5' || (first == '5' && !restZero);  // ties go to the even 0
      }
    } else {
      // "1234567" with exponent -6 has shift -2: "12345" is kept, "67" rounds it up, and the
      // result 12346 stands for 1.2346.
      kept = digits.substr(0, digits.size() - dropped);
      const std::string_view rest = digits.substr(kept.size());
      const char first = rest.front();
      const bool restZero = rest.find_first_not_of('0', 1) == std::string_view::npos;
      const bool lastOdd = ((kept.back() - '0') & 1) != 0;
      // A tie rounds up only after an odd digit: 1.5 units become 2, and 2.5 units also become 2.
      roundUp = first > '5' || (first == '5' && (!restZero || lastOdd));
    }
  }
  // Nineteen digits cannot overflow the sum below, while twenty without leading zeros always
  // exceed the limit.
  if (kept.size() > 19) return false;
  uint64_t magnitude = 0;
  for (char c : kept) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  if (shift > 0 && magnitude != 0) {
    if (shift > 19) return false;
    const uint64_t factor = powerOfTen(static_cast<int>(shift));
    // Dividing the limit tests the product without computing it, as it could wrap.
    if (magnitude > limit / factor) return false;
    magnitude *= factor;
  }
  if (roundUp) ++magnitude;
  // Checked again because rounding up can step past the limit.
  if (magnitude > limit) return false;
  result = negative ? static_cast<int64_t>(-magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

int64_t DivideRoundHalfEven(int64_t value, int power) {
  if (power <= 0) return value;
  const uint64_t divisor = powerOfTen(power);
  const bool negative = value < 0;
  // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does not
  // exist.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  uint64_t quotient = magnitude / divisor;
  const uint64_t remainder = magnitude % divisor;
  if (remainder > divisor - remainder || (remainder == divisor - remainder && (quotient & 1)))
    ++quotient;
  return negative ? static_cast<int64_t>(0 - quotient) : static_cast<int64_t>(quotient);
}

}  // namespace kura
