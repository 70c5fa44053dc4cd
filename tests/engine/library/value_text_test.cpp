/*
 * Tests the conversions between TDateTime or boolean values and the engine's texts, in both
 * directions. Dates are compared with the standard calendar, times by a round trip through text,
 * and invalid texts by the exact message they raise. A TDateTime counts days from 30 December 1899
 * with the time of day as a fraction, and much of the file concerns what happens at the seams:
 * before the zero day, at midnight, and far outside the calendar.
 */
#include "engine/library/value_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/library/convert_error.h"
#include "engine/library/datetime_values.h"
#include "engine/library/engine_types.h"
#include "value_test_support.h"

namespace kura {
namespace {

namespace chr = std::chrono;

// The TDateTime of a date, computed independently with the standard calendar: days since
// 1970-01-01 plus the 25,569 days from 30 December 1899 to then.
using testing::ConvertMessage;
using testing::DateOf;
using testing::TimeOf;

// Checks one day both ways: the value must write the text that the standard calendar gives, and
// that text must read back as the same value. It returns void because the ASSERT macros need that.
void expectDateTextMatchesOracle(chr::sys_days day) {
  const chr::year_month_day ymd{day};
  // For 2024-01-05 this is 19727 + 25569 = 45296.
  const TDateTime value = static_cast<double>(day.time_since_epoch().count() + 25569);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  ASSERT_EQ(DateToEngineText(value), expected);
  // Whole days are exact in a double, so plain equality is enough.
  ASSERT_EQ(EngineTextToDate(expected), value) << expected;
}

TEST(DateText, AgreesWithCalendarOracleFrom1600To2400) {
  // Every 7th day, and in every year the days around the end of February and the year's turn.
  const chr::sys_days first{chr::year{1600} / 1 / 1}, last{chr::year{2400} / 12 / 31};
  for (chr::sys_days day = first; day <= last; day += chr::days{7})
    expectDateTextMatchesOracle(day);
  for (int y = 1600; y <= 2400; ++y) {
    const chr::sys_days march{chr::year{y} / 3 / 1};
    // March 1 and the two days before it: February 28 and 29 in a leap year, 27 and 28 otherwise.
    for (int back = -2; back <= 0; ++back) expectDateTextMatchesOracle(march + chr::days{back});
    expectDateTextMatchesOracle(chr::sys_days{chr::year{y} / 1 / 1} - chr::days{1});
  }
  // Texts of leap days exist exactly in the leap years.
  for (int y = 1600; y <= 2400; ++y) {
    // The century rule matters within this range: 1900 has no February 29, but 2000 has one.
    const bool leap = chr::year{y}.is_leap();
    const std::string text = std::to_string(y) + "-02-29";
    bool reads = true;
    try {
      EngineTextToDate(text);
    } catch (const EConvertError&) {
      reads = false;
    }
    ASSERT_EQ(reads, leap) << text;
  }
}

TEST(DateText, DayNumbersAndRange) {
  // The date value counts from 0001-01-01 as day 1, so the zero of TDateTime is day 693594.
  EXPECT_EQ(DateTimeToDateValue(0.0), 693594);
  EXPECT_EQ(DateTimeToDateValue(DateOf(1, 1, 1)), 1);
  EXPECT_EQ(DateToEngineText(DateOf(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(EngineTextToDate("9999-12-31"), DateOf(9999, 12, 31));
  EXPECT_EQ(EngineTextToDate("2024-2-29"), DateOf(2024, 2, 29));
  // The time of day is the part above the day, also before the zero day.
  EXPECT_EQ(DateToEngineText(-0.75), "1899-12-29");
  // -0.75 is day -1 plus 0.25, hence 06:00 on 29 December. Cutting towards zero would give the
  // wrong day.
  EXPECT_EQ(TimeToEngineText(true, -0.75), "06:00");
  // A time that rounds up to midnight moves the date.
  EXPECT_EQ(DateTimeToEngineText(true, 1.0 - 1e-10), "1899-12-31 00:00");
}

TEST(DateText, InvalidTextsRaiseTheDateMessage) {
  // Months and days may have one digit, but the year must lie between 1 and 9999, blanks inside
  // are refused, and nothing may follow the day.
  for (const char* text : {"2024-2-30", "2024-02", "20240105", "0-1-1", "10000-01-01", "2024-13-01",
                           "2024-01-05x", "2024- 1-05", "", "1900-02-29"}) {
    // ConvertMessage answers "no error" when nothing is raised, so a text accepted by mistake
    // fails here too.
    EXPECT_EQ(ConvertMessage([&] { EngineTextToDate(text); }),
              std::string("'") + text + "' is not a valid date");
  }
}

TEST(TimeText, Writes) {
  // Seconds are left out only when both they and the milliseconds are 0. Milliseconds are written
  // as a plain number without leading zeros, so 7 ms is ".7" and 50 ms is ".50".
  struct {
    bool twentyFourHour;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {true, TimeOf(12, 0, 0, 0), "12:00"},
      // Milliseconds keep their seconds even when those are 0.
      {true, TimeOf(12, 0, 0, 250), "12:00:00.250"},
      {true, TimeOf(8, 5, 3, 7), "08:05:03.7"},
      {true, TimeOf(8, 5, 3, 50), "08:05:03.50"},
      {true, TimeOf(23, 59, 59, 0), "23:59:59"},
      {false, TimeOf(0, 30, 0, 0), "12:30 AM"},
      {false, TimeOf(12, 30, 0, 0), "12:30 PM"},
      {false, TimeOf(23, 59, 59, 0), "11:59:59 PM"},
      {false, TimeOf(11, 0, 0, 1), "11:00:00.1 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeToEngineText(c.twentyFourHour, c.value), c.expected);
}

TEST(TimeText, Reads) {
  // Reading takes the same view of milliseconds, so ".7" is 7 ms. Blanks around the text and
  // either case of AM and PM are accepted, and 12:30 AM is half past midnight.
  struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"08:05:03.7", TimeOf(8, 5, 3, 7)},        {"12:00:00.250", TimeOf(12, 0, 0, 250)},
      {"12:30 AM", TimeOf(0, 30, 0, 0)},         {"1:30 pm", TimeOf(13, 30, 0, 0)},
      {"12:30 PM", TimeOf(12, 30, 0, 0)},        {" 7:05 ", TimeOf(7, 5, 0, 0)},
      {"23:59:59.999", TimeOf(23, 59, 59, 999)}, {"0:0", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineTextToTime(c.text), c.expected) << c.text;
}

TEST(TimeText, EveryMillisecondFormSurvivesItsText) {
  // The step is 28 s and 807 ms, so hours, minutes, seconds and milliseconds all vary along the
  // way.
  for (int ms = 0; ms < 86400000; ms += 28807) {  // about 3,000 times of day
    const TDateTime value = ms / 86400000.0;
    // Compared as whole milliseconds, because a fraction of a day is seldom exact in a double.
    EXPECT_EQ(DateTimeToTimeValue(EngineTextToTime(TimeToEngineText(true, value))), ms);
    EXPECT_EQ(DateTimeToTimeValue(EngineTextToTime(TimeToEngineText(false, value))), ms);
  }
}

TEST(TimeText, InvalidTextsRaiseTheTimeMessage) {
  // A time needs at least hours and minutes. With AM or PM the hour may not pass 12, and
  // milliseconds stop at 999.
  for (const char* text :
       {"24:00", "10", "10:60", "10:30:60", "10:30:00.1000", "13:00 PM", "-1:00", "a:b", ""}) {
    EXPECT_EQ(ConvertMessage([&] { EngineTextToTime(text); }),
              std::string("'") + text + "' is not a valid time");
  }
}

TEST(TimestampText, ReadsDateTimeOrEither) {
  EXPECT_EQ(EngineTextToDateTime("10:30"), TimeOf(10, 30, 0, 0));
  EXPECT_EQ(EngineTextToDateTime("2024-01-05"), DateOf(2024, 1, 5));
  EXPECT_EQ(EngineTextToDateTime("2024-01-05 10:30:15.5"),
            DateOf(2024, 1, 5) + TimeOf(10, 30, 15, 5));
  // The day is negative here, yet the time is still added to it: 06:00 is +0.25, not -0.25.
  EXPECT_EQ(EngineTextToDateTime("1850-03-01 06:00"), DateOf(1850, 3, 1) + 0.25);
  const TDateTime value = DateOf(1850, 3, 1) + TimeOf(18, 0, 0, 40);
  EXPECT_EQ(DateTimeToEngineText(true, value), "1850-03-01 18:00:00.40");
  // The 24-hour text was checked above; this takes the 12-hour form through text and back, and
  // compares the results as timestamp values.
  EXPECT_EQ(DateTimeToTimestampValue(EngineTextToDateTime(DateTimeToEngineText(false, value))),
            DateTimeToTimestampValue(value));
  // The message names a date and time and quotes the whole text, even when only one part is wrong.
  // "10" is refused because it is neither a date nor a time.
  for (const char* text : {"2024-01-05 25:00", "2024-02-30 10:00", "10", "x 10:00"}) {
    EXPECT_EQ(ConvertMessage([&] { EngineTextToDateTime(text); }),
              std::string("'") + text + "' is not a valid date and time");
  }
}

// A damaged or hostile record can hold any double: splitting it into day and time of day must
// neither overflow nor leave the day's range.
TEST(TimestampValue, ValuesFarOutsideTheCalendarSplitWithinADay) {
  // 9.3e18 is just above the largest int64_t, about 9.22e18, so converting it directly would be
  // undefined. 86399999.6 is less than half a millisecond from midnight, where rounding could
  // reach 86400000, one past the last valid time.
  for (const double value : {1e300, -1e300, 9.3e18, -9.3e18, -1.0, 86399999.6}) {
    int64_t day = 0;
    // Starts out of range, so a time that was never written fails the check below.
    int32_t ms = -1;
    SplitTimestampValue(value, day, ms);
    EXPECT_GE(ms, 0) << value;
    EXPECT_LT(ms, MSecsPerDay) << value;
    const int32_t time = DateTimeToTimeValue(value);
    EXPECT_GE(time, 0) << value;
    EXPECT_LT(time, MSecsPerDay) << value;
    // The value is divided into days first, since this function takes a TDateTime and not
    // milliseconds.
    EXPECT_TRUE(std::isfinite(DateTimeToTimestampValue(value / MSecsPerDay))) << value;
  }
  int64_t day = 0;
  int32_t ms = 0;
  // One millisecond before the zero point belongs to the previous day, at 86399999 ms. The split
  // rounds the day down, so the time of day is never negative.
  SplitTimestampValue(-1.0, day, ms);
  EXPECT_EQ(day, -1);
  EXPECT_EQ(ms, MSecsPerDay - 1);
}

TEST(BooleanText, WritesAndReads) {
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(BooleanToText(false), "False");
  EXPECT_TRUE(EngineTextToBoolean("true"));
  EXPECT_TRUE(EngineTextToBoolean("TrUe"));
  EXPECT_FALSE(EngineTextToBoolean("FALSE"));
  // Case is ignored but blanks are not: " true" fails, although a time text may have blanks around
  // it.
  for (const char* text : {"yes", "1", " true", ""}) {
    EXPECT_EQ(ConvertMessage([&] { EngineTextToBoolean(text); }),
              std::string("'") + text + "' is not a valid boolean");
  }
}

}  // namespace
}  // namespace kura
