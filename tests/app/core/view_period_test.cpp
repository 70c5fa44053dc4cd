/*
 * Checks the calendar arithmetic for periods, with dates held as yyyymmdd integers. ComputePeriod
 * turns a date into the start and end of a day, week, month or year (kinds 1 to 4), StepPeriod
 * moves such a period back or forward, and PeriodCaption writes it out. Tables of fixed cases pin
 * the edges, such as year ends and leap days, and loops over many dates check properties that must
 * hold between the functions.
 */
#include "app/core/view_period.h"

#include <gtest/gtest.h>

#include "app/core/app_errors.h"
#include "app/core/date_helpers.h"
#include "app/core/key_codes.h"

namespace kiwa {
namespace {

// Weekdays run from 1 for Sunday to 7 for Saturday. 9 February 2025 is a Sunday, so base 1 gives
// the date itself and base 2 goes back to Monday the 3rd.
TEST(ViewPeriod, WeekStartOnOrBeforeEveryWeekdayOverYearEndAndLeapDay) {
  struct Case {
    int32_t date;
    int weekday;
    int32_t expected;
  } cases[] = {
      {20250209, 2, 20250203},  // Monday base for a Sunday: six days earlier
      {20250209, 1, 20250209},  // the date itself
      {20250101, 1, 20241229},  // across the year end
      {20250101, 4, 20250101}, {20250101, 5, 20241226},
      {20240301, 7, 20240224},  // across the leap day
      {20240301, 5, 20240229},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WeekStartOnOrBefore(c.date, c.weekday), c.expected) << c.date << " " << c.weekday;
  }
  // Every weekday of every date over a year end and a leap day: the latest such day on or before.
  for (int32_t date = 20231225; date != 20240310; date = AddDaysInt(date, 1)) {
    for (int weekday = 1; weekday <= 7; ++weekday) {
      int32_t start = WeekStartOnOrBefore(date, weekday);
      EXPECT_EQ(WeekdayNumber(start), weekday) << date;
      // A distance of 0 to 6 days together with the right weekday leaves just one possible start,
      // so the loop needs no table of expected dates.
      int32_t days = DaysBetweenInt(start, date);
      EXPECT_TRUE(days >= 0 && days < 7) << date << " " << weekday << " " << start;
    }
  }
  // 2023 has no 29 February; an impossible date throws instead of being moved to a near one.
  EXPECT_THROW(WeekStartOnOrBefore(20230229, 1), EConvertError);
}

TEST(ViewPeriod, ComputePeriodOfEveryKind) {
  struct Case {
    int kind;
    int32_t date;
    int baseWeekday;
    int baseMonth;
    int32_t start;
    int32_t end;
  } cases[] = {
      {1, 20241231, 1, 1, 20241231, 20241231},
      {2, 20250209, 2, 1, 20250203, 20250209},  // Monday base, a Sunday
      {2, 20250101, 1, 1, 20241229, 20250104},
      {2, 20240301, 5, 1, 20240229, 20240306},
      {3, 20240215, 1, 1, 20240201, 20240229},
      {3, 20230228, 1, 1, 20230201, 20230228},
      {3, 20241231, 1, 1, 20241201, 20241231},
      {4, 20250210, 1, 4, 20240401, 20250331},  // before the base month: the year before
      {4, 20250510, 1, 4, 20250401, 20260331},
      {4, 20250401, 1, 4, 20250401, 20260331},
      {4, 20250331, 1, 4, 20240401, 20250331},
      {4, 20241231, 1, 1, 20240101, 20241231},
      {4, 20241130, 1, 12, 20231201, 20241130},
      {4, 20241201, 1, 12, 20241201, 20251130},
      {4, 20240229, 1, 3, 20230301, 20240229},
      {0, 20240229, 1, 1, 0, 0},  // a free period
      {5, 20240229, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The outputs begin at -1 so that the zeros expected for kinds 0 and 5 prove that
    // ComputePeriod wrote them.
    int32_t start = -1, end = -1;
    ComputePeriod(c.kind, c.date, c.baseWeekday, c.baseMonth, start, end);
    EXPECT_EQ(start, c.start) << c.kind << " " << c.date;
    EXPECT_EQ(end, c.end) << c.kind << " " << c.date;
  }
  // Every base month: the 12 months from the latest 1st of that month hold the date.
  for (int32_t date : {20240101, 20240229, 20241231}) {
    for (int month = 1; month <= 12; ++month) {
      int32_t start = 0, end = 0;
      ComputePeriod(4, date, 1, month, start, end);
      EXPECT_EQ(MonthOfInt(start), month);
      EXPECT_EQ(start % 100, 1);
      EXPECT_TRUE(start <= date && date <= end) << date << " " << month;
      // The day after the end must equal the start one year on. This catches a year that is a day
      // short or long, whether or not it holds a leap day.
      EXPECT_EQ(AddDaysInt(end, 1), AddYearsInt(start, 1)) << date << " " << month;
    }
  }
  int32_t start = 0, end = 0;
  // Each of the four kinds checks the date, even kind 1, which would otherwise just copy it.
  for (int kind = 1; kind <= 4; ++kind) {
    EXPECT_THROW(ComputePeriod(kind, 20230229, 1, 1, start, end), EConvertError) << kind;
  }
}

// The long step depends on the kind: 7 days for a day, 28 days for a week (5 January 2025 back to
// 8 December 2024), 12 months for a month. For a year it equals the short step.
TEST(ViewPeriod, StepPeriodBackAndForward) {
  constexpr int up = kKeyPageUp, down = kKeyPageDown;
  struct Case {
    int key;
    bool longStep;
    int kind;
    int32_t start;
    int32_t newStart;
    int32_t newEnd;
  } cases[] = {
      {down, false, 1, 20241231, 20250101, 20250101},
      {up, false, 1, 20250101, 20241231, 20241231},
      {down, true, 1, 20240226, 20240304, 20240304},  // over the leap day
      {0, true, 1, 20250305, 20250226, 20250226},     // any other key steps back
      {down, false, 2, 20241229, 20250105, 20250111},
      {up, true, 2, 20250105, 20241208, 20241214},
      {down, true, 2, 20240205, 20240304, 20240310},
      {down, false, 3, 20241201, 20250101, 20250131},
      {up, false, 3, 20240301, 20240201, 20240229},
      {down, true, 3, 20240201, 20250201, 20250228},
      {up, true, 3, 20250101, 20240101, 20240131},
      {down, false, 3, 20240131, 20240229, 20240328},  // a 31st into a shorter month
      {down, false, 4, 20240401, 20250401, 20260331},
      {up, false, 4, 20240229, 20230228, 20240227},
      {down, true, 4, 20240101, 20250101, 20251231},  // the long step is one year too
      {down, false, 0, 20240101, 0, 0},
      {up, true, 9, 20240101, 0, 0},
  };
  for (const Case& c : cases) {
    // Only the start is read; the end goes in as -1 and is worked out from the new start. From 31
    // January 2024 a month forward gives 29 February, and the end is one month later less a day,
    // 28 March. Kinds without a fixed length set both to 0.
    int32_t start = c.start, end = -1;
    StepPeriod(c.key, c.longStep, c.kind, start, end);
    EXPECT_EQ(start, c.newStart) << c.kind << " " << c.start << " " << c.key << " " << c.longStep;
    EXPECT_EQ(end, c.newEnd) << c.kind << " " << c.start << " " << c.key << " " << c.longStep;
  }
  int32_t start = 20230229, end = 0;
  EXPECT_THROW(StepPeriod(down, false, 1, start, end), EConvertError);
}

// Months and days below 10 are padded with a space to keep two places. A free period is written as
// it stands, even when its start lies after its end, as in the last case.
TEST(ViewPeriod, CaptionsAndWeekOfMonth) {
  struct Case {
    int kind;
    int32_t start;
    int32_t end;
    const char* expected;
  } cases[] = {
      {1, 20250210, 20250210, "2025年 2月10日 月曜  "},
      {2, 20250203, 20250209, "1週目 2025年 2月 3日 月曜 ～ 2025年 2月 9日 日曜 "},
      {2, 20241229, 20250104, "5週目 2024年12月29日 日曜 ～ 2025年 1月 4日 土曜 "},
      {3, 20240201, 20240229, "2024年 2月度 "},
      {4, 20240401, 20250331, "2024年 4月 1日 月曜 ～ 2025年 3月31日 月曜 "},
      {0, 20250101, 20240301, "2025年 1月 1日 水曜 ～ 2024年 3月 1日 金曜 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodCaption(c.kind, c.start, c.end), c.expected) << c.kind << " " << c.start;
  }
  EXPECT_THROW(PeriodCaption(1, 20230229, 20230229), EConvertError);
  // The start is valid here, so the throw shows that the end of a week is checked too.
  EXPECT_THROW(PeriodCaption(2, 20230301, 20230229), EConvertError);

  // Weeks of the month are blocks of seven days counted from the 1st, not calendar weeks: the 7th
  // is still in week 1, the 8th opens week 2 and the 29th opens week 5.
  for (auto [date, expected] : {std::pair{20240101, "1週目 "},
                                {20240107, "1週目 "},
                                {20240108, "2週目 "},
                                {20240228, "4週目 "},
                                {20240229, "5週目 "},
                                {20241231, "5週目 "}}) {
    EXPECT_EQ(WeekOfMonthText(date), expected) << date;
  }
}

// Over two year ends and a leap day, for every kind and base: a step forward starts the day after
// the period ends, and a step back returns to the period before.
TEST(ViewPeriod, StepsJoinPeriodsWithoutGapsAndReturn) {
  for (int32_t date = 20231201; date <= 20250131; date = AddDaysInt(date, 1)) {
    for (int kind = 1; kind <= 4; ++kind) {
      // One value serves as both base arguments: 1 to 7 when kind 2 needs a weekday, otherwise 1
      // to 12 for a month. It changes with the date, so the loop goes through the bases as well.
      const int base = kind == 2 ? date % 7 + 1 : date % 12 + 1;
      int32_t start = 0, end = 0;
      ComputePeriod(kind, date, base, base, start, end);
      int32_t nextStart = start, nextEnd = end;
      StepPeriod(kKeyPageDown, false, kind, nextStart, nextEnd);
      EXPECT_EQ(nextStart, AddDaysInt(end, 1)) << kind << " " << date;
      // The step back starts from the stepped period, not from the saved one. Computed months and
      // years begin on a 1st, so the shortening of a 31st seen above cannot spoil the return.
      int32_t backStart = nextStart, backEnd = nextEnd;
      StepPeriod(kKeyPageUp, false, kind, backStart, backEnd);
      EXPECT_EQ(backStart, start) << kind << " " << date;
      EXPECT_EQ(backEnd, end) << kind << " " << date;
    }
  }
}

}  // namespace
}  // namespace kiwa
