/*
 * Converts between TDateTime values and calendar parts, computes ISO weekdays and week numbers,
 * and splits millisecond durations into units. The date functions work on whole days counted from
 * the TDateTime epoch, so a time of day does not affect them. Week numbering rests on the Monday
 * that opens week 1 of a year, which in turn rests on the weekday of 1 January.
 */
#include "engine/library/calendar.h"

#include <cmath>
#include <ctime>

#include "engine/library/civil_date.h"
#include "engine/library/datetime_values.h"
#include "engine/library/engine_types.h"
#include "engine/library/exp_clock.h"

namespace kura {

namespace {

// Whole days of d's date since the TDateTime epoch, split as the value texts split a TDateTime.
int64_t DateDays(TDateTime d) {
  return static_cast<int64_t>(DateTimeToDateValue(d)) - ZeroDateDayNumber;
}

// Days since the TDateTime epoch of a Gregorian date, and back.
int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  return static_cast<int64_t>(civil::DayNumberFromDate(year, month, day)) - ZeroDateDayNumber;
}

// Week 1 is the week holding 4 January, so its Monday falls between 29 December and 4 January. For
// 2020, 1 January is a Wednesday (3), the first Monday is 6 January, and stepping back 7 days
// gives 30 December 2019.
int64_t FirstWeekStartDays(int32_t year) {
  const int64_t january1 = DaysFromCivil(year, 1, 1);
  const int64_t dayOfWeek = IsoDayOfWeek(static_cast<TDateTime>(january1));
  const int64_t firstMonday = january1 + (8 - dayOfWeek) % 7;
  return firstMonday <= january1 + 3 ? firstMonday : firstMonday - 7;
}

constexpr int64_t kMSecsPerYear = 31536000000;  // 365 days
constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;
constexpr int64_t kMSecsPerSecond = 1000;

}  // namespace

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  return static_cast<TDateTime>(DaysFromCivil(year, month, day));
}

int32_t YearOf(TDateTime d) {
  int32_t year, month, day;
  DecodeDate(d, year, month, day);
  return year;
}

int32_t IsoDayOfWeek(TDateTime d) {
  // The epoch, 30 December 1899, was a Saturday (6).
  int64_t index = (DateDays(d) + 5) % 7;
  // The remainder is negative for dates more than five days before the epoch: day -6 gives -1,
  // which becomes 6, a Sunday.
  if (index < 0) index += 7;
  return static_cast<int32_t>(index + 1);
}

int32_t DayOfYearNumber(TDateTime d) {
  return static_cast<int32_t>(DateDays(d) - DaysFromCivil(YearOf(d), 1, 1) + 1);
}

TDateTime IsoFirstWeekStart(int32_t year) {
  return static_cast<TDateTime>(FirstWeekStartDays(year));
}

int32_t IsoWeekNumber(TDateTime d) {
  const int64_t date = DateDays(d);
  const int32_t year = YearOf(d);
  int64_t base = FirstWeekStartDays(year);
  const int64_t nextBase = FirstWeekStartDays(year + 1);
  // Days at either end of a year can belong to a neighbour's week. 1 January 2021 precedes that
  // year's base of 4 January, so it counts from 30 December 2019: n = 369, week 53.
  if (date >= nextBase) {
    base = nextBase;
  } else if (date < base) {
    base = FirstWeekStartDays(year - 1);
  }
  const int64_t n = date - base + 1;
  return static_cast<int32_t>(n % 7 != 0 ? n / 7 + 1 : n / 7);
}

int32_t CurrentYear() { return YearOf(ExpressionClock().Now()); }

// Each part truncates toward zero, so a negative duration yields parts that are negative or zero.
int64_t YearsFromMSecs(int64_t m) { return m / kMSecsPerYear; }
int64_t DaysFromMSecs(int64_t m) { return m % kMSecsPerYear / kMSecsPerDay; }
int64_t HoursFromMSecs(int64_t m) { return m % kMSecsPerYear % kMSecsPerDay / kMSecsPerHour; }
int64_t MinutesFromMSecs(int64_t m) { return m % kMSecsPerHour / kMSecsPerMinute; }
int64_t SecondsFromMSecs(int64_t m) { return m % kMSecsPerMinute / kMSecsPerSecond; }
int64_t MSecsFromMSecs(int64_t m) { return m % kMSecsPerSecond; }

}  // namespace kura
