/*
 * Converts native values between the engine's types, by two routes with different rules.
 * ConvertFieldValue works in place: it decodes the source from the buffer, hands it to a
 * destination object that writes over the same bytes, and answers false with zeroed bytes when the
 * value does not fit. ConvertTokenValue reads and writes separate buffers, handles only numeric,
 * Boolean and Date/Timestamp pairs, clamps integers that are out of range and throws on some
 * floating-point failures. Both share the range, truncation and currency helpers, and BCD values
 * pass through TCurrency on either route.
 */
#include "engine/library/exp_convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/datetime_values.h"
#include "engine/library/exp_clock.h"
#include "engine/library/exp_float_error.h"
#include "engine/library/little_endian.h"
#include "engine/library/number_text.h"
#include "engine/library/numbers.h"
#include "engine/library/utf8_chars.h"
#include "engine/library/value_text.h"

namespace kura {

namespace {

// Since BCD goes through this unit, at most four decimals survive a conversion, and whole amounts
// beyond 922,337,203,685,477 do not fit.
constexpr int64_t kCurrencyUnit = 10000;

// The range of an integer destination type (Boolean as 0..1 is not a range: it takes non-zero).
bool IntegerRange(TEngineDataType type, int64_t& low, int64_t& high) {
  switch (type) {
    case edtSmallInt:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      return true;
    case edtWord:
      low = 0;
      high = std::numeric_limits<uint16_t>::max();
      return true;
    case edtInteger:
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      return true;
    case edtLargeInt:
      low = std::numeric_limits<int64_t>::min();
      high = std::numeric_limits<int64_t>::max();
      return true;
    default:
      return false;
  }
}

// False also for a type without an integer range, such as String, Date or Boolean;
// TConversion::Integer relies on this to refuse those destinations.
bool FitsInteger(TEngineDataType type, int64_t n) {
  int64_t low = 0;
  int64_t high = 0;
  return IntegerRange(type, low, high) && n >= low && n <= high;
}

// The double truncated toward zero when it lies inside the 64-bit range; nothing otherwise.
std::optional<int64_t> TruncatedInteger(long double x) {
  // NaN needs its own test because it compares false with both bounds below and would reach the
  // cast, which is undefined for it.
  if (std::isnan(x)) return std::nullopt;
  const long double t = std::trunc(x);
  // The upper bound is excluded because 2^63 itself does not fit an int64_t, while -2^63 does.
  // Infinities fail here too.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) return std::nullopt;
  return static_cast<int64_t>(t);
}

// x * 10,000 rounded to a currency unit, when inside the currency range.
std::optional<TCurrency> FloatToCurrency(long double x) {
  // nearbyint follows the current rounding mode, by default half to even: 1.23456 becomes 12346
  // units, and 0.03125, exactly 312.5 units, becomes 312.
  const long double scaled = std::nearbyint(x * kCurrencyUnit);
  if (std::isnan(scaled) || scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L) {
    return std::nullopt;
  }
  return static_cast<TCurrency>(scaled);
}

std::optional<TCurrency> IntegerToCurrency(int64_t n) {
  TCurrency c = 0;
  // The checked multiplication catches overflow before it happens: 922337203685477 still fits,
  // 922337203685478 gives nothing.
  if (__builtin_mul_overflow(n, kCurrencyUnit, &c)) return std::nullopt;
  return c;
}

// The currency in fixed-point text with exactly scale decimals ("12.50" for 12.5 at scale 2).
std::string CurrencyFixedText(TCurrency c, int scale) {
  const bool negative = c < 0;
  // Negating as unsigned keeps the lowest int64_t valid, whose positive value has no signed form.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string text = std::to_string(magnitude / kCurrencyUnit);
  std::string fraction = std::to_string(magnitude % kCurrencyUnit);
  // Restores the leading zeros that to_string drops: 10500 units split into 1 and 500, and the
  // fraction must read "0500".
  fraction.insert(0, 4 - fraction.size(), '0');
  if (scale < 4) {
    // Round half away from zero to the shown decimals.
    uint64_t units = magnitude;
    uint64_t power = 1;
    for (int i = scale; i < 4; ++i) power *= 10;
    // At scale 2, power is 100: 12345 units give (12345 + 50) / 100 = 123, shown as "1.23", and
    // 12350 give 124, shown as "1.24". Rounding the whole magnitude lets a carry reach the integer
    // part, so 19999 becomes "2.00".
    units = (units + power / 2) / power;
    uint64_t scalePower = 1;
    for (int i = 0; i < scale; ++i) scalePower *= 10;
    text = std::to_string(units / scalePower);
    fraction.clear();
    if (scale > 0) {
      fraction = std::to_string(units % scalePower);
      fraction.insert(0, static_cast<size_t>(scale) - fraction.size(), '0');
    }
  } else {
    fraction.append(static_cast<size_t>(scale) - 4, '0');
  }
  if (!fraction.empty()) text += "." + fraction;
  return negative && magnitude != 0 ? "-" + text : text;
}

// The destination side of an in-place conversion. Each store method checks the destination type
// itself and returns false without writing when it does not match, so ConvertValue can try one
// without testing first. The buffer is borrowed and still holds the source value, so the source
// must be decoded before a store method is called.
class TConversion {
 public:
  TConversion(TEngineDataType destinationType, int32_t destinationSize, uint8_t destinationScale,
              uint8_t* buffer, size_t capacity)
      : type_(destinationType),
        size_(destinationSize),
        scale_(destinationScale),
        buffer_(buffer),
        capacity_(capacity) {}

