// Variant: one value of any of the kinds that parameters, fields and the application exchange:
// Empty, Null, Boolean, the integer widths, Single and Double, Currency (a 64-bit count of
// ten-thousandths), date-time, text, bytes and arrays of Variants.
//
// A Variant keeps the kind it was made with (a SmallInt stays a SmallInt when copied) and
// converts on request. Conversions follow one table:
//   - Empty reads as 0, False, "" and the zero date; Null converts to nothing and raises
//     EConvertError, except through the VarTo... helpers that take a default.
//   - Numbers convert between each other (a fraction rounds to the nearest integer, ties to
//     even); a value outside the target's range raises.
//   - Booleans read as 1 and 0; texts "True" and "False" (any letter case) and numbers read as
//     Booleans (non-zero is True). A Boolean's text is "True" or "False".
//   - Texts read as numbers ("12", " -3 ", "1.5", "1e3"; "." is the decimal separator) and as
//     date-times ("yyyy/mm/dd [h:mm:ss]"); anything else raises.
//   - Currency and Double texts are the shortest that read back to the value ("1.5", not
//     "1.5000"); date-times read as text in the form of DateTimeToText.
//   - Bytes read as a text of those bytes and are made from texts; arrays convert to nothing
//     but arrays.
// Every failed conversion raises EConvertError with the framework's Japanese text naming both
// kinds (or the text that did not read). A Variant is a plain value; copies are independent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/dataset/date_time.h"
#include "platform/dataset/float_text.h"

namespace kura {

// The currency form: the amount times 10,000.
using TCurrency = int64_t;
inline constexpr int64_t CurrencyScale = 10000;

enum TVarType : uint8_t {
  varEmpty,
  varNull,
  varBoolean,
  varShortInt,  // 8-bit signed
  varByte,      // 8-bit unsigned
  varSmallint,  // 16-bit signed
  varWord,      // 16-bit unsigned
  varInteger,   // 32-bit signed
  varLongWord,  // 32-bit unsigned
  varInt64,
  varSingle,
  varDouble,
  varCurrency,
  varDate,
  varString,
  varBytes,
  varArray,
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
  Variant(int8_t value) : type_(varShortInt), int_(value) {}
  Variant(uint8_t value) : type_(varByte), int_(value) {}
  Variant(int16_t value) : type_(varSmallint), int_(value) {}
  Variant(uint16_t value) : type_(varWord), int_(value) {}
  Variant(int32_t value) : type_(varInteger), int_(value) {}
  Variant(uint32_t value) : type_(varLongWord), int_(value) {}
  Variant(int64_t value) : type_(varInt64), int_(value) {}
  // The other 64-bit integer spellings (long long, unsigned long) as Int64.
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && sizeof(T) == 8 && !std::is_same_v<T, int64_t>,
                             int> = 0>
  Variant(T value) : type_(varInt64), int_(static_cast<int64_t>(value)) {}
  Variant(float value) : type_(varSingle), float_(value) {}
  Variant(double value) : type_(varDouble), float_(value) {}
  Variant(const char* value) : type_(varString), text_(value) {}
  Variant(std::string value) : type_(varString), text_(std::move(value)) {}
  Variant(std::string_view value) : type_(varString), text_(value) {}

  static Variant Null();
  static Variant FromCurrency(TCurrency value);
  static Variant FromDateTime(TDateTime value);
  static Variant FromBytes(std::string bytes);
  static Variant FromBytes(const std::vector<uint8_t>& bytes);
  static Variant FromArray(std::vector<Variant> items);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return type_ == varArray; }
  bool IsNumeric() const;  // an integer kind, Single, Double or Currency
  bool IsText() const { return type_ == varString; }

  // Conversions; each raises EConvertError when the value does not convert.
  std::string AsString() const;
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  TCurrency AsCurrency() const;
  TDateTime AsDateTime() const;
  // Bytes and texts as their bytes.
  std::string AsBytes() const;

  // The Variant converted to another kind (VarAsType); converting to Empty or Null gives that
  // kind; to varArray only an array converts.
  Variant AsType(TVarType type) const;

  // Array access. REQUIRES: IsArray(), index < ArrayCount().
  size_t ArrayCount() const { return items_.size(); }
  const Variant& operator[](size_t index) const { return items_[index]; }
  Variant& operator[](size_t index) { return items_[index]; }
  const std::vector<Variant>& Items() const { return items_; }

  // Equality of values: Null equals Null; numbers compare as numbers whatever their width;
  // texts and bytes by their bytes; a text and a number compare as numbers when the text reads
  // as one; arrays item by item; Empty equals only Empty. Kinds that cannot meet are unequal.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

 private:
  [[noreturn]] void raiseCast(std::string_view target) const;

  TVarType type_ = varEmpty;
  int64_t int_ = 0;   // integer kinds, Boolean (0 or 1), Currency
  double float_ = 0;  // Single, Double, date-time
  std::string text_;  // text and bytes
  std::vector<Variant> items_;
};

// The framework's name of a kind ("Null", "String", "SmallInt", ...), as the conversion error
// names it.
std::string_view VarTypeName(TVarType type);

// Helpers that treat Null (and, for the text, Empty) as "no value".
std::string VarToStr(const Variant& value);  // "" for Null
std::string VarToStrDef(const Variant& value, const std::string& defaultValue);

// Text readers shared by the Variant and the fields; each raises EConvertError for a text that
// does not read.
int64_t TextToInt64(std::string_view text);
double TextToFloat(std::string_view text);
bool TextToBoolean(std::string_view text);
TDateTime TextToDateTime(std::string_view text);
TCurrency TextToCurrency(std::string_view text);

// The currency as text without trailing zeros of its fraction ("1.5", "-3", "0.0001").
std::string CurrencyToText(TCurrency value);
// A double rounded to the nearest currency, ties to even; raises EConvertError when out of range.
TCurrency FloatToCurrency(double value);

}  // namespace kura
