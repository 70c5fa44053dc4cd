/*
 * Converts between dates and day numbers by integer arithmetic alone, without loops. Both
 * directions count from 1 March of year 0, so January and February belong to the previous year
 * until the result is formed. DayNumberFromDate checks nothing itself; callers establish validity
 * with IsValidDate.
 */
#include "engine/library/civil_date.h"

#include <ctime>
#include <mutex>

namespace kura::civil {

namespace {

bool isLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Rounds down where / cuts toward zero: -1 over 400 gives -1, which keeps yearOfEra in 0..399 for
// negative years.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the date, on the proleptic Gregorian calendar (era arithmetic over
// 400-year cycles of 146,097 days, with March as the first month so that 29 February is last).
int64_t daysFromEpoch(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = floorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  // Days before the month, counted from March: 0 for March, 31 for April, 337 for February, so 29
  // February is day 365.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Day number of 1970-01-01.
constexpr int64_t epochDayNumber = 719163;

}  // namespace

bool IsValidDate(int64_t year, int64_t month, int64_t day) {
  static constexpr int daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // The range test above must come first, since month indexes the table.
  const int last = daysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day <= last;
}

int32_t DayNumberFromDate(int32_t year, int32_t month, int32_t day) {
  return static_cast<int32_t>(daysFromEpoch(year, month, day) + epochDayNumber);
}

TCivilDate DateFromDayNumber(int64_t dayNumber) {
  const int64_t z = dayNumber - epochDayNumber + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t dayOfEra = z - era * 146097;
  // Leap days come out before dividing: the era's last day, 146096, gives 145999 / 365 = 399, not
  // 400.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  return {static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)};
}

}  // namespace kura::civil
