/*
 * Computes one operator from operand tokens that already hold their values, and writes the outcome
 * into the result token's own buffer. EvaluateBinaryOperator sends a comparison through the NULL
 * rules first and then through a type-by-type three-way order, and sends arithmetic to the text,
 * date, integer, float or currency routine that fits the operand types. The code sets IsNull on a
 * result but does not clear it, so the flag must already be false when a value is expected.
 * Operand text is read through TokenText, which stays inside the buffer.
 */
#include "engine/library/exp_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/library/bcd.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_float_error.h"
#include "engine/library/key_encoding.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// A currency value counts ten-thousandths, so 1.5 is held as 15,000.
constexpr int64_t kUnit = 10000;

bool IsBytesType(TEngineDataType t) { return t == edtBytes || t == edtVarBytes; }
bool IsBooleanLike(TEngineDataType t) {
  return t == edtBoolean || t == edtSmallInt || t == edtWord || t == edtInteger || t == edtLargeInt;
}

int32_t Int32Of(const TExpToken& t) { return static_cast<int32_t>(DecodeFixed32(t.Value())); }
double DoubleOf(const TExpToken& t) { return DecodeDouble(t.Value()); }
int64_t IntOf(const TExpToken& t) { return IntegerValueOf(t.DataType, t.Value()); }
TCurrency CurrencyOf(const TExpToken& t) { return BcdToCurrency(t.Value()); }

// The length is limited by both Size and the allocated bytes, and a negative Size counts as 0, so
// the fill cannot leave the buffer.
void ZeroResult(TExpToken& result) {
  std::memset(result.Value(), 0,
              static_cast<size_t>(std::min(std::max(result.Size, 0), result.DataSize())));
}

void StoreFloat(TExpToken& result, long double x) {
  EncodeDouble(result.Value(), CheckFloatResult(static_cast<double>(x)));
}

// A currency result from a wide intermediate; outside the currency range is an overflow.
void StoreCurrency(TExpToken& result, __int128 c, uint8_t scale) {
  if (c > INT64_MAX || c < INT64_MIN) throw EFloatingPointError(FloatOverflowMessage);
  CurrencyToBcd(scale, result.Value(), static_cast<TCurrency>(c));
}

// n / d rounded to the nearest integer, ties to even.
__int128 DivideRounded(__int128 n, __int128 d) {
  // Moving the sign to the numerator leaves a positive divisor, so the half tests below need only
  // one form. Callers must rule out d = 0.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  __int128 q = n / d;
  // The remainder has the sign of n because integer division cuts toward zero. For -7 / 2, q is -3
  // and the remainder -1: a tie with an odd q, so the result is -4. For -5 / 2, q is -2 and even,
  // so it stays.
  __int128 r = n % d;
  if (r < 0) {
    r = -r;
    if (2 * r > d || (2 * r == d && (q & 1) != 0)) --q;
  } else if (2 * r > d || (2 * r == d && (q & 1) != 0)) {
    ++q;
  }
  return q;
}

// The large flag must match the width of the result's buffer. Without it only the low 32 bits are
// kept, so 2147483647 + 1 is stored as -2147483648.
void StoreInteger(TExpToken& result, bool large, uint64_t n) {
  if (large) {
    EncodeFixed64(result.Value(), n);
  } else {
    EncodeFixed32(result.Value(), static_cast<uint32_t>(n));
  }
}

