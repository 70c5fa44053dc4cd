/*
 * Converts between text and integers, doubles and currency amounts held in ten-thousandths. Both
 * decimal readers go through one parser, which splits the text into a digit string and a power of
 * ten, so the digits reach the final conversion without an intermediate rounding. The separator
 * variants wrap the "." routines with a character replacement, and the packed decimal form is
 * unpacked into text and then read as currency. No state is shared between calls.
 */
#include "engine/library/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "engine/library/convert_error.h"
#include "engine/library/decimal_rounding.h"
#include "engine/library/text_scan.h"

namespace kura {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Works for signed types. A sign alone is rejected by the second empty check, and result is
// written only once the whole text has been accepted.
template <typename T>
bool tryReadInteger(std::string_view text, T& result) {
  if (text.empty()) return false;
  const bool negative = text.front() == '-';
  if (text.front() == '+' || negative) text.remove_prefix(1);
  if (text.empty()) return false;
  // Accumulate the magnitude as unsigned so that the most negative value reads too.
  using U = std::make_unsigned_t<T>;
  const U limit =
      negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
  U magnitude = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    const U digit = static_cast<U>(c - '0');
    // Tests before multiplying, so magnitude never wraps. For a positive int32_t the limit is
    // 2147483647: after 214748364 a digit 7 passes, as (limit - 7) / 10 is 214748364, but a digit
    // 8 gives 214748363 and fails.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in the unsigned type avoids signed overflow for the most negative value, whose
  // magnitude T cannot hold.
  result = negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
  return true;
}

// A decimal number split into its significant digits and a power of ten.
struct TDecimalText {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Parses the syntax shared by the float and currency readers.
bool parseDecimalText(std::string_view text, TDecimalText& result) {
  text = TrimBlanks(text);
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) result.negative = text[at++] == '-';
  bool anyDigit = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (isDigit(c)) {
      anyDigit = true;
      result.digits += c;
      if (point) --result.exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Accepts "5." and ".5" but rejects a lone "." or an exponent without digits before it.
  if (!anyDigit) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      negativeExponent = text[at++] == '-';
    if (at == text.size()) return false;
    int64_t exponent = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
      // Beyond any double's range; keep counting without overflowing.
      if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
    }
    // Adds to the shift already counted for the decimals: "1.25e3" has -2 from its decimals and
    // ends at 1.
    result.exponent += negativeExponent ? -exponent : exponent;
  }
  return at == text.size();
}

std::string replaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  if (from != to) {
    for (char& c : result)
      if (c == from) c = to;
  }
  return result;
}

}  // namespace

bool TryReadInt32Text(std::string_view text, int32_t& result) {
  return tryReadInteger(text, result);
}

bool TryReadInt64Text(std::string_view text, int64_t& result) {
  return tryReadInteger(text, result);
}

// Fifteen digits may not restore the exact double, and EngineTextToFloat rejects the NAN and INF
// texts because they hold no digits.
std::string FloatToEngineText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // "1.5e+20" becomes "1.5E20", "1e-07" becomes "1E-7".
  if (const size_t e = text.find('e'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.front() == '-';
    if (exponent.front() == '+' || negative) exponent.erase(0, 1);
    // The cap at size - 1 keeps one digit even if the exponent were all zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
  }
  return text;
}

double EngineTextToFloat(std::string_view text) {
  // The reader works with "." itself, so the engine text needs no separator replacement.
  TDecimalText parsed;
  if (parseDecimalText(text, parsed)) {
    const std::string canonical = parsed.digits + "e" + std::to_string(parsed.exponent);
    double value = 0;
    const auto [end, error] =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (error == std::errc() && end == canonical.data() + canonical.size() && std::isfinite(value))
      return parsed.negative ? -value : value;
    // Underflow to zero is a zero, not an error: the number lies below 1 when its digits end
    // before the decimal point.
    const size_t significant =
        parsed.digits.size() - std::min(parsed.digits.find_first_not_of('0'), parsed.digits.size());
    // The same error code reports overflow and underflow, so the magnitude decides. "0.001e-400"
    // has 1 significant digit and exponent -403, giving -402 and thus zero; "1e400" gives 401 and
    // raises.
    if (error == std::errc::result_out_of_range &&
        static_cast<int64_t>(significant) + parsed.exponent <= 0)
      return parsed.negative ? -0.0 : 0.0;
  }
  RaiseConvertError(InvalidFloatMessage, text);
}

std::string CurrencyToEngineText(TCurrency value) {
  const bool negative = value < 0;
  // Unsigned negation also covers the lowest value, which has no positive counterpart.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  if (uint64_t fraction = magnitude % 10000; fraction != 0) {
    std::string decimals = std::to_string(fraction);
    // Restores the leading zeros lost by to_string: a fraction of 50 becomes "0050", then "005"
    // once trailing zeros go. Without the padding it would read as .5.
    decimals.insert(0, 4 - decimals.size(), '0');
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += "." + decimals;
  }
  return text;
}

TCurrency EngineTextToCurrency(std::string_view text) {
  TDecimalText parsed;
  TCurrency result = 0;
  if (!parseDecimalText(text, parsed) ||
      !DecimalDigitsToCurrency(parsed.digits, parsed.exponent, parsed.negative, result))
    RaiseConvertError(InvalidCurrencyMessage, text);
  return result;
}

// A "." already in the text still counts as a decimal point, so with separator "," both "1,5" and
// "1.5" read as 1.5, while "1,2.3" has two points and is rejected.
double StrToFloatSep(std::string_view text, char separator) {
  return EngineTextToFloat(replaceChar(text, separator, '.'));
}

TCurrency StrToCurrSep(std::string_view text, char separator) {
  return EngineTextToCurrency(replaceChar(text, separator, '.'));
}

std::string FloatToStrSep(char separator, double value) {
  return replaceChar(FloatToEngineText(value), '.', separator);
}

std::string CurrToStrSep(char separator, TCurrency value) {
  return replaceChar(CurrencyToEngineText(value), '.', separator);
}

TCurrency Int64ToCurrency(int64_t n) {
  const bool negative = n < 0;
  std::string digits = std::to_string(negative ? 0 - static_cast<uint64_t>(n) : n);
  const int decimals = digits.back() - '0';
  digits.pop_back();
  // Pads so that the substr calls below have enough digits: 53 means 3 decimals of "5", which
  // becomes "005" and then "0.005".
  if (digits.size() < static_cast<size_t>(decimals))
    digits.insert(0, decimals - digits.size(), '0');
  std::string text = digits.substr(0, digits.size() - decimals);
  if (text.empty()) text = "0";
  if (decimals > 0) text += "." + digits.substr(digits.size() - decimals);
  if (negative) text.insert(0, "-");
  // Up to 9 decimals can arrive here, so the currency reader does the rounding to four places as
  // well as the range check.
  return EngineTextToCurrency(text);
}

}  // namespace kura
