// The numeric functions of expressions. Float results are checked: a NaN or infinity raises
// EFloatingPointError, except in ACOS, ASIN, COT, EXP, LOG and LOG10, which give NULL.
#include <cmath>
#include <stdexcept>

#include "engine/library/bcd.h"
#include "engine/library/exp_clock.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_float_error.h"
#include "engine/library/exp_operators.h"
#include "engine/library/little_endian.h"
#include "engine/library/numbers.h"

namespace kura {

namespace {

constexpr double kPi = 3.141592653589793;

long double FloatArgument(const TExpToken& token) {
  return NumericValueAsFloat(token.DataType, token.Value());
}

// The value is narrowed to double before the check, so a result that only a wider long double can
// hold is reported as an overflow.
void SetFloat(TExpToken& token, long double x) {
  EncodeDouble(token.Value(), CheckFloatResult(static_cast<double>(x)));
}

// The guarded functions: a result that is not a finite number is NULL.
void SetGuardedFloat(TExpToken& token, long double x) {
  const auto d = static_cast<double>(x);
  if (std::isfinite(d)) {
    EncodeDouble(token.Value(), d);
  } else {
    SetNullValue(token);
  }
}

// The result is written in the operand's own type, so token's buffer must have that layout. A Word
// is unsigned and is simply copied.
void Abs(TExpToken& token, const TExpToken& a) {
  switch (a.DataType) {
    case edtSmallInt:
    case edtInteger:
    case edtLargeInt: {
      const int64_t n = IntegerValueOf(a.DataType, a.Value());
      // The subtraction runs in unsigned arithmetic because negating INT64_MIN as a signed number
      // is undefined.
      StoreIntegerValue(a.DataType, token.Value(),
                        n < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(n)) : n);
      break;
    }
    case edtWord:
      EncodeFixed16(token.Value(), DecodeFixed16(a.Value()));
      break;
    case edtFloat:
      EncodeDouble(token.Value(), std::fabs(DecodeDouble(a.Value())));
      break;
    case edtBcd: {
      const TCurrency c = BcdToCurrency(a.Value());
      // This amount has no positive counterpart in 64 bits, so it is reported before the negation
      // below.
      if (c == INT64_MIN) throw EFloatingPointError(FloatOverflowMessage);
      CurrencyToBcd(a.Scale, token.Value(), c < 0 ? -c : c);
      break;
    }
    default:
      break;
  }
}

// A missing second argument means 0 places. Integers have no fraction and are copied as they are.
void RoundOrTruncate(TExpToken& token, const TExpToken& a, const TExpToken* placesArgument) {
  const auto places = static_cast<uint8_t>(
      placesArgument == nullptr
          ? 0
          : NumericValueAsInteger(placesArgument->DataType, placesArgument->Value()));
  const bool round = token.Code == ecRound;
  if (a.DataType == edtFloat) {
    const double x = DecodeDouble(a.Value());
    EncodeDouble(token.Value(), round ? RoundFloat(places, x) : TruncateFloat(places, x));
  } else if (a.DataType == edtBcd) {
    const TCurrency c = BcdToCurrency(a.Value());
    TCurrency r = 0;
    // The currency helpers report a result out of range as std::overflow_error; it is translated
    // so that callers meet a single error type for failed computations.
    try {
      r = round ? RoundCurrency(places, c) : TruncateCurrency(places, c);
    } catch (const std::overflow_error&) {
      throw EFloatingPointError(FloatOverflowMessage);
    }
    // ROUND writes with the scale set on the token, while TRUNCATE keeps the operand's scale.
    CurrencyToBcd(round ? token.Scale : a.Scale, token.Value(), r);
  } else if (IsIntegerType(a.DataType)) {
    StoreIntegerValue(a.DataType, token.Value(), IntegerValueOf(a.DataType, a.Value()));
  }
}

// CEILING and FLOOR as a 64-bit integer; a value beyond that range is an overflow.
void Whole(TExpToken& token, long double x) {
  const long double w = token.Code == ecCeiling ? std::ceil(x) : std::floor(x);
  // A NaN fails both comparisons and lands here too, which is why the message is chosen inside.
  // CEILING of 2.1 gives 3 and FLOOR of -2.1 gives -3.
  if (!(w >= -9223372036854775808.0L && w < 9223372036854775808.0L)) {
    throw EFloatingPointError(std::isnan(w) ? InvalidFloatOperationMessage : FloatOverflowMessage);
  }
  EncodeFixed64(token.Value(), static_cast<uint64_t>(static_cast<int64_t>(w)));
}

// A missing or NULL limit returns the random number itself. With a limit the result is a whole
// number, still stored as a Float: 0.75 with limit 10 gives floor(7.5), which is 7.
void Rand(TExpToken& token, const TExpToken* limit) {
  const double r = ExpressionClock().Random();
  if (limit == nullptr || limit->IsNull) {
    EncodeDouble(token.Value(), r);
    return;
  }
  const int32_t n = NumericValueAsInteger(limit->DataType, limit->Value());
  EncodeDouble(token.Value(), std::floor(r * n));
}

// The range test relies on the codes from ecAbs to ecTruncate being contiguous; a numeric code
// outside it needs its own test, as ecMod has.
bool IsNumericCode(TExpTokenCode code) {
  return (code >= ecAbs && code <= ecTruncate) || code == ecMod;
}

}  // namespace

