/*
 * Holds one tagged value and converts it on request. Each As... method picks the member that the
 * kind tag says is in use: int_ for integers, Boolean and Currency, float_ for the floating kinds
 * and dates, text_ for text and bytes, items_ for arrays. Texts go through the try... readers,
 * which answer false instead of throwing; the caller then raises an error naming the kinds or the
 * text. AsType and the equality operator are built on the As... methods, so a change to one
 * conversion shows in both.
 */
#include "platform/dataset/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/dataset/framework_texts.h"
#include "platform/dataset/same_name.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

namespace {

// Drops spaces and tabs only; a line break at either end stays and makes the readers refuse the
// text.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Succeeds only when the whole text is consumed. For "12a" the answer is false although result
// already holds 12, so callers must ignore result after a failure.
bool tryTextToInt64(std::string_view text, int64_t& result) {
  text = trimBlanks(text);
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  return error == std::errc() && end == text.data() + text.size();
}

bool tryTextToFloat(std::string_view text, double& result) {
  text = trimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Only decimal digits, one point, a sign and an exponent: no "inf", "nan" or hexadecimal.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return false;
    }
  }
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(result);
}

// Tries the two words first, then any number: "0.0" reads as false and "2" as true. An empty or
// blank text does not read.
bool tryTextToBoolean(std::string_view text, bool& result) {
  const std::string_view trimmed = trimBlanks(text);
  if (SameName(trimmed, "true")) {
    result = true;
    return true;
  }
  if (SameName(trimmed, "false")) {
    result = false;
    return true;
  }
  double number = 0;
  if (!tryTextToFloat(trimmed, number)) return false;
  result = number != 0;
  return true;
}

// The integer kinds, ShortInt to Int64, all held in int_.
bool isIntegerKind(TVarType type) { return type >= varShortInt && type <= varInt64; }

// Rounds to the nearest integer, ties to even; false when the result leaves the 64-bit range.
bool roundToInt64(double value, int64_t& result) {
  if (!std::isfinite(value)) return false;
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  // The upper test is >= against 2^63 because the largest int64_t, 2^63 - 1, has no exact double.
  // Casting a value outside these bounds would be undefined behaviour.
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

// Reads "[-]digits[.digits]" exactly; more than four decimals round half to even.
bool tryPlainDecimalToCurrency(std::string_view text, TCurrency& result) {
  text = trimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Digits may be absent on one side of the point, so ".5" and "5." read, but a lone sign or point
  // does not.
  if (whole.empty() && fraction.empty()) return false;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
  }
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
  }
  __int128 value = 0;
  for (char c : whole) {
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the value small enough that neither a very long digit string
    // nor the four decimal places added next can overflow the 128-bit value.
    if (value > static_cast<__int128>(std::numeric_limits<int64_t>::max())) return false;
  }
  // Takes exactly four decimals, filling missing ones with zeros: "1.5" becomes 15000.
  for (size_t i = 0; i < 4; ++i) value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  if (fraction.size() > 4) {
    const int next = fraction[4] - '0';
    bool beyond = false;
    for (size_t i = 5; i < fraction.size(); ++i) beyond = beyond || fraction[i] != '0';
    // The fifth decimal decides, and an exact half goes to the even neighbour: "1.00005" stays
    // 10000, "1.00015" goes from 10001 to 10002, and "1.000051" is past the half and gives 10001.
    if (next > 5 || (next == 5 && (beyond || (value & 1) != 0))) ++value;
  }
  if (negative) value = -value;
  // The range is tested after the sign is applied, because the negative side reaches one unit
  // further than the positive one.
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) {
    return false;
  }
  result = static_cast<int64_t>(value);
  return true;
}

// The value tryRead reads from text; EConvertError with the message (naming the text) when it
// reads none.
template <typename T>
T readOrRaise(std::string_view text, bool (*tryRead)(std::string_view, T&),
              std::string_view message) {
  T result{};
  if (!tryRead(text, result)) throw EConvertError(FormatText(message, {text}));
  return result;
}

}  // namespace

