/*
 * Converts and cuts small texts: booleans, SQL literals, padded numbers, digits picked out of free
 * text, and Variant values with a default for Null. The functions share no state but build on one
 * another: PadNumber joins RepeatText and RightChars, and DigitsToInt filters its text before
 * StrToInt does the strict reading and range check.
 */
#include "app/core/string_helpers.h"

#include <limits>

#include "app/core/app_errors.h"
#include "app/core/text_lines.h"

namespace kiwa {

std::string BoolToDigit(bool flag) { return flag ? "1" : "0"; }

std::string BoolToWord(bool flag) { return flag ? "true" : "false"; }

std::string QuotedText(const std::string& text) {
  std::string quoted = "'";
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string CheckMarkText(bool flag) { return flag ? " ﾁｪｯｸ " : " ﾁｪｯｸ　ﾅｼ "; }

std::string RightChars(const std::string& text, int n) {
  if (n <= 0) return "";
  if (static_cast<size_t>(n) >= text.size()) return text;
  // The result can be shorter than n bytes: "あい" has 6 bytes, so n = 4 starts at byte 2, moves on
  // to 3 and returns "い".
  size_t start = text.size() - static_cast<size_t>(n);
  // Never start inside a character: step forward to the next character's start.
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

std::string RepeatText(const std::string& text, int n) {
  std::string result;
  for (int i = 0; i < n; ++i) result += text;
  return result;
}

std::string PadNumber(int64_t number, const std::string& fill, int n) {
  // The fill is repeated n times whatever the number's length, and the cut drops the surplus: 930
  // with "0" and 4 becomes "0000930", then "0930". A minus sign stays beside its digits, so -5
  // gives "00-5".
  return RightChars(RepeatText(fill, n) + std::to_string(number), n);
}

std::string MbcsCopy(const std::string& text, int start, int count) {
  if (count < 0) return "";
  if (count == 0) {
    size_t from = start <= 1 ? 0 : static_cast<size_t>(start - 1);
    if (from >= text.size()) return "";
    return text.substr(Utf8Boundary(text, from));
  }
  std::vector<std::string_view> chars = Utf8Chars(text);
  size_t first = start <= 1 ? 0 : static_cast<size_t>(start - 1);
  std::string result;
  // The sum is taken in size_t, so a very large count meaning "to the end" does not overflow int.
  for (size_t i = first; i < chars.size() && i < first + static_cast<size_t>(count); ++i) {
    result += chars[i];
  }
  return result;
}

int CharCount(const std::string& text) {
  int count = 0;
  // A four-byte UTF-8 character lies above U+FFFF and takes two UTF-16 units.
  for (std::string_view c : Utf8Chars(text)) count += c.size() == 4 ? 2 : 1;
  return count;
}

bool IsAllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int32_t StrToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Catches the empty text, blanks alone and a lone sign, which would otherwise pass the loop as
  // 0.
  if (i == text.size()) RaiseConvertError(kura::InvalidIntegerMessage, text);
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') RaiseConvertError(kura::InvalidIntegerMessage, text);
    value = value * 10 + (text[i] - '0');
    // One above the 32-bit maximum is let through, as 2147483648 is valid after a minus sign.
    // Testing after each digit also keeps value from overflowing on a long text.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
      RaiseConvertError(kura::InvalidIntegerMessage, text);
    }
  }
  if (negative) value = -value;
  // Refuses 2147483648 without a minus sign, which the loop let through for the negative case.
  if (value > std::numeric_limits<int32_t>::max()) {
    RaiseConvertError(kura::InvalidIntegerMessage, text);
  }
  return static_cast<int32_t>(value);
}

int32_t DigitsToInt(const std::string& text) {
  if (text.empty()) return 0;
  std::string kept;
  for (char c : text) {
    // Digits on both sides of a dropped character join up: "1,200" gives 1200, but "1.5" gives 15.
    if ((c >= '0' && c <= '9') || c == '-') kept += c;
  }
  if (kept.empty()) return 0;
  // Only a leading minus sign makes an integer; StrToInt refuses the rest.
  if (kept.find('-', 1) != std::string::npos) {
    RaiseConvertError(kura::InvalidIntegerMessage, kept);
  }
  return StrToInt(kept);
}

std::string DigitsOnly(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // Leading zeros stay and the length is not limited, so the result may not fit an integer type.
  return digits.empty() ? "0" : digits;
}

std::string IfEmptyStr(const std::string& text, const std::string& defaultText) {
  return text.empty() ? defaultText : text;
}

std::string VariantText(const kura::Variant& value, const std::string& defaultText) {
  // Only Null takes the default; a value that is an empty text stays empty, unlike in IfEmptyStr.
  return value.IsNull() ? defaultText : value.AsString();
}

int32_t VariantInt(const kura::Variant& value, int32_t defaultValue) {
  return value.IsNull() ? defaultValue : value.AsInteger();
}

bool VariantBool(const kura::Variant& value, bool defaultValue) {
  return value.IsNull() ? defaultValue : kura::TextToBoolean(value.AsString());
}

int64_t IfZeroInt(int64_t value, int64_t defaultValue) { return value == 0 ? defaultValue : value; }

}  // namespace kiwa
