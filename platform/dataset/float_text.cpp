/*
 * Formats a double through std::to_chars and then rewrites only the exponent, so fixed-notation
 * results pass through unchanged.
 */
#include "platform/dataset/float_text.h"

#include <charconv>
#include <cmath>

namespace kura {

std::string FloatToText(double x, int digits) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits);
  std::string out(text, result.ptr);
  const size_t e = out.find('e');
  if (e == std::string::npos) return out;
  // "1.5e-07" → "1.5E-7", "1e+20" → "1E20"
  std::string exponent = out.substr(e + 1);
  out.resize(e);
  out += 'E';
  size_t skip = 0;
  if (exponent[0] == '-') out += '-';
  if (exponent[0] == '-' || exponent[0] == '+') skip = 1;
  while (skip + 1 < exponent.size() && exponent[skip] == '0') ++skip;
  // The last digit stays even if zero: for "-07" the minus is already written and skip ends at 2,
  // leaving "7".
  out += exponent.substr(skip);
  return out;
}

}  // namespace kura
