// The date and time functions of expressions: EXTRACT, the *FROMMSECS splitters, CURRENT_DATE,
// CURRENT_TIME, CURRENT_TIMESTAMP and CURRENT_GUID.
#include <cmath>

#include "engine/library/calendar.h"
#include "engine/library/datetime_values.h"
#include "engine/library/exp_clock.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_float_error.h"
#include "engine/library/exp_operators.h"
#include "engine/library/little_endian.h"
#include "platform/os_identity.h"

namespace kura {

namespace {

// The date fields start at zero, so a part that the operand's type lacks can be returned without a
// test. The flags matter for values that are computed from date.
struct TDateParts {
  bool hasDate = false;
  bool hasTime = false;
  TDateTime date = 0;
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  TTimeOfDay time;
};

// Date is stored as a signed 32-bit day number, Time as signed 32-bit milliseconds and Timestamp
// as a double that holds both. An operand of another type leaves both flags false.
TDateParts DecodeParts(const TExpToken& operand) {
  TDateParts parts;
  int64_t day = 0;
  int32_t ms = 0;
  if (operand.DataType == edtDate) {
    day = static_cast<int32_t>(DecodeFixed32(operand.Value()));
    parts.hasDate = true;
  } else if (operand.DataType == edtTime) {
    ms = static_cast<int32_t>(DecodeFixed32(operand.Value()));
    parts.hasTime = true;
  } else if (operand.DataType == edtTimestamp) {
    // The check comes before the split so that a NaN or infinity in the buffer raises an error
    // instead of being turned into integers.
    SplitTimestampValue(CheckFloatResult(DecodeDouble(operand.Value())), day, ms);
    parts.hasDate = true;
    parts.hasTime = true;
  }
  if (parts.hasDate) {
    parts.date = DateValueToDateTime(static_cast<int32_t>(day));
    DecodeDate(parts.date, parts.year, parts.month, parts.day);
  }
  if (parts.hasTime) parts.time = DateTimeToTimeOfDay(TimeValueToDateTime(ms));
  return parts;
}

// The cases are offsets from ecExtractYear, so they depend on the codes staying consecutive and in
// this order: code 56 less 51 is 5, the day of the year.
int32_t ExtractPart(TExpTokenCode code, const TDateParts& p) {
  switch (code - ecExtractYear) {
    case 0:
      return p.year;
    case 1:
      return p.month;
    case 2:
      // Without the guard a Time operand would get the week of the default date 0 instead of 0.
      return p.hasDate ? IsoWeekNumber(p.date) : 0;
    case 3:
      return p.day;
    case 4:
      return p.hasDate ? IsoDayOfWeek(p.date) : 0;
    case 5:
      return p.hasDate ? DayOfYearNumber(p.date) : 0;
    case 6:
      return p.time.hours;
    case 7:
      return p.time.minutes;
    case 8:
      return p.time.seconds;
    case 9:
      return p.time.milliseconds;
    default:
      return 0;
  }
}

int64_t SplitMSecs(TExpTokenCode code, int64_t ms) {
  switch (code - ecYearsFromMSecs) {
    case 0:
      return YearsFromMSecs(ms);
    case 1:
      return DaysFromMSecs(ms);
    case 2:
      return HoursFromMSecs(ms);
    case 3:
      return MinutesFromMSecs(ms);
    case 4:
      return SecondsFromMSecs(ms);
    default:
      return MSecsFromMSecs(ms);
  }
}

}  // namespace

// The part to extract comes from the code of result, not from operand.
void EvaluateExtract(const TExpToken& operand, TExpToken& result) {
  if (operand.IsNull) {
    SetNullValue(result);
    return;
  }
  // Clears the flag that a NULL operand may have left here on an earlier row.
  result.IsNull = false;
  EncodeFixed32(result.Value(),
                static_cast<uint32_t>(ExtractPart(result.Code, DecodeParts(operand))));
}

// Answers false for a code that is not handled here, with the token untouched.
bool EvaluateDateFunction(TExpToken& token, const TEvaluationContext& c) {
  const TExpTokenCode code = token.Code;
  if (code >= ecExtractYear && code <= ecExtractMSecond) {
    TExpToken* operand = token.GetArgument(0);
    EvaluateToken(operand, c);
    EvaluateExtract(*operand, token);
    return true;
  }
  if (code >= ecYearsFromMSecs && code <= ecMSecsFromMSecs) {
    TExpToken* operand = token.GetArgument(0);
    EvaluateToken(operand, c);
    if (operand->IsNull) {
      SetNullValue(token);
      return true;
    }
    // Fractions are dropped toward zero, so 1999.9 becomes 1999 and -0.5 becomes 0.
    const long double x = std::trunc(NumericValueAsFloat(operand->DataType, operand->Value()));
    // Converting a value outside the 64-bit range is undefined, so it is refused first. The upper
    // bound is exclusive because 2^63 itself does not fit, and the negated form also catches a
    // NaN, which fails both comparisons.
    if (!(x >= -9223372036854775808.0L && x < 9223372036854775808.0L)) {
      throw EFloatingPointError(InvalidFloatOperationMessage);
    }
    EncodeFixed32(token.Value(), static_cast<uint32_t>(SplitMSecs(code, static_cast<int64_t>(x))));
    return true;
  }
  switch (code) {
    case ecCurrentDate:
      EncodeFixed32(token.Value(),
                    static_cast<uint32_t>(DateTimeToDateValue(ExpressionClock().Now())));
      return true;
    case ecCurrentTime:
      EncodeFixed32(token.Value(),
                    static_cast<uint32_t>(DateTimeToTimeValue(ExpressionClock().Now())));
      return true;
    case ecCurrentTimestamp:
      EncodeDouble(token.Value(), DateTimeToTimestampValue(ExpressionClock().Now()));
      return true;
    case ecCurrentGuid:
      // The false argument keeps an empty text from being marked NULL.
      StoreTokenText(token, NewGUIDString(), false);
      return true;
    default:
      return false;
  }
}

}  // namespace kura