// Date, Time and Timestamp with an integer count (days, milliseconds, milliseconds).
bool DateArithmetic(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                    TExpToken& result) {
  const TEngineDataType l = left.DataType;
  const TEngineDataType r = right.DataType;
  // A count plus a date is the same as a date plus a count, so the operands are swapped once.
  // Subtraction is not swapped: a count minus a date has no meaning and ends at the next test.
  if (code == 17 && IsIntegerType(l) && IsDateTimeType(r)) {
    return DateArithmetic(code, right, left, result);
  }
  if (!IsDateTimeType(l)) return false;
  const int sign = code == 17 ? 1 : -1;
  if (IsIntegerType(r)) {
    const int64_t n = IntOf(right);
    if (l == edtTimestamp) {
      // A Timestamp is a double in milliseconds, so the count is added directly; Date and Time
      // below are 32-bit values in their own units.
      EncodeDouble(result.Value(), DoubleOf(left) + sign * static_cast<double>(n));
    } else {
      EncodeFixed32(result.Value(), static_cast<uint32_t>(Int32Of(left) + sign * n));
    }
    return true;
  }
  // From here both operands are date or time types or the pair is unsupported, and such values can
  // only be subtracted.
  if (code != 18) return false;
  if ((l == edtDate && r == edtDate) || (l == edtTime && r == edtTime)) {
    // The difference keeps the operands' unit: days for two Dates, milliseconds for two Times.
    EncodeFixed32(result.Value(), static_cast<uint32_t>(Int32Of(left) - Int32Of(right)));
    return true;
  }
  if (l == edtTimestamp) {
    // The right side is brought to milliseconds before subtracting. One o'clock on day 10 minus
    // the Date 10 leaves 3,600,000, the milliseconds of one hour.
    double subtrahend = 0;
    if (r == edtDate) {
      // The day number becomes a double before the multiplication, because the product would not
      // fit in 32 bits for ordinary dates.
      subtrahend = static_cast<double>(Int32Of(right)) * MSecsPerDay;
    } else if (r == edtTime) {
      subtrahend = Int32Of(right);
    } else if (r == edtTimestamp) {
      subtrahend = DoubleOf(right);
    } else {
      return false;
    }
    EncodeDouble(result.Value(), DoubleOf(left) - subtrahend);
    return true;
  }
  return false;
}