std::string_view VarTypeName(TVarType type) {
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varBoolean:
      return "Boolean";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varSmallint:
      return "SmallInt";
    case varWord:
      return "Word";
    case varInteger:
      return "Integer";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varString:
      return "String";
    case varBytes:
      return "Bytes";
    case varArray:
      return "Array";
  }
  // The switch has no default, so only a value outside the enumeration gets here.
  return "Unknown";
}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromCurrency(TCurrency value) {
  Variant v;
  v.type_ = varCurrency;
  v.int_ = value;
  return v;
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant v;
  v.type_ = varDate;
  v.float_ = value;
  return v;
}

Variant Variant::FromBytes(std::string bytes) {
  Variant v;
  v.type_ = varBytes;
  v.text_ = std::move(bytes);
  return v;
}

Variant Variant::FromBytes(const std::vector<uint8_t>& bytes) {
  return FromBytes(std::string(bytes.begin(), bytes.end()));
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant v;
  v.type_ = varArray;
  v.items_ = std::move(items);
  return v;
}

// Depends on the order of TVarType: the integer kinds, Single, Double and Currency must stay
// adjacent, with Boolean before them and Date after them.
bool Variant::IsNumeric() const { return type_ >= varShortInt && type_ <= varCurrency; }

void Variant::raiseCast(std::string_view target) const {
  throw EConvertError(FormatText(SVariantConvert, {VarTypeName(type_), target}));
}

// Null and arrays have no text and raise; VarToStr and VarToStrDef test for Null before calling
// this.
std::string Variant::AsString() const {
  if (isIntegerKind(type_)) return std::to_string(int_);
  switch (type_) {
    case varEmpty:
      return std::string();
    case varBoolean:
      return int_ != 0 ? "True" : "False";
    case varSingle:
      return FloatToText(float_, 7);
    case varDouble:
      return FloatToText(float_);
    case varCurrency:
      return CurrencyToText(int_);
    case varDate:
      return DateTimeToText(float_);
    case varString:
    case varBytes:
      return text_;
    default:
      raiseCast("String");
  }
}

bool Variant::AsBoolean() const {
  if (isIntegerKind(type_)) return int_ != 0;
  switch (type_) {
    case varEmpty:
      return false;
    case varBoolean:
    case varCurrency:
      return int_ != 0;
    case varSingle:
    case varDouble:
    case varDate:
      return float_ != 0;
    case varString: {
      bool result = false;
      if (tryTextToBoolean(text_, result)) return result;
      raiseCast("Boolean");
    }
    default:
      raiseCast("Boolean");
  }
}

int64_t Variant::AsInt64() const {
  if (type_ == varBoolean || isIntegerKind(type_)) return int_;
  switch (type_) {
    case varEmpty:
      return 0;
    case varCurrency: {
      int64_t result = 0;
      // Whole part plus the rounded fraction, ties to even.
      int64_t whole = int_ / CurrencyScale;
      // Division truncates toward zero, so the rest carries the sign of the amount and each
      // direction needs its own test. 25000 (2.5) has whole 2, which is even, and stays 2; 35000
      // gives 4; -35000 has whole -3 and rest -5000 and gives -4.
      int64_t rest = int_ % CurrencyScale;
      result = whole;
      if (rest > 5000 || (rest == 5000 && (whole & 1) != 0)) ++result;
      if (rest < -5000 || (rest == -5000 && (whole & 1) != 0)) --result;
      return result;
    }
    case varSingle:
    case varDouble:
    case varDate: {
      int64_t result = 0;
      if (roundToInt64(float_, result)) return result;
      raiseCast("Int64");
    }
    case varString: {
      int64_t result = 0;
      // The integer reader goes first because a double cannot hold every integer above 2^53. Only
      // texts it refuses, such as "1e3" or "1.5", go through the floating reader and are rounded,
      // here to 1000 and 2.
      if (tryTextToInt64(text_, result)) return result;
      double number = 0;
      if (tryTextToFloat(text_, number) && roundToInt64(number, result)) return result;
      raiseCast("Int64");
    }
    default:
      raiseCast("Int64");
  }
}

// Converts through AsInt64 and then narrows. The inner error is caught and raised again so that
// the message names Integer, the kind the caller asked for, and not Int64.
int32_t Variant::AsInteger() const {
  int64_t value = 0;
  try {
    value = AsInt64();
  } catch (const EConvertError&) {
    raiseCast("Integer");
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    raiseCast("Integer");
  }
  return static_cast<int32_t>(value);
}

