// Proleptic Gregorian day numbers of the value-text routines (1 January of year 1 is day 1).
//
// Internal to the engine's value texts and formats; the calendar arithmetic offered to the rest of
// the engine (weeks, day of year) lives with the other calendar routines. Pure; thread-safe.
#pragma once

#include <cstdint>

namespace kura::civil {

inline constexpr int32_t MinDayNumber = 1;        // 0001-01-01
inline constexpr int32_t MaxDayNumber = 3652059;  // 9999-12-31

struct TCivilDate {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
};

// True for year 1..9999, month 1..12 and a day that the month has.
bool IsValidDate(int64_t year, int64_t month, int64_t day);

// The day number of a date. REQUIRES: IsValidDate(year, month, day).
int32_t DayNumberFromDate(int32_t year, int32_t month, int32_t day);

// The date of a day number; any day number works (years outside 1..9999 come out as they fall).
TCivilDate DateFromDayNumber(int64_t dayNumber);

}  // namespace kura::civil
