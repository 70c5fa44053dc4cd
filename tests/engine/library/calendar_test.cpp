/*
 * Checks date conversion, ISO week numbering and the splitting of millisecond spans. A date is a
 * day number counted from 30 December 1899, with the time of day as its fraction. Conversions are
 * checked against fixed values and by going there and back, and no state passes between the tests.
 */
#include "engine/library/calendar.h"

#include <gtest/gtest.h>

namespace kura {
namespace {

TEST(Calendar, EncodeAndDecodeAroundTheEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 3, 1), 36586.0);
  int32_t y, m, d;
  DecodeDate(-0.75, y, m, d);  // time runs forward through the epoch: 29 December 1899, 6:00
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  for (int32_t days : {-700000, -1, 0, 59, 60, 61, 36585, 45000, 2958465}) {
    // The fraction must not move the day: -1 + 0.75 is -0.25, which has to round down to -1, not
    // toward 0. Days 60 and 61 are 28 February and 1 March 1900, as 1900 has no leap day.
    DecodeDate(days + 0.75, y, m, d);
    EXPECT_EQ(EncodeDate(y, m, d), days) << days;
  }
}

TEST(Calendar, IsoWeeksAtYearBoundaries) {
  const struct {
    int32_t year, month, day;
    int32_t dayOfWeek, dayOfYear, week;
  } cases[] = {
      {2021, 1, 1, 5, 1, 53},     // a Friday: last week of 2020
      {2021, 1, 4, 1, 4, 1},      // the first Monday after it starts week 1
      {2024, 12, 31, 2, 366, 1},  // a Tuesday in week 1 of 2025
      {2024, 12, 29, 7, 364, 52}, {2020, 12, 31, 4, 366, 53},
      {2026, 1, 1, 4, 1, 1},   // a Thursday: week 1 of its own year
      {2027, 1, 3, 7, 3, 53},  // 2026 has 53 weeks
      {2023, 1, 1, 7, 1, 52},
  };
  for (const auto& c : cases) {
    const TDateTime d = EncodeDate(c.year, c.month, c.day) + 0.5;
    EXPECT_EQ(IsoDayOfWeek(d), c.dayOfWeek) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(DayOfYearNumber(d), c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(IsoWeekNumber(d), c.week) << c.year << "-" << c.month << "-" << c.day;
  }
  // Week 1 starts on the Monday of the week that holds 4 January. 1 January 2020 is a Wednesday,
  // so that Monday falls in 2019.
  EXPECT_EQ(IsoFirstWeekStart(2021), EncodeDate(2021, 1, 4));
  EXPECT_EQ(IsoFirstWeekStart(2020), EncodeDate(2019, 12, 30));
  EXPECT_EQ(IsoDayOfWeek(-1.0), 5);  // 29 December 1899, a Friday
}

TEST(Calendar, CurrentYearIsPlausible) { EXPECT_GE(CurrentYear(), 2024); }

TEST(Calendar, SplittingMilliseconds) {
  const struct {
    int64_t m;
    int64_t years, days, hours, minutes, seconds, msecs;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {31536000000 + 86400000 + 3600000 + 60000 + 1000 + 1, 1, 1, 1, 1, 1, 1},
      {86399999, 0, 0, 23, 59, 59, 999},
      {-90061001, 0, -1, -1, -1, -1, -1},  // cut toward zero
      {INT64_MAX, 292471208, 247, 7, 12, 55, 807},
  };
  // A year is a flat 365 days here, and each function gives what the larger units leave over:
  // 31536000000 is 365 * 86400000, so one year and zero days.
  for (const auto& c : cases) {
    EXPECT_EQ(YearsFromMSecs(c.m), c.years) << c.m;
    EXPECT_EQ(DaysFromMSecs(c.m), c.days) << c.m;
    EXPECT_EQ(HoursFromMSecs(c.m), c.hours) << c.m;
    EXPECT_EQ(MinutesFromMSecs(c.m), c.minutes) << c.m;
    EXPECT_EQ(SecondsFromMSecs(c.m), c.seconds) << c.m;
    EXPECT_EQ(MSecsFromMSecs(c.m), c.msecs) << c.m;
  }
}

}  // namespace
}  // namespace kura
