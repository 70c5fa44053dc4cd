// TDateTime (days since 30 December 1899, the time of day as the fraction) and the few date
// conversions the framework needs: calendar parts, the texts of date-time values, and the native
// forms that dataset fields exchange with their dataset (day number, milliseconds of the day,
// timestamp in milliseconds). Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kura {

using TDateTime = double;

// Day number of 30 December 1899 when day 1 is 1 January of the year 1.
inline constexpr int32_t DateDelta = 693594;
inline constexpr int64_t MSecsPerDayValue = 86400000;

// True and the TDateTime of midnight of that day for a valid Gregorian date (years 1 to 9999).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// True and the time of day (on the zero day) for hours 0-23, minutes and seconds 0-59, ms 0-999.
bool TryEncodeTime(int hours, int minutes, int seconds, int milliseconds, TDateTime& result);
// The calendar day of the value (its whole days, rounded down after rounding to milliseconds).
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// The time of day of the value, rounded to whole milliseconds.
void DecodeTime(TDateTime value, int& hours, int& minutes, int& seconds, int& milliseconds);

// The value as text: "yyyy/mm/dd" for the date, "h:mm:ss" for the time of day; the date alone
// when the time is midnight, the time alone on the zero day, else both separated by a blank.
std::string DateTimeToText(TDateTime value);
// The date alone ("yyyy/mm/dd") and the time of day alone ("h:mm:ss").
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
// Reads "yyyy/m/d" or "yyyy-m-d", optionally followed by blanks and "h:m[:s[.zzz]]", or a time
// alone; surrounding blanks are ignored. False for anything else and for impossible dates.
bool TryTextToDateTime(std::string_view text, TDateTime& result);

// Native forms of date and time fields.
int32_t DateTimeToDayNumber(TDateTime value);
int32_t DateTimeToMSecsOfDay(TDateTime value);
double DateTimeToTimestamp(TDateTime value);
TDateTime DayNumberToDateTime(int32_t dayNumber);
TDateTime MSecsOfDayToDateTime(int32_t milliseconds);
TDateTime TimestampToDateTime(double timestamp);

}  // namespace kura
