#include "engine/library/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kura {

namespace {

// x as the shortest decimal text that reads back as x: its significant digits d1 d2 ... dn and
// the number of digits that stand before the decimal point, so x = ±0.d1...dn × 10^pointPos.
struct DecimalDigits {
  bool negative = false;
  char digits[24] = {};
  int count = 0;
  int pointPos = 0;
};

DecimalDigits ToDecimalDigits(double x) {
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  DecimalDigits d;
  const char* p = text;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent);
  d.pointPos = exponent + 1;
  return d;
}

// ±mantissa × 10^exponent read back as the nearest double.
double FromDecimal(bool negative, const char* mantissa, int length, int exponent) {
  char text[48];
  char* p = text;
  if (negative) *p++ = '-';
  std::memcpy(p, mantissa, length);
  p += length;
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, exponent).ptr;
  double value = 0;
  std::from_chars(text, p, value);
  return value;
}

// Rounds (half away from zero) or cuts x at `decimals` places, working on its decimal digits.
double ScaleDecimal(uint8_t decimals, double x, bool round) {
  if (x == 0 || !std::isfinite(x)) return x;
  const DecimalDigits d = ToDecimalDigits(x);
  const int keep = d.pointPos + decimals;  // digits that stay
  if (keep >= d.count) return x;           // nothing beyond the last place
  if (keep < 0 || (keep == 0 && (!round || d.digits[0] < '5'))) return 0.0;
  char mantissa[25];
  int length = keep;
  std::memcpy(mantissa + 1, d.digits, keep);
  mantissa[0] = '0';
  if (round && d.digits[keep] >= '5') {
    int i = keep;
    while (i > 0 && mantissa[i] == '9') mantissa[i--] = '0';
    if (i == 0) {
      mantissa[0] = '1';
      return FromDecimal(d.negative, mantissa, length + 1, -static_cast<int>(decimals));
    }
    ++mantissa[i];
  }
  if (length == 0) return 0.0;
  return FromDecimal(d.negative, mantissa + 1, length, -static_cast<int>(decimals));
}

constexpr int64_t kCurrencyUnits[] = {10000, 1000, 100, 10, 1};

}  // namespace

double RoundFloat(uint8_t decimals, double x) {
  return ScaleDecimal(decimals > kMaxFloatDecimals ? kMaxFloatDecimals : decimals, x, true);
}

double TruncateFloat(uint8_t decimals, double x) {
  return ScaleDecimal(decimals > kMaxFloatDecimals ? kMaxFloatDecimals : decimals, x, false);
}

int64_t RoundCurrency(uint8_t decimals, int64_t c) {
  if (c == 0 || decimals >= kMaxCurrencyDecimals) return c;
  const int64_t unit = kCurrencyUnits[decimals];
  int64_t whole = c / unit;
  const int64_t rest = c % unit;
  if (rest >= unit - rest) ++whole;  // rest ≥ unit/2, without overflow
  if (-rest >= unit + rest) --whole;
  if (whole > INT64_MAX / unit || whole < INT64_MIN / unit) {
    throw std::overflow_error("Currency value out of range after rounding");
  }
  return whole * unit;
}

int64_t TruncateCurrency(uint8_t decimals, int64_t c) {
  if (c == 0 || decimals >= kMaxCurrencyDecimals) return c;
  const int64_t unit = kCurrencyUnits[decimals];
  return c / unit * unit;
}

std::string IntegerToStr(int32_t n) { return std::to_string(n); }

std::string LargeIntToStr(int64_t n) { return std::to_string(n); }

int32_t StringToInteger(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  int32_t value = 0;
  auto result = std::from_chars(first, last, value);
  if (first == last || result.ec != std::errc() || result.ptr != last) {
    RaiseConvertError(InvalidIntegerMessage, text);
  }
  return value;
}

}  // namespace kura