  bool Text(const std::string& text) {
    if (type_ != edtString) return false;
    // Only the capacity limits the text here, not size_; a text longer than the destination still
    // counts as converted, and EvaluateCast cuts it to size afterwards.
    const size_t n = capacity_ == 0 ? 0 : std::min(text.size(), capacity_ - 1);
    std::memcpy(buffer_, text.data(), n);
    if (capacity_ > 0) buffer_[n] = 0;
    return true;
  }
  bool Integer(int64_t n) {
    // Boolean, Float and BCD must be picked out before the range check, which knows integer types
    // only. Boolean takes any non-zero number as true, and BCD fails if the scaled amount
    // overflows.
    if (type_ == edtBoolean) return Boolean(n != 0);
    if (type_ == edtFloat) return Float(static_cast<double>(n));
    if (type_ == edtBcd) {
      const auto c = IntegerToCurrency(n);
      return c && Currency(*c);
    }
    // A value out of range fails instead of being clamped: 70000 for a SmallInt returns false.
    if (!FitsInteger(type_, n)) return false;
    StoreIntegerValue(type_, buffer_, n);
    return true;
  }
  bool Boolean(bool b) {
    if (type_ != edtBoolean) return false;
    EncodeFixed16(buffer_, b ? 1 : 0);
    return true;
  }
  bool Float(double x) {
    if (type_ != edtFloat) return false;
    EncodeDouble(buffer_, x);
    return true;
  }
  bool Currency(TCurrency c) {
    if (type_ != edtBcd) return false;
    CurrencyToBcd(scale_, buffer_, c);
    return true;
  }
  // Date and Time are both 32-bit, so the caller names the type it means and a day number cannot
  // be stored as a time.
  bool Int32(TEngineDataType type, int32_t n) {
    if (type_ != type) return false;
    EncodeFixed32(buffer_, static_cast<uint32_t>(n));
    return true;
  }
  bool Timestamp(double ms) {
    if (type_ != edtTimestamp) return false;
    EncodeDouble(buffer_, ms);
    return true;
  }
  // For byte destinations the callers return success without storing, which leaves the source's
  // native bytes in the buffer as the result.
  bool ToBytes() const { return type_ == edtBytes || type_ == edtVarBytes; }
  TEngineDataType Type() const { return type_; }
  int32_t Size() const { return size_; }

