/*
 * Covers dates held as whole numbers of the form yyyymmdd, with 0 for no date, and times held as
 * hours times 100 plus minutes. Number conversions raise an error for an 8-digit number that names
 * no day, while the readers of typed text answer 0 for it. Three such readers are tested with
 * overlapping inputs, because they differ in the separators, short forms and years they accept.
 */
#include "app/core/date_helpers.h"

#include <gtest/gtest.h>

#include <ctime>

#include "app/core/app_errors.h"

namespace kiwa {
namespace {

// Texts without a year are read as dates of the current year, so the expected values must be built
// from it. tm_year counts from 1900.
int32_t ThisYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// A date value counts days from 30 December 1899, so 1 January 1900 is 2. A number without exactly
// 8 digits gives 0, but 8 digits that name no day raise an error.
TEST(DateInts, IntToDateAndBack) {
  EXPECT_EQ(IntToDate(0), 0);
  EXPECT_EQ(IntToDate(1234567), 0);    // 7 digits
  EXPECT_EQ(IntToDate(123456789), 0);  // 9 digits
  EXPECT_EQ(IntToDate(18991230), 0);   // the date value's epoch
  EXPECT_EQ(IntToDate(19000101), 2);
  EXPECT_EQ(DateToInt(IntToDate(20240229)), 20240229);
  for (int64_t bad : {20230229LL, 20241301LL, 20240000LL, 20240132LL}) {
    EXPECT_THROW(IntToDate(bad), EConvertError) << bad;
  }
}

// The year within an era is the year minus the era's first year plus 1: 2024 - 2019 + 1 = 6. Eras
// change on a day, not at New Year, so 7 and 8 January 1989 fall in different ones. The long forms
// pad month and day with a space, the gen/ form with a zero.
TEST(DateInts, FormatDateIntNamedFormats) {
  struct Case {
    int64_t date;
    const char* format;
    const char* expected;
  } cases[] = {
      {20240305, "年月日", "2024年 3月 5日"},
      {20241231, "年月日", "2024年12月31日"},
      {20240305, "年月", "2024年 3月"},
      {20241399, "年月", "2024年13月"},  // not checked
      {20240305, "月日", " 3月 5日"},
      {20240305, "/", "2024/3/5"},
      {20241105, "/", "2024/11/5"},
      {20240305, "元号日付", "令和 6年 3月 5日"},
      {19930305, "元号日付", "平成 5年 3月 5日"},
      {19890107, "元号日付", "昭和64年 1月 7日"},
      {19890108, "元号日付", "平成 1年 1月 8日"},
      {19120730, "元号日付", "大正 1年 7月30日"},
      {19120729, "元号日付", "明治45年 7月29日"},
      {19930305, "gen/", "H05/03/05"},
      {19261225, "gen/", "S01/12/25"},
      {19261224, "gen/", "T15/12/24"},
      {18900101, "gen/", "M23/01/01"},
      {20190501, "gen/", "01/05/01"},  // 令和 has no letter
      {20190430, "gen/", "H31/04/30"},
      {20240305, "unknown", ""},
      {0, "年月日", ""},
      {0, "年月", ""},
      {0, "gen/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateInt(c.date, c.format), c.expected) << c.date << " " << c.format;
  }
  // These formats need a real day, unlike the year and month form above, which takes month 13.
  EXPECT_THROW(FormatDateInt(20240230, "年月日"), EConvertError);
  EXPECT_THROW(FormatDateInt(20240230, "gen/"), EConvertError);
}

TEST(DateInts, PartsAndWeekdays) {
  EXPECT_EQ(YearOfInt(20240305), 2024);
  EXPECT_EQ(MonthOfInt(20240305), 3);
  EXPECT_EQ(YearOfInt(240305), 0);
  EXPECT_EQ(MonthOfInt(0), 0);
  EXPECT_EQ(WeekdayName(20240305), "火");
  EXPECT_EQ(WeekdayName(20240303), "日");
  EXPECT_EQ(WeekdayName(20240309), "土");
  // For 30 February the name is empty, while the number below raises an error.
  EXPECT_EQ(WeekdayName(20240230), "");
  EXPECT_EQ(WeekdayName(240305), "");
  EXPECT_EQ(WeekdayNumber(20240303), 1);  // Sunday
  EXPECT_EQ(WeekdayNumber(20240305), 3);
  EXPECT_EQ(WeekdayNumber(20240309), 7);  // Saturday
  EXPECT_THROW(WeekdayNumber(20240230), EConvertError);
}

TEST(DateInts, Arithmetic) {
  EXPECT_EQ(DaysBetweenInt(20240228, 20240301), 2);
  EXPECT_EQ(DaysBetweenInt(20230301, 20230228), -1);
  EXPECT_EQ(LastDayOfMonth(IntToDate(20240210)), 29);
  // 2100 is divisible by 100 but not by 400, so it is no leap year; 2000 is one.
  EXPECT_EQ(LastDayOfMonth(IntToDate(21000210)), 28);
  EXPECT_EQ(LastDayOfMonth(IntToDate(20000210)), 29);
  EXPECT_EQ(LastDayOfMonth(IntToDate(20241105)), 30);
  EXPECT_EQ(AddDaysInt(20241231, 1), 20250101);
  EXPECT_EQ(AddDaysInt(20240301, -1), 20240229);
  // A day the target month lacks becomes that month's last day: 31 January plus one month is 29
  // February.
  EXPECT_EQ(AddMonthsInt(20240131, 1), 20240229);
  EXPECT_EQ(AddMonthsInt(20240131, -2), 20231130);
  EXPECT_EQ(AddMonthsInt(20241115, 2), 20250115);
  EXPECT_EQ(AddYearsInt(20240229, 1), 20250228);
  EXPECT_EQ(AddYearsInt(20240229, 4), 20280229);
  // The last day of a period of so many months from the given date. Usually that is the day before
  // the same day later: 15 January plus 3 months is 15 April, so 14 April. If the day had to be
  // shortened, as 31 January to 29 February, no further day is taken off.
  EXPECT_EQ(MonthEndInt(20240131, 1), 20240229);
  EXPECT_EQ(MonthEndInt(20240101, 1), 20240131);
  EXPECT_EQ(MonthEndInt(20240115, 3), 20240414);
  // Years follow the same rule: 1 April gives 31 March, but 29 February is shortened to the 28th
  // and stays there.
  EXPECT_EQ(YearEndInt(20240401, 1), 20250331);
  EXPECT_EQ(YearEndInt(20240229, 1), 20250228);
  EXPECT_EQ(MonthEndInt(20240130, 1), 20240229);
  EXPECT_EQ(MonthEndInt(20240301, 1), 20240331);
}

// Two groups are read as month and day of this year, so 3/5 works and 2024/3 fails. Hyphens are
// not accepted here.
TEST(DateTexts, DateTextToInt) {
  const int32_t year = ThisYear();
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},
      {"2024/3/5", 20240305},
      {"2024/03/05", 20240305},
      {"2024年3月5日", 20240305},
      {"2024年 3月 5日", 20240305},
      {"2024/2/30", 0},
      {"2024/3", 0},  // read as month 2024: no date
      {"3/5", year * 10000 + 305},
      {"2024-3-5", 0},
      {"abc", 0},
      {"2024/3/5/1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTextToInt(c.text), c.expected) << c.text;
}

TEST(DateTexts, TextToDateIntFree) {
  const int32_t year = ThisYear();
  // Whether 229 is a day depends on the year in which the test runs.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},
      {"305", year * 10000 + 305},
      {"1231", year * 10000 + 1231},
      {"0101", year * 10000 + 101},
      {"100", 0},
      {"1232", 0},
      {"230", 0},   // 30 February names no day
      {"1199", 0},  // 99 November neither
      {"1300", 0},
      {"229", leap ? year * 10000 + 229 : 0},
      {"20240305", 20240305},
      {"20240230", 0},
      {"2024030", 0},
      {"2024/2/29", 20240229},
      {"2023/2/29", 0},
      {"2024-03-05", 20240305},
      {"2024年3月5日", 20240305},
      {"平成5年3月5日", 19930305},
      {"平成元年1月8日", 19890108},
      {"昭和64年1月7日", 19890107},
      {"明治45年7月29日", 19120729},
      {"平成5年2月30日", 0},
      {"令和6年3月5日", 20240305},
      {"令和元年5月1日", 20190501},
      {"令和6年2月30日", 0},
      {"3/5", 0},
      {"2024/13/1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToDateIntFree(c.text), c.expected) << c.text;
}

// Takes year, month and day from separated groups or from eight digits in a row, and stops once it
// has the day.
TEST(DateTexts, ParseDateGroups) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"2024/3/5", 20240305},
      {"2024.3.5", 20240305},
      {"2024年3月5日", 20240305},
      {"2024年 3月 5日", 20240305},
      {"20240305", 20240305},
      {"2024/3/5日曜", 20240305},  // the walk stops after the day
      {"1800/1/1", 0},             // the year must be after 1800
      {"1801/1/1", 18010101},
      {"2024//5", 0},  // an empty group is no number
      {"/2024/3/5", 0},
      {"20245/3/5", 0},  // more than 4 characters in a group
      {"2024/2/29", 20240229},
      {"2100/2/29", 0},
      {"2024/3", 0},
      {"", 0},
      {"2024/3/", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDateGroups(c.text), c.expected) << c.text;
}

// Minutes below 10 are padded with a space, hours are not: 905 becomes 9時 5分. Minute 60 and hour
// 24 give an empty text.
TEST(Times, TimeIntToText) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {{"", ""},         {"905", "9時 5分"},   {"930", "9時30分"},
               {"0", "0時 0分"}, {"2359", "23時59分"}, {"1260", ""},
               {"2400", ""},     {"12345", ""},        {"0930", "9時30分"}};
  for (const Case& c : cases) EXPECT_EQ(TimeIntToText(c.text), c.expected) << c.text;
}

// An empty text is valid, since a time may be left out. Hours without minutes are not, in either
// notation.
TEST(Times, ValidityOfTimeTexts) {
  for (const char* good :
       {"0930", "930", "", "0", "2359", "9:30", "0:0", "23:59", "9時30分", "9時 5分"}) {
    EXPECT_TRUE(IsTimeTextValid(good)) << good;
  }
  for (const char* bad :
       {"2400", "0960", "9:60", "24:00", "30分", "9時", "12345", "abc", "9時60分"}) {
    EXPECT_FALSE(IsTimeTextValid(bad)) << bad;
  }
  EXPECT_TRUE(IsHhnnValid("2359"));
  EXPECT_TRUE(IsHhnnValid("12345"));  // cut to its last four digits: 23:45
  EXPECT_FALSE(IsHhnnValid("2400"));
  EXPECT_FALSE(IsHhnnValid("960"));
  EXPECT_TRUE(IsHhnnValid(""));
}

// Reads without checking the range, so 75 stays 75 although it is no time. With a separator the
// result is hours times 100 plus minutes: 9:5 gives 905.
TEST(Times, TimeTextToInt) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"", 0},       {"930", 930}, {"75", 75},       {"9:5", 905},
               {"9:30", 930}, {"9:", 900},  {"9時30分", 930}, {"9時 5分", 905},
               {"9時", 900},  {"abc", 0},   {"12345", 0}};
  for (const Case& c : cases) EXPECT_EQ(TimeTextToInt(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kiwa
