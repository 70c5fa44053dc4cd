// The engine's own locale-independent texts of dates, times, timestamps and booleans.
//
//   date       "yyyy-mm-dd" (year padded to 4 digits, month and day to 2)
//   time       "hh:mm", then ":ss" when the seconds or the milliseconds are not 0, then "." and the
//              milliseconds as a plain number ("5" for 5 ms, "250" for 250 ms) when those are not
//              0; 24-hour form, or 12-hour form followed by " AM" or " PM"
//   timestamp  date, " ", time
//   boolean    written "True" and "False"; read as "TRUE" or "FALSE" in any case
//
// Readers raise EConvertError with their own message and the whole offending text in it. All
// routines are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "engine/library/tdatetime.h"

namespace kura {

std::string DateToEngineText(TDateTime value);
std::string TimeToEngineText(bool twentyFourHour, TDateTime value);
std::string DateTimeToEngineText(bool twentyFourHour, TDateTime value);

// "year-month-day", each a decimal integer, forming a valid date of year 1..9999.
// Raises "'%s' is not a valid date".
TDateTime EngineTextToDate(std::string_view text);

// "h:m", "h:m:s" or "h:m:s.ms" (ms a plain integer, ".5" is 5 ms), with "AM" or "PM" anywhere for
// the 12-hour form (12 AM is midnight); hours 0..23, minutes and seconds 0..59, ms 0..999.
// The result lies on the zero day. Raises "'%s' is not a valid time".
TDateTime EngineTextToTime(std::string_view text);

// A date and a time separated by the first blank (their sum); without a blank, a time alone (on
// the zero day) when the text has ":", else a date alone.
// Raises "'%s' is not a valid date and time".
TDateTime EngineTextToDateTime(std::string_view text);

std::string BooleanToText(bool value);
// Raises "'%s' is not a valid boolean".
bool EngineTextToBoolean(std::string_view text);

}  // namespace kura