double Variant::AsFloat() const {
  if (type_ == varBoolean || isIntegerKind(type_)) return static_cast<double>(int_);
  switch (type_) {
    case varEmpty:
      return 0;
    case varCurrency:
      return static_cast<double>(int_) / CurrencyScale;
    case varSingle:
    case varDouble:
    case varDate:
      return float_;
    case varString: {
      double result = 0;
      if (tryTextToFloat(text_, result)) return result;
      raiseCast("Double");
    }
    default:
      raiseCast("Double");
  }
}

TCurrency Variant::AsCurrency() const {
  if (type_ == varBoolean || isIntegerKind(type_)) {
    // Tests before multiplying, since signed overflow is undefined. The largest whole amount that
    // passes is 922337203685477.
    if (int_ > std::numeric_limits<int64_t>::max() / CurrencyScale ||
        int_ < std::numeric_limits<int64_t>::min() / CurrencyScale) {
      raiseCast("Currency");
    }
    return int_ * CurrencyScale;
  }
  switch (type_) {
    case varEmpty:
      return 0;
    case varCurrency:
      return int_;
    case varSingle:
    case varDouble:
    case varDate: {
      int64_t result = 0;
      if (roundToInt64(float_ * CurrencyScale, result)) return result;
      raiseCast("Currency");
    }
    case varString: {
      TCurrency result = 0;
      // Plain decimals are read digit by digit, without the rounding a double would bring. Forms
      // such as "1e3" fall through to the floating reader and give 10000000.
      if (tryPlainDecimalToCurrency(text_, result)) return result;
      double number = 0;
      if (tryTextToFloat(text_, number) && roundToInt64(number * CurrencyScale, result)) {
        return result;
      }
      raiseCast("Currency");
    }
    default:
      raiseCast("Currency");
  }
}

// A number is taken directly as the date-time value. Boolean is not among the accepted kinds and
// raises, although AsInt64 and AsFloat take it as 0 or 1.
TDateTime Variant::AsDateTime() const {
  if (isIntegerKind(type_)) return static_cast<double>(int_);
  switch (type_) {
    case varEmpty:
      return 0;
    case varDate:
    case varSingle:
    case varDouble:
      return float_;
    case varCurrency:
      return static_cast<double>(int_) / CurrencyScale;
    case varString: {
      TDateTime result = 0;
      if (TryTextToDateTime(text_, result)) return result;
      raiseCast("Date");
    }
    default:
      raiseCast("Date");
  }
}

// Only text, bytes and Empty convert; numbers are not turned into their text first.
std::string Variant::AsBytes() const {
  if (type_ == varBytes || type_ == varString) return text_;
  if (type_ == varEmpty) return std::string();
  raiseCast("Bytes");
}