// Both arguments are evaluated before the code is looked at, so the branches below can read their
// buffers. Either pointer may be null for a function with fewer arguments.
bool EvaluateNumericFunction(TExpToken& token, const TEvaluationContext& c) {
  const TExpTokenCode code = token.Code;
  if (!IsNumericCode(code)) return false;
  TExpToken* a = token.GetArgument(0);
  TExpToken* b = token.GetArgument(1);
  EvaluateToken(a, c);
  EvaluateToken(b, c);
  // PI, RAND and MOD are settled before the NULL test: PI needs no argument, RAND accepts a NULL
  // limit, and MOD leaves NULL and zero divisors to the binary operator.
  if (code == ecPi) {
    EncodeDouble(token.Value(), kPi);
    return true;
  }
  if (code == ecRand) {
    Rand(token, a);
    return true;
  }
  if (code == ecMod) {
    EvaluateBinaryOperator(ecMod, *a, *b, token, c.locale);
    return true;
  }
  // Only these two functions require b; for ROUND and TRUNCATE it is optional.
  const bool twoArguments = code == ecAtan2 || code == ecPower;
  if (a == nullptr || a->IsNull || (twoArguments && (b == nullptr || b->IsNull))) {
    SetNullValue(token);
    return true;
  }
  const long double x = FloatArgument(*a);
  switch (code) {
    case ecAbs:
      // ABS, like ROUND and TRUNCATE, goes back to the operand's buffer instead of using x, so
      // integers and BCD amounts do not pass through floating point.
      Abs(token, *a);
      break;
    case ecRound:
    case ecTruncate:
      RoundOrTruncate(token, *a, b);
      break;
    case ecAcos:
      SetGuardedFloat(token, std::acos(x));
      break;
    case ecAsin:
      SetGuardedFloat(token, std::asin(x));
      break;
    case ecAtan:
      SetFloat(token, std::atan(x));
      break;
    case ecAtan2:
      // The first argument is the y coordinate and the second the x coordinate.
      SetFloat(token, std::atan2(x, FloatArgument(*b)));
      break;
    case ecCeiling:
    case ecFloor:
      Whole(token, x);
      break;
    case ecCos:
      SetFloat(token, std::cos(x));
      break;
    case ecCot:
      // For x = 0 the tangent is 0 and the quotient infinite, which becomes NULL.
      SetGuardedFloat(token, 1.0L / std::tan(x));
      break;
    case ecDegrees:
      SetFloat(token, x * 180.0L / kPi);
      break;
    case ecExp:
      SetGuardedFloat(token, std::exp(x));
      break;
    case ecLog:
      SetGuardedFloat(token, std::log(x));
      break;
    case ecLog10:
      SetGuardedFloat(token, std::log10(x));
      break;
    case ecPower:
      // A negative base with a fractional exponent, such as -8 and 0.5, yields a NaN and therefore
      // raises an error.
      SetFloat(token, std::pow(x, FloatArgument(*b)));
      break;
    case ecRadians:
      SetFloat(token, x * kPi / 180.0L);
      break;
    case ecSign:
      // The sign is stored as a 32-bit integer, not as a double like most results here.
      EncodeFixed32(token.Value(), static_cast<uint32_t>(x < 0 ? -1 : (x > 0 ? 1 : 0)));
      break;
    case ecSin:
      SetFloat(token, std::sin(x));
      break;
    case ecSqrt:
      SetFloat(token, std::sqrt(x));
      break;
    case ecTan:
      SetFloat(token, std::tan(x));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace kura
