// Calendar arithmetic on TDateTime (days since 30 December 1899, the time of day as the fraction)
// behind EXTRACT, and the splitting of millisecond counts behind YEARSFROMMSECS and its
// companions. The date of a TDateTime is split as the value texts split it (whole milliseconds,
// then whole days rounded down, so -0.75 is 29 December 1899, 6:00). Dates follow the proleptic
// Gregorian calendar. All routines are pure functions, safe from any thread, except that
// CurrentYear reads the local clock.
#pragma once

#include <cstdint>

#include "engine/library/tdatetime.h"
#include "platform/dataset/date_time.h"

namespace kura {

// The TDateTime of midnight of the given day. REQUIRES: a valid Gregorian date.
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);

// DecodeDate (the year, month and day of d's date) comes from platform/dataset/date_time.h,
// shared with the dataset framework.

// The year of d's date.
int32_t YearOf(TDateTime d);

// Monday 1 … Sunday 7.
int32_t IsoDayOfWeek(TDateTime d);

// 1 for 1 January, counting whole days through d's year.
int32_t DayOfYearNumber(TDateTime d);

// The Monday that starts ISO week 1 of the year: the Monday of the week that holds 4 January
// (it may fall in the December before).
TDateTime IsoFirstWeekStart(int32_t year);

// The ISO week number (1..53) of d's date; the first days of January may belong to week 52 or 53
// of the year before and the last days of December to week 1 of the year after.
int32_t IsoWeekNumber(TDateTime d);

// The year of today's date on the local clock.
int32_t CurrentYear();

// The parts of a signed count m of milliseconds, each a 64-bit division cut toward zero:
// whole years of 365 days, then the days, hours, minutes, seconds and milliseconds left over.
// Negative counts give negative (or zero) parts.
int64_t YearsFromMSecs(int64_t m);
int64_t DaysFromMSecs(int64_t m);
int64_t HoursFromMSecs(int64_t m);
int64_t MinutesFromMSecs(int64_t m);
int64_t SecondsFromMSecs(int64_t m);
int64_t MSecsFromMSecs(int64_t m);

}  // namespace kura