Variant Variant::AsType(TVarType type) const {
  // This early return is what lets an array convert to an array; the varArray case below is
  // reached only by other kinds and raises.
  if (type == type_) return *this;
  switch (type) {
    case varEmpty:
      return Variant();
    case varNull:
      return Null();
    case varBoolean:
      return Variant(AsBoolean());
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64: {
      // One row for each integer kind, in the order of TVarType from varShortInt on, because the
      // row is picked by subtracting varShortInt. A Byte uses row 1, so 300 raises. A new integer
      // kind needs its row at the same position.
      static const struct {
        int64_t low, high;
      } ranges[] = {{-128, 127},
                    {0, 255},
                    {-32768, 32767},
                    {0, 65535},
                    {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                    {0, std::numeric_limits<uint32_t>::max()},
                    {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}};
      int64_t value = 0;
      try {
        value = AsInt64();
      } catch (const EConvertError&) {
        // Replaces the error that names Int64 by one that names the requested kind.
        raiseCast(VarTypeName(type));
      }
      const auto& range = ranges[type - varShortInt];
      if (value < range.low || value > range.high) raiseCast(VarTypeName(type));
      Variant result;
      // The kind is set directly, so one path serves all the integer widths once the range has
      // been checked.
      result.type_ = type;
      result.int_ = value;
      return result;
    }
    case varSingle:
      return Variant(static_cast<float>(AsFloat()));
    case varDouble:
      return Variant(AsFloat());
    case varCurrency:
      return FromCurrency(AsCurrency());
    case varDate:
      return FromDateTime(AsDateTime());
    case varString:
      return Variant(AsString());
    case varBytes:
      return FromBytes(AsBytes());
    case varArray:
      raiseCast("Array");
  }
  raiseCast(VarTypeName(type));
}

// The order of the tests matters: Empty, Null and arrays are settled before any conversion, as
// converting Null or an array would raise. The remaining pairs meet in the first kind that
// applies: bytes, Boolean, Currency, integer, then Double.
bool Variant::operator==(const Variant& other) const {
  if (type_ == varEmpty || other.type_ == varEmpty) return type_ == other.type_;
  if (type_ == varNull || other.type_ == varNull) return type_ == other.type_;
  if (type_ == varArray || other.type_ == varArray) {
    return type_ == other.type_ && items_ == other.items_;
  }
  const bool textual = type_ == varString || type_ == varBytes;
  const bool otherTextual = other.type_ == varString || other.type_ == varBytes;
  // Two texts are never compared as numbers, so "12" and "12.0" differ, while each of them equals
  // the integer 12.
  if (textual && otherTextual) return text_ == other.text_;
  try {
    if (type_ == varBoolean || other.type_ == varBoolean) {
      // Both sides are reduced to zero or non-zero, so True equals 5.
      return AsBoolean() == other.AsBoolean();
    }
    if (type_ == varCurrency || other.type_ == varCurrency) {
      // The other side is rounded to four decimals before the comparison.
      return AsCurrency() == other.AsCurrency();
    }
    // Comparing int_ directly keeps large integers exact; as doubles, 9007199254740992 and
    // 9007199254740993 would look equal.
    if (isIntegerKind(type_) && isIntegerKind(other.type_)) return int_ == other.int_;
    return AsFloat() == other.AsFloat();
  } catch (const EConvertError&) {
    // A side that does not convert makes the values unequal: the text "abc" against 5, or a date
    // against a text such as "2024/01/01", which does not read as a number.
    return false;
  }
}

std::string VarToStr(const Variant& value) {
  return value.IsNull() ? std::string() : value.AsString();
}

// Only Null gives the default; Empty goes through AsString and gives "".
std::string VarToStrDef(const Variant& value, const std::string& defaultValue) {
  return value.IsNull() ? defaultValue : value.AsString();
}

// Has no floating fallback, so "1.5" raises here, while a Variant holding the same text answers 2
// from AsInt64.
int64_t TextToInt64(std::string_view text) {
  return readOrRaise<int64_t>(text, tryTextToInt64, SInvalidInteger);
}

double TextToFloat(std::string_view text) {
  return readOrRaise<double>(text, tryTextToFloat, SInvalidFloat);
}

bool TextToBoolean(std::string_view text) {
  return readOrRaise<bool>(text, tryTextToBoolean, SInvalidBoolean);
}

TDateTime TextToDateTime(std::string_view text) {
  return readOrRaise<TDateTime>(text, TryTextToDateTime, SInvalidDateTime);
}

TCurrency TextToCurrency(std::string_view text) {
  TCurrency result = 0;
  if (tryPlainDecimalToCurrency(text, result)) return result;
  // An unreadable text raises in TextToFloat with the text in the message; a number too large for
  // Currency raises in FloatToCurrency, which names the two kinds.
  return FloatToCurrency(TextToFloat(text));
}

std::string CurrencyToText(TCurrency value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does not
  // fit the signed type.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  std::string text = std::to_string(magnitude / CurrencyScale);
  uint64_t fraction = magnitude % CurrencyScale;
  if (fraction != 0) {
    // Adding 10000 and cutting the first digit keeps the leading zeros: 1 becomes "10001", then
    // "0001". A fraction of 5000 gives "5000", which the next loop trims to "5".
    std::string digits = std::to_string(fraction + CurrencyScale).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  // The sign is added last because a whole part of 0 cannot carry it: -5000 gives "-0.5".
  return negative ? "-" + text : text;
}

// Scales first and rounds after, so 1.5 gives 15000. NaN and infinities raise the same error as a
// value out of range.
TCurrency FloatToCurrency(double value) {
  int64_t result = 0;
  if (!roundToInt64(value * CurrencyScale, result)) {
    throw EConvertError(FormatText(SVariantConvert, {"Double", "Currency"}));
  }
  return result;
}

}  // namespace kura