void IntegerArithmetic(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                       TExpToken& result) {
  // One LargeInt operand is enough to make the result of every operator but division 64 bits wide.
  const bool large = left.DataType == edtLargeInt || right.DataType == edtLargeInt;
  const int64_t a = IntOf(left);
  const int64_t b = IntOf(right);
  switch (code) {
    case 17:
      // Sums, differences and products are formed in unsigned arithmetic, where an overflow wraps
      // instead of being undefined.
      StoreInteger(result, large, static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
      break;
    case 18:
      StoreInteger(result, large, static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
      break;
    case 19:
      StoreInteger(result, large, static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
      break;
    case 20:
      // A zero divisor gives NULL and not an error. Otherwise the quotient is a Float even for two
      // integers, so 7 / 2 is 3.5 and the result needs a double's buffer.
      if (b == 0) {
        result.IsNull = true;
      } else {
        StoreFloat(result, static_cast<long double>(a) / static_cast<long double>(b));
      }
      break;
    case 72:
      if (b == 0) {
        result.IsNull = true;
      } else {
        // A remainder by -1 is 0 for every a, and computing it for INT64_MIN would be undefined.
        // In other cases the sign follows a, so -7 and 3 give -1.
        StoreInteger(result, large, b == -1 ? 0 : static_cast<uint64_t>(a % b));
      }
      break;
    default:
      break;
  }
}

void FloatArithmetic(TExpTokenCode code, long double a, long double b, TExpToken& result) {
  switch (code) {
    case 17:
      StoreFloat(result, a + b);
      break;
    case 18:
      StoreFloat(result, a - b);
      break;
    case 19:
      StoreFloat(result, a * b);
      break;
    case 20:
      // Tested before dividing, so that a zero divisor gives NULL instead of an infinity that
      // StoreFloat would turn into an error.
      if (b == 0) {
        result.IsNull = true;
      } else {
        StoreFloat(result, a / b);
      }
      break;
    default:
      break;
  }
}

// BCD with an integer or another BCD, in currency units (ten-thousandths).
void CurrencyArithmetic(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  const bool leftBcd = left.DataType == edtBcd;
  const bool rightBcd = right.DataType == edtBcd;
  // A BCD operand arrives in ten-thousandths and an integer as itself. The 128-bit type leaves
  // room for the product of two 64-bit values, and the range is checked only when the result is
  // stored.
  const __int128 a = leftBcd ? CurrencyOf(left) : static_cast<__int128>(IntOf(left));
  const __int128 b = rightBcd ? CurrencyOf(right) : static_cast<__int128>(IntOf(right));
  // With two BCD operands the left one decides the scale of the result.
  const uint8_t scale = leftBcd ? left.Scale : right.Scale;
  // Integers take part as amounts: n becomes n * 10,000 for "+" and "-".
  const __int128 ua = leftBcd ? a : a * kUnit;
  const __int128 ub = rightBcd ? b : b * kUnit;
  switch (code) {
    case 17:
      StoreCurrency(result, ua + ub, scale);
      break;
    case 18:
      StoreCurrency(result, ua - ub, scale);
      break;
    case 19:
      // Two BCD factors carry the unit twice, so it is divided out once: 1.5 * 2.0 is 15,000 *
      // 20,000 / 10,000 = 30,000, or 3.0. With an integer factor the unit occurs once, and the
      // product is already right.
      StoreCurrency(result, leftBcd && rightBcd ? DivideRounded(a * b, kUnit) : a * b, scale);
      break;
    case 20:
      if (b == 0) {
        result.IsNull = true;
      } else if (leftBcd && rightBcd) {
        // The units of two BCD operands cancel, so one is put back first: 3.0 / 2.0 is 30,000 *
        // 10,000 / 20,000 = 15,000, or 1.5.
        StoreCurrency(result, DivideRounded(a * kUnit, b), scale);
      } else if (leftBcd) {
        // The dividend already carries the unit and the integer divisor has none: 30,000 / 2 is
        // 15,000.
        StoreCurrency(result, DivideRounded(a, b), scale);
      } else {
        // Here the unit is needed twice, once to cancel the divisor's and once for the result: 3 /
        // 2.0 is 3 * 100,000,000 / 20,000 = 15,000.
        StoreCurrency(result, DivideRounded(a * kUnit * kUnit, b), scale);
      }
      break;
    default:
      break;
  }
}

// IsNull of the operands is not looked at; whatever text their buffers hold is joined.
void JoinTexts(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view a = TokenText(left);
  std::string_view b = TokenText(right);
  // The left text has priority: the right one gets only the bytes that remain and is cut at a
  // character boundary.
  const int64_t room = MaxExpressionTextBytes - static_cast<int64_t>(a.size());
  if (room < static_cast<int64_t>(b.size())) {
    b = b.substr(0, room <= 0 ? 0 : Utf8CutLength(b, static_cast<size_t>(room)));
  }
  const auto length = static_cast<int32_t>(std::min<int64_t>(a.size(), MaxExpressionTextBytes));
  const int32_t needed = length + static_cast<int32_t>(b.size()) + 1;
  // Size grows first because the allocation below is compared with it. A larger Size is kept,
  // never reduced.
  if (result.Size < needed) result.SetSize(needed);
  if (result.DataSize() < result.Size) result.SetDataSize(result.Size);
  // The left text may be result's own buffer only when the tree shares tokens; memmove is safe.
  if (length > 0) std::memmove(result.Value(), a.data(), static_cast<size_t>(length));
  if (!b.empty()) std::memmove(result.Value() + length, b.data(), b.size());
  // Zeroes everything after the joined text up to Size, which writes the terminator and removes
  // remains of a longer earlier value.
  std::memset(result.Value() + length + b.size(), 0,
              static_cast<size_t>(result.Size - length) - b.size());
}

void Arithmetic(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                TExpToken& result) {
  // This must stay ahead of the NULL test: joining two texts does not give NULL when one of them
  // is NULL, unlike the other operators.
  if (code == 17 && IsTextToken(left) && IsTextToken(right)) {
    JoinTexts(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull) {
    result.IsNull = true;
    // Clears the bytes of an earlier row, so that code reading the buffer without looking at
    // IsNull finds zeros.
    ZeroResult(result);
    return;
  }
  const TEngineDataType l = left.DataType;
  const TEngineDataType r = right.DataType;
  // Dates are tried first because the next test ends the call unless both operands are numbers.
  if ((code == 17 || code == 18) && DateArithmetic(code, left, right, result)) return;
  if (!IsNumberType(l) || !IsNumberType(r)) return;
  if (code == 72) {
    if (IsIntegerType(l) && IsIntegerType(r)) IntegerArithmetic(code, left, right, result);
    return;
  }
  // Two integers stay in integer arithmetic, a Float on either side takes the pair to floating
  // point, and the remaining pairs, with at least one BCD, are computed in currency units.
  if (IsIntegerType(l) && IsIntegerType(r)) {
    IntegerArithmetic(code, left, right, result);
  } else if (l == edtFloat || r == edtFloat) {
    FloatArithmetic(code, NumericValueAsFloat(l, left.Value()),
                    NumericValueAsFloat(r, right.Value()), result);
  } else {
    CurrencyArithmetic(code, left, right, result);
  }
}

// The order of two non-NULL values, or false when the pair has no comparison rule.
bool CompareValues(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                   uint32_t locale, int& order) {
  // The order of the tests matters, since the first rule that fits the pair decides. The order
  // argument is set only when the answer is true.
  const TEngineDataType l = left.DataType;
  const TEngineDataType r = right.DataType;
  if (IsTextToken(left) && IsTextToken(right)) {
    order = CompareLocaleText(locale, TokenText(left), TokenText(right), false);
    return true;
  }
  if ((l == edtDate && r == edtDate) || (l == edtTime && r == edtTime)) {
    // The difference is formed in 64 bits, because two distant 32-bit values could overflow it and
    // reverse the sign.
    order = CompareSign(static_cast<int64_t>(Int32Of(left)) - Int32Of(right));
    return true;
  }
  if ((l == edtDate || l == edtTimestamp) && (r == edtDate || r == edtTimestamp)) {
    // A Date compared with a Timestamp counts as midnight of its day, in milliseconds.
    const double a =
        l == edtDate ? static_cast<double>(Int32Of(left)) * MSecsPerDay : DoubleOf(left);
    const double b =
        r == edtDate ? static_cast<double>(Int32Of(right)) * MSecsPerDay : DoubleOf(right);
    order = a < b ? -1 : (a > b ? 1 : 0);
    return true;
  }
  if (IsNumberType(l) && IsNumberType(r)) {
    if (l == edtFloat || r == edtFloat) {
      const long double a = NumericValueAsFloat(l, left.Value());
      const long double b = NumericValueAsFloat(r, right.Value());
      order = a < b ? -1 : (a > b ? 1 : 0);
    } else if (l == edtBcd || r == edtBcd) {
      // Integers are raised to currency units to be comparable: 2 against 2.5 becomes 20,000
      // against 25,000.
      const __int128 a =
          l == edtBcd ? CurrencyOf(left) : static_cast<__int128>(IntOf(left)) * kUnit;
      const __int128 b =
          r == edtBcd ? CurrencyOf(right) : static_cast<__int128>(IntOf(right)) * kUnit;
      order = a < b ? -1 : (a > b ? 1 : 0);
    } else {
      const int64_t a = IntOf(left);
      const int64_t b = IntOf(right);
      order = a < b ? -1 : (a > b ? 1 : 0);
    }
    return true;
  }
  // Pairs of numbers were handled above, so at least one side is a Boolean here. The other is
  // reduced to a truth value, which makes TRUE equal to 5.
  if ((l == edtBoolean || r == edtBoolean) && IsBooleanLike(l) && IsBooleanLike(r)) {
    // Any non-zero value counts as TRUE; FALSE orders before TRUE.
    order = static_cast<int>(IntOf(left) != 0) - static_cast<int>(IntOf(right) != 0);
    return true;
  }
  if (IsBytesType(l) && IsBytesType(r)) {
    // Equality covers the left value's bytes; an ordering the bytes both values have.
    int32_t count = left.Size;
    if (code != 3 && code != 4) count = std::min(left.Size, right.Size);
    // The count must stay inside both buffers and fit the 16-bit length that is passed on.
    count = std::clamp(count, 0, std::min({left.DataSize(), right.DataSize(), 65535}));
    order = CompareBytes(left.Value(), right.Value(), static_cast<uint16_t>(count), false);
    return true;
  }
  return false;
}

// Codes 3 to 8 stand for =, <>, >, <, >= and <=, applied to an order that is negative, zero or
// positive.
bool OrderSatisfies(TExpTokenCode code, int order) {
  switch (code) {
    case 3:
      return order == 0;
    case 4:
      return order != 0;
    case 5:
      return order > 0;
    case 6:
      return order < 0;
    case 7:
      return order >= 0;
    case 8:
      return order <= 0;
    default:
      return false;
  }
}

// The outcome of the NULL rules, or false when both operands have values and must be compared.
bool NullComparison(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                    bool& outcome) {
  // An operand of type edtNull whose IsNull flag is false is unequal to everything: "=" gives
  // false and "<>" true, whatever the other side holds.
  if ((code == 3 || code == 4) && ((left.DataType == edtNull && !left.IsNull) ||
                                   (right.DataType == edtNull && !right.IsNull))) {
    outcome = code == 4;
    return true;
  }
  if (!left.IsNull && !right.IsNull) return false;
  // Ordering two texts goes on to the real comparison even if one is NULL, using the text in its
  // buffer.
  if (code != 3 && code != 4 && IsTextToken(left) && IsTextToken(right)) return false;
  // The outcome is always true or false, never NULL. Two NULLs satisfy =, >= and <=, while a
  // single NULL satisfies only <>.
  if (left.IsNull && right.IsNull) {
    outcome = code == 3 || code == 7 || code == 8;
  } else {
    outcome = code == 4;
  }
  return true;
}

void Comparison(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                TExpToken& result, uint32_t locale) {
  bool outcome = false;
  if (code >= 5 && code <= 8 && IsTextToken(left) && right.DataType == edtNull && right.IsNull) {
    // A text orders against a NULL of no type (a condition's NULL constant that no filter
    // preparation gave the text's type) as against the empty text such a preparation makes.
    outcome = OrderSatisfies(code, CompareLocaleText(locale, TokenText(left), "", false));
  } else if (!NullComparison(code, left, right, outcome)) {
    // A pair with no comparison rule is never true (the result must not keep an earlier value).
    int order = 0;
    // Both halves are needed: without a rule the order stays 0, which would otherwise read as
    // equal.
    outcome = CompareValues(code, left, right, locale, order) && OrderSatisfies(code, order);
  }
  SetBooleanValue(result, outcome);
}

}  // namespace

// The text ends at the first zero byte or at the smaller of Size and the allocated bytes. The view
// points into the token's buffer, so it must not be used after that buffer is resized or
// rewritten.
std::string_view TokenText(const TExpToken& token) {
  const auto limit = static_cast<size_t>(std::max(0, std::min(token.Size, token.DataSize())));
  const auto* chars = reinterpret_cast<const char*>(token.Value());
  return std::string_view(chars, limit == 0 ? 0 : strnlen(chars, limit));
}

bool IsTextToken(const TExpToken& token) {
  return token.DataType == edtString || (token.DataType == edtBlob && token.SubType == estMemo);
}

void SetBooleanValue(TExpToken& token, bool b) { EncodeFixed16(token.Value(), b ? 1 : 0); }

int16_t Int16Value(const TExpToken& token) {
  return static_cast<int16_t>(DecodeFixed16(token.Value()));
}

// With emptyIsNull an empty text sets IsNull, but storing a non-empty text does not clear it; that
// is left to the caller.
void StoreTokenText(TExpToken& token, std::string_view text, bool emptyIsNull) {
  if (static_cast<int64_t>(text.size()) > MaxExpressionTextBytes) {
    // The cut falls on a character boundary, so the stored text can be a few bytes shorter than
    // the limit.
    text = text.substr(0, Utf8CutLength(text, static_cast<size_t>(MaxExpressionTextBytes)));
  }
  const auto needed = static_cast<int32_t>(text.size()) + 1;
  if (token.Size < needed) token.SetSize(needed);
  if (token.DataSize() < token.Size) token.SetDataSize(token.Size);
  if (!text.empty()) std::memmove(token.Value(), text.data(), text.size());
  // Size is at least one byte more than the text here, so this fill always writes the terminator.
  std::memset(token.Value() + text.size(), 0, static_cast<size_t>(token.Size) - text.size());
  if (emptyIsNull && text.empty()) token.IsNull = true;
}

void EvaluateUnaryOperator(TExpTokenCode code, const TExpToken& operand, TExpToken& result) {
  // NOT reads the value without looking at IsNull. The sign operators below give NULL for a NULL
  // operand.
  if (code == 9) {
    SetBooleanValue(result, Int16Value(operand) == 0);
    return;
  }
  if (code != 15 && code != 16) return;
  if (operand.IsNull) {
    result.IsNull = true;
    return;
  }
  const bool negate = code == 15;
  switch (operand.DataType) {
    case edtSmallInt:
    case edtWord: {
      const uint16_t v = DecodeFixed16(operand.Value());
      // Subtracting from zero in unsigned arithmetic produces the bits of the negative number for
      // both types: 5 becomes 65531, which reads as -5 in a signed 16-bit integer.
      EncodeFixed16(result.Value(), negate ? static_cast<uint16_t>(0u - v) : v);
      break;
    }
    case edtInteger:
    case edtDate:
    case edtTime: {
      const uint32_t v = DecodeFixed32(operand.Value());
      EncodeFixed32(result.Value(), negate ? 0u - v : v);
      break;
    }
    case edtLargeInt: {
      const uint64_t v = DecodeFixed64(operand.Value());
      EncodeFixed64(result.Value(), negate ? 0u - v : v);
      break;
    }
    case edtFloat:
    case edtTimestamp:
      EncodeDouble(result.Value(), negate ? -DoubleOf(operand) : DoubleOf(operand));
      break;
    case edtBcd: {
      const TCurrency c = CurrencyOf(operand);
      // The most negative currency has no positive counterpart.
      if (negate && c == INT64_MIN) throw EFloatingPointError(FloatOverflowMessage);
      CurrencyToBcd(operand.Scale, result.Value(), negate ? -c : c);
      break;
    }
    default:
      break;
  }
}

void EvaluateBinaryOperator(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                            TExpToken& result, uint32_t locale) {
  // Only the low seven bits select the operator, so 131 is handled as 3.
  code &= 0x7F;
  switch (code) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      Comparison(code, left, right, result, locale);
      break;
    case 10:
      // AND and OR read both buffers and ignore IsNull. Skipping an operand that is not needed has
      // to happen before this call.
      SetBooleanValue(result, Int16Value(left) != 0 && Int16Value(right) != 0);
      break;
    case 11:
      SetBooleanValue(result, Int16Value(left) != 0 || Int16Value(right) != 0);
      break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 72:
      Arithmetic(code, left, right, result);
      break;
    default:
      break;
  }
}

void EvaluateStringEquality(TExpTokenCode code, int32_t partialLength, bool caseInsensitive,
                            const TExpToken& left, const TExpToken& right, TExpToken& result,
                            uint32_t locale) {
  // Only "=" and "<>" are handled; for another code the result is left unchanged.
  if (code != 3 && code != 4) return;
  bool outcome = false;
  if (!NullComparison(code, left, right, outcome)) {
    if (!IsTextToken(left) || !IsTextToken(right)) return;
    const std::string_view pattern = TokenText(right);
    size_t bytes = 0;
    if (partialLength > 0) {
      // The partial length counts characters, but the comparison takes bytes: 2 characters of
      // "éab" are 3 bytes.
      bytes = Utf8ByteOffset(pattern, static_cast<size_t>(partialLength));
      // A zero maxLength means the whole text: an empty prefix matches every text.
      if (bytes == 0) {
        SetBooleanValue(result, code == 3);
        return;
      }
    }
    // Without a partial length bytes is still 0 here, and the whole texts are compared.
    const int order = CompareLocaleText(locale, TokenText(left), pattern, caseInsensitive, bytes);
    outcome = code == 3 ? order == 0 : order != 0;
  }
  SetBooleanValue(result, outcome);
}

}  // namespace kura
