/*
 * Moves values between TDateTime, which counts days from the zero date, and native day numbers and
 * millisecond counts. The conversions from TDateTime go through DateTimeToMSecs, after which
 * floorDiv yields the day and msecsOfDay the time within it. ZeroDateDayNumber is added on the way
 * to native values and subtracted on the way back.
 */
#include "engine/library/datetime_values.h"

#include <cmath>

#include "engine/library/engine_types.h"

namespace kura {

namespace {

// Integer division cuts toward zero, so one is taken off when the signs differ and a remainder is
// left. For -0.75 days, -64,800,000 / 86,400,000 gives 0 and is corrected to -1; msecsOfDay then
// gives 21,600,000, which is 06:00.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The milliseconds of msecs within its day (0 to a day less one), taken as a remainder: multiplying
// the day back could overflow for a value far outside any calendar (a damaged or hostile record).
int64_t msecsOfDay(int64_t msecs) {
  const int64_t rest = msecs % MSecsPerDay;
  return rest < 0 ? rest + MSecsPerDay : rest;
}

}  // namespace

int64_t DateTimeToMSecs(TDateTime value) {
  // llround takes halves away from zero.
  return static_cast<int64_t>(std::llround(value * MSecsPerDay));
}

int32_t DateTimeToDateValue(TDateTime value) {
  return static_cast<int32_t>(floorDiv(DateTimeToMSecs(value), MSecsPerDay) + ZeroDateDayNumber);
}

int32_t DateTimeToTimeValue(TDateTime value) {
  return static_cast<int32_t>(msecsOfDay(DateTimeToMSecs(value)));
}

double DateTimeToTimestampValue(TDateTime value) {
  const int64_t msecs = DateTimeToMSecs(value);
  constexpr int64_t zero = static_cast<int64_t>(ZeroDateDayNumber) * MSecsPerDay;
  int64_t sum = 0;
  // A value beyond the range of milliseconds is summed as doubles rather than overflowing.
  if (__builtin_add_overflow(msecs, zero, &sum))
    return static_cast<double>(msecs) + static_cast<double>(zero);
  return static_cast<double>(sum);
}

TDateTime DateValueToDateTime(int32_t dayNumber) {
  // Widened to 64 bits first, so that an extreme day number cannot overflow the subtraction.
  return static_cast<double>(static_cast<int64_t>(dayNumber) - ZeroDateDayNumber);
}

TDateTime TimeValueToDateTime(int32_t milliseconds) {
  return static_cast<double>(milliseconds) / MSecsPerDay;
}

TDateTime TimestampValueToDateTime(double timestamp) {
  int64_t dayNumber = 0;
  int32_t milliseconds = 0;
  SplitTimestampValue(timestamp, dayNumber, milliseconds);
  return static_cast<double>(dayNumber - ZeroDateDayNumber) +
         static_cast<double>(milliseconds) / MSecsPerDay;
}

void SplitTimestampValue(double timestamp, int64_t& dayNumber, int32_t& milliseconds) {
  // Both parts come from this one rounded count and therefore agree: -1 gives day -1 and
  // 86,399,999 milliseconds.
  const int64_t msecs = static_cast<int64_t>(std::llround(timestamp));
  dayNumber = floorDiv(msecs, MSecsPerDay);
  milliseconds = static_cast<int32_t>(msecsOfDay(msecs));
}

TTimeOfDay DateTimeToTimeOfDay(TDateTime value) {
  // The time value is below one day, so what remains for the hours is at most 23.
  int32_t rest = DateTimeToTimeValue(value);
  TTimeOfDay time;
  time.milliseconds = rest % 1000;
  rest /= 1000;
  time.seconds = rest % 60;
  rest /= 60;
  time.minutes = rest % 60;
  time.hours = rest / 60;
  return time;
}

bool IsValidTimeOfDay(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds) {
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 &&
         seconds <= 59 && milliseconds >= 0 && milliseconds <= 999;
}

int32_t TwelveHourToDayHour(int32_t hour, int32_t offset) {
  return hour == 12 ? offset : hour + offset;
}

TDateTime EncodeTimeOfDay(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds) {
  const int64_t msecs = ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
  return static_cast<double>(msecs) / MSecsPerDay;
}

}  // namespace kura
