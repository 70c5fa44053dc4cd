// Conversions between TDateTime and the native Date, Time and Timestamp values.
//
// A TDateTime becomes a day number and a millisecond count by rounding it to whole milliseconds
// first and then splitting at whole days (rounded down, so that a time before 30 December 1899
// still has its time of day as the positive part: -0.75 is 29 December 1899, 06:00). A date plus a
// time of day is therefore always their sum, on either side of the zero day. Pure; thread-safe.
#pragma once

#include <cstdint>

#include "engine/library/tdatetime.h"

namespace kura {

// The TDateTime rounded to whole milliseconds, counted from 30 December 1899.
int64_t DateTimeToMSecs(TDateTime value);

// The Date value (day number) of the TDateTime's day.
int32_t DateTimeToDateValue(TDateTime value);
// The Time value (milliseconds since midnight, 0..86,399,999) of the TDateTime's time of day.
int32_t DateTimeToTimeValue(TDateTime value);
// The Timestamp value: day number * 86,400,000 + milliseconds since midnight.
double DateTimeToTimestampValue(TDateTime value);

TDateTime DateValueToDateTime(int32_t dayNumber);
// The time of day on the zero day (30 December 1899).
TDateTime TimeValueToDateTime(int32_t milliseconds);
TDateTime TimestampValueToDateTime(double timestamp);

// The day number and the milliseconds of a Timestamp value, its millisecond count rounded to a
// whole number first.
void SplitTimestampValue(double timestamp, int64_t& dayNumber, int32_t& milliseconds);

// The parts of a time of day.
struct TTimeOfDay {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t milliseconds = 0;
};

// The time of day of the TDateTime (rounded to whole milliseconds) in its parts.
TTimeOfDay DateTimeToTimeOfDay(TDateTime value);

// True for hours 0..23, minutes and seconds 0..59 and milliseconds 0..999.
bool IsValidTimeOfDay(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds);

// The hour of the day of a 12-hour clock's hour and its half-day offset (0 before noon, 12
// after): 12 AM is 0 and 12 PM is 12; every other hour gets the offset added (13 PM is 25 and
// thus invalid).
int32_t TwelveHourToDayHour(int32_t hour, int32_t offset);

// The TDateTime of hours, minutes, seconds and milliseconds on the zero day.
TDateTime EncodeTimeOfDay(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds);

}  // namespace kura