 private:
  TEngineDataType type_;
  int32_t size_;
  uint8_t scale_;
  uint8_t* buffer_;
  size_t capacity_;
};

bool FromString(TConversion& to, uint8_t* buffer, int32_t sourceSize, size_t capacity) {
  const size_t limit = std::min(capacity, static_cast<size_t>(std::max(sourceSize, 0)));
  const auto* chars = reinterpret_cast<const char*>(buffer);
  // The text is copied out because the result overwrites the same buffer. The length is bounded by
  // strnlen, as a field may be filled up without a zero byte.
  const std::string text(chars, strnlen(chars, limit));
  switch (to.Type()) {
    case edtDate:
      return to.Int32(edtDate, DateTimeToDateValue(EngineTextToDate(text)));
    case edtTime:
      return to.Int32(edtTime, DateTimeToTimeValue(EngineTextToTime(text)));
    case edtTimestamp:
      return to.Timestamp(DateTimeToTimestampValue(EngineTextToDateTime(text)));
    case edtBoolean:
      return to.Boolean(EngineTextToBoolean(text));
    case edtSmallInt:
    case edtWord:
    case edtInteger:
      // The three narrower types share one parser, and the range check in Integer then rejects
      // what does not fit. LargeInt has its own 64-bit reader below.
      return to.Integer(StringToInteger(text));
    case edtLargeInt: {
      int64_t n = 0;
      return TryReadInt64Text(text, n) && to.Integer(n);
    }
    case edtFloat:
      return to.Float(EngineTextToFloat(text));
    case edtBcd:
      return to.Currency(EngineTextToCurrency(text));
    case edtBytes:
    case edtVarBytes: {
      // The text bytes with their terminator stay; what lies beyond them is cleared.
      const size_t used = text.size() + 1;
      const size_t size = std::min(capacity, static_cast<size_t>(std::max(to.Size(), 0)));
      if (used < size) std::memset(buffer + used, 0, size - used);
      return true;
    }
    default:
      return false;
  }
}

bool ConvertValue(TEngineDataType sourceType, int32_t sourceSize, uint8_t sourceScale,
                  TConversion& to, uint8_t* buffer, size_t capacity) {
  switch (sourceType) {
    case edtString:
      return FromString(to, buffer, sourceSize, capacity);
    case edtDate: {
      const auto day = static_cast<int32_t>(DecodeFixed32(buffer));
      if (to.Type() == edtString) return to.Text(DateToEngineText(DateValueToDateTime(day)));
      // Day 2 becomes 2 * 86,400,000 = 172,800,000 ms. The product is formed in double, since it
      // would overflow 32 bits after a few weeks.
      if (to.Type() == edtTimestamp) return to.Timestamp(static_cast<double>(day) * MSecsPerDay);
      return to.ToBytes();
    }
    case edtTime: {
      const auto ms = static_cast<int32_t>(DecodeFixed32(buffer));
      if (to.Type() == edtString) return to.Text(TimeToEngineText(true, TimeValueToDateTime(ms)));
      if (to.Type() == edtTimestamp) {
        // A time has no date, so the day comes from the expression clock; the result of this
        // conversion changes from day to day unless a fixed clock is installed.
        const int32_t today = DateTimeToDateValue(ExpressionClock().Now());
        return to.Timestamp(static_cast<double>(today) * MSecsPerDay + ms);
      }
      return to.ToBytes();
    }
    case edtTimestamp: {
      const double ts = DecodeDouble(buffer);
      if (to.Type() == edtString) {
        return to.Text(DateTimeToEngineText(true, TimestampValueToDateTime(ts)));
      }
      if (to.Type() == edtDate || to.Type() == edtTime) {
        // NaN and infinities have no day or millisecond part, so they are refused before the
        // split.
        if (!std::isfinite(ts)) return false;
        int64_t day = 0;
        int32_t ms = 0;
        SplitTimestampValue(ts, day, ms);
        if (to.Type() == edtTime) return to.Int32(edtTime, ms);
        // The range test has to come before the narrowing cast, because a finite double can hold a
        // day number beyond 32 bits.
        return FitsInteger(edtInteger, day) && to.Int32(edtDate, static_cast<int32_t>(day));
      }
      return to.ToBytes();
    }
    case edtBoolean: {
      const bool b = DecodeFixed16(buffer) != 0;
      if (to.Type() == edtString) return to.Text(BooleanToText(b));
      return to.ToBytes() || to.Integer(b ? 1 : 0);
    }
    case edtSmallInt:
    case edtWord:
    case edtInteger:
    case edtLargeInt: {
      const int64_t n = IntegerValueOf(sourceType, buffer);
      if (to.Type() == edtString) return to.Text(LargeIntToStr(n));
      return to.ToBytes() || to.Integer(n);
    }
    case edtFloat: {
      const double x = DecodeDouble(buffer);
      if (to.ToBytes()) return true;
      switch (to.Type()) {
        case edtString:
          return to.Text(FloatToEngineText(x));
        case edtBoolean:
          return to.Boolean(x != 0);
        case edtBcd: {
          const auto c = FloatToCurrency(x);
          return c && to.Currency(*c);
        }
        default: {
          if (!IsIntegerType(to.Type())) return false;
          // The fraction is dropped toward zero, so 2.9 gives 2 and -2.9 gives -2; the range of
          // the destination is checked afterwards in Integer.
          const auto n = TruncatedInteger(x);
          return n && to.Integer(*n);
        }
      }
    }
    case edtBcd: {
      const TCurrency c = BcdToCurrency(buffer);
      if (to.ToBytes()) return true;
      switch (to.Type()) {
        case edtString:
          return to.Text(CurrencyFixedText(c, sourceScale));
        case edtBoolean:
          return to.Boolean(c != 0);
        case edtFloat:
          return to.Float(static_cast<double>(static_cast<long double>(c) / kCurrencyUnit));
        default:
          // Integer division also cuts toward zero: -19999 units (-1.9999) give -1.
          return IsIntegerType(to.Type()) && to.Integer(c / kCurrencyUnit);
      }
    }
    case edtBytes:
    case edtVarBytes:
      if (to.Type() == edtBlob) return false;
      // Bytes are taken over as they are. When the source is longer, the last byte the destination
      // keeps is set to zero, which ends a string: 10 bytes into size 4 clear byte 3.
      if (sourceSize > to.Size() && to.Size() > 0) buffer[to.Size() - 1] = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

int64_t IntegerValueOf(TEngineDataType type, const uint8_t* value) {
  switch (type) {
    case edtSmallInt:
    case edtBoolean:
      // The cast restores the sign: the bytes FF FF read as -1 for a SmallInt but as 65535 for a
      // Word.
      return static_cast<int16_t>(DecodeFixed16(value));
    case edtWord:
      return DecodeFixed16(value);
    case edtInteger:
      return static_cast<int32_t>(DecodeFixed32(value));
    case edtLargeInt:
      return static_cast<int64_t>(DecodeFixed64(value));
    default:
      return 0;
  }
}

// Keeps just the low bits that fit and checks no range, so callers test with FitsInteger or clamp
// first. A type outside the cases writes nothing.
void StoreIntegerValue(TEngineDataType type, uint8_t* destination, int64_t n) {
  switch (type) {
    case edtSmallInt:
    case edtWord:
    case edtBoolean:
      EncodeFixed16(destination, static_cast<uint16_t>(n));
      break;
    case edtInteger:
      EncodeFixed32(destination, static_cast<uint32_t>(n));
      break;
    case edtLargeInt:
      EncodeFixed64(destination, static_cast<uint64_t>(n));
      break;
    default:
      break;
  }
}

// The buffer holds the source on entry and the result on return. Fixed-width results are written
// without looking at capacity, so it must have room for the larger of both values and for the
// longest scalar text; EvaluateCast adds 64 bytes for that.
bool ConvertFieldValue(TEngineDataType sourceType, int32_t sourceSize, uint8_t sourceScale,
                       TEngineDataType destinationType, int32_t destinationSize,
                       uint8_t destinationScale, uint8_t* buffer, size_t capacity) {
  if (sourceType == destinationType) {
    if (sourceType == edtString && sourceSize > destinationSize && destinationSize > 0) {
      // The text is cut to destinationSize - 1 bytes, never inside a character.
      const auto* chars = reinterpret_cast<const char*>(buffer);
      const std::string_view text(
          chars, strnlen(chars, std::min(capacity, static_cast<size_t>(sourceSize))));
      const size_t end = std::min(static_cast<size_t>(destinationSize), capacity);
      // One byte is reserved for the zero: "abcdef" into size 5 keeps "abcd". A multi-byte
      // character that crosses the limit is dropped whole, and the rest is zeroed.
      const size_t keep = Utf8CutLength(text, end - 1);
      std::memset(buffer + keep, 0, end - keep);
    }
    return true;
  }
  // BLOB and NULL sources report success with the buffer untouched.
  if (sourceType == edtBlob || sourceType == edtNull) return true;
  TConversion to(destinationType, destinationSize, destinationScale, buffer, capacity);
  bool converted = false;
  try {
    converted = ConvertValue(sourceType, sourceSize, sourceScale, to, buffer, capacity);
  } catch (const EConvertError&) {
    converted = false;
  } catch (const EFloatingPointError&) {
    converted = false;
  }
  // A refused value and a caught exception end alike: the destination's bytes are zeroed so that
  // source bytes are not taken for a result.
  if (!converted) {
    const size_t n = std::min(capacity, static_cast<size_t>(std::max(destinationSize, 0)));
    std::memset(buffer, 0, n);
  }
  return converted;
}

// Returns false, with destination unwritten, for a pair it does not handle, including equal types.
// truncated reports clamping only; a dropped fraction does not set it.
bool ConvertTokenValue(TEngineDataType sourceType, const uint8_t* source,
                       TEngineDataType destinationType, uint8_t destinationScale,
                       uint8_t* destination, bool& truncated) {
  truncated = false;
  if (sourceType == edtTimestamp && destinationType == edtDate) {
    int64_t day = 0;
    int32_t ms = 0;
    SplitTimestampValue(CheckFloatResult(DecodeDouble(source)), day, ms);
    EncodeFixed32(destination, static_cast<uint32_t>(day));
    return true;
  }
  if (sourceType == edtDate && destinationType == edtTimestamp) {
    EncodeDouble(destination,
                 static_cast<double>(static_cast<int32_t>(DecodeFixed32(source))) * MSecsPerDay);
    return true;
  }
  const bool fromInteger = IsIntegerType(sourceType) || sourceType == edtBoolean;
  if (!fromInteger && sourceType != edtFloat && sourceType != edtBcd) return false;
  if (sourceType == edtBoolean && !IsIntegerType(destinationType)) return false;
  if (destinationType == sourceType) return false;

  if (destinationType == edtFloat) {
    if (sourceType == edtBoolean) return false;
    EncodeDouble(destination, static_cast<double>(NumericValueAsFloat(sourceType, source)));
    return true;
  }
  if (destinationType == edtBcd) {
    if (sourceType == edtBoolean) return false;
    std::optional<TCurrency> c = sourceType == edtFloat
                                     ? FloatToCurrency(DecodeDouble(source))
                                     : IntegerToCurrency(IntegerValueOf(sourceType, source));
    // Unlike the field route, which returns false, an amount outside the currency range raises an
    // error here; a NaN or infinite Float ends the same way.
    if (!c) throw EFloatingPointError(FloatOverflowMessage);
    CurrencyToBcd(destinationScale, destination, *c);
    return true;
  }
  if (destinationType == edtBoolean) {
    if (!IsIntegerType(sourceType)) return false;
    EncodeFixed16(destination, IntegerValueOf(sourceType, source) != 0 ? 1 : 0);
    return true;
  }
  int64_t low = 0;
  int64_t high = 0;
  if (!IntegerRange(destinationType, low, high)) return false;
  int64_t n = 0;
  if (fromInteger) {
    n = sourceType == edtBoolean ? (IntegerValueOf(sourceType, source) != 0 ? 1 : 0)
                                 : IntegerValueOf(sourceType, source);
  } else if (sourceType == edtBcd) {
    n = BcdToCurrency(source) / kCurrencyUnit;
  } else {
    const auto t = TruncatedInteger(DecodeDouble(source));
    // Only NaN and values beyond 64 bits throw. A Float of 1e10 for an Integer passes this point
    // and is clamped below to 2147483647.
    if (!t) throw EFloatingPointError(InvalidFloatOperationMessage);
    n = *t;
  }
  // Out-of-range values are pinned to the nearest bound: 70000 for a SmallInt stores 32767 and -5
  // for a Word stores 0, both with truncated set.
  if (n > high) {
    n = high;
    truncated = true;
  } else if (n < low) {
    n = low;
    truncated = true;
  }
  StoreIntegerValue(destinationType, destination, n);
  return true;
}

// Types outside the cases, Boolean among them, give 0, so a caller cannot tell them from a real
// zero.
long double NumericValueAsFloat(TEngineDataType type, const uint8_t* value) {
  switch (type) {
    case edtSmallInt:
    case edtWord:
    case edtInteger:
    case edtLargeInt:
      return static_cast<long double>(IntegerValueOf(type, value));
    case edtFloat:
      return DecodeDouble(value);
    case edtBcd:
      return static_cast<long double>(BcdToCurrency(value)) / kCurrencyUnit;
    default:
      return 0;
  }
}

int32_t NumericValueAsInteger(TEngineDataType type, const uint8_t* value) {
  // A LargeInt keeps its low 32 bits, so 4294967301 gives 5; Float and BCD give 0 rather than a
  // truncated value.
  return IsIntegerType(type) ? static_cast<int32_t>(IntegerValueOf(type, value)) : 0;
}

int16_t NormalizeBoolean(int16_t value) { return value == 0 ? 0 : 1; }

// Returns the sign instead of casting n, because narrowing to int could lose it: 4294967296 would
// become 0.
int CompareSign(int64_t n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }

}  // namespace kura
