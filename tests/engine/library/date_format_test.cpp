/*
 * Tests reading and writing dates and times by a format string. The format decides the order of
 * the parts, how a two-digit year is completed and whether an am/pm marker is understood. Bad
 * input has to raise a conversion error that quotes the entire text, and the last test feeds
 * formatted text back through the reader with the same formats.
 */
#include "engine/library/date_format.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/library/convert_error.h"
#include "engine/library/datetime_values.h"
#include "value_test_support.h"

namespace kura {
namespace {

using testing::ConvertMessage;
using testing::DateOf;
using testing::TimeOf;

TEST(DateFormat, ReadsDatesInTheFormatsOrder) {
  struct {
    const char* text;
    const char* format;
    TDateTime expected;
  } cases[] = {
      {"05/01/24", "dd/mm/yy", DateOf(2024, 1, 5)},
      {"5.1.2024", "d.m.yyyy", DateOf(2024, 1, 5)},
      {"2024/01/05", "yyyy/mm/dd", DateOf(2024, 1, 5)},
      {"01-05-2024", "MM-DD-YYYY", DateOf(2024, 1, 5)},
      {"05/01/75", "dd/mm/yy", DateOf(1975, 1, 5)},  // the window's first year
      {"05/01/74", "dd/mm/yy", DateOf(2074, 1, 5)},
      {"29/02/2000", "dd/mm/yyyy", DateOf(2000, 2, 29)},
  };
  // 2025 and 50 set the window for two-digit years: it starts at 2025 - 50 = 1975 and ends at
  // 2074, so 75 becomes 1975 and 74 becomes 2074.
  for (const auto& c : cases)
    EXPECT_EQ(StrToDateFmt(c.text, c.format, 2025, 50), c.expected) << c.text << " " << c.format;
}

TEST(DateFormat, InvalidDatesRaiseTheDateMessage) {
  struct {
    const char* text;
    const char* format;
  } cases[] = {
      {"05012024", "ddmmyyyy"},      // a format without a separator reads no date
      {"29/02/2023", "dd/mm/yyyy"},  // not a leap year
      {"05/01", "dd/mm"},            // no year part at all
      {"x/01/2024", "dd/mm/yyyy"},  {"", "dd/mm/yyyy"},
  };
  // The message carries the text exactly as given, so even the empty one appears, as a pair of
  // quotes.
  for (const auto& c : cases)
    EXPECT_EQ(ConvertMessage([&] { StrToDateFmt(c.text, c.format, 2025, 50); }),
              std::string("'") + c.text + "' is not a valid date");
}

TEST(TimeFormat, ReadsTimesInTheFormatsOrder) {
  struct {
    const char* text;
    const char* format;
    TDateTime expected;
  } cases[] = {
      {"07:15:30.250", "hh:mm:ss.zzz", TimeOf(7, 15, 30, 250)},
      {"07:15:30", "hh:mm:ss", TimeOf(7, 15, 30, 0)},
      // "n" is a minutes letter like "m".
      {"07:15", "hh:nn", TimeOf(7, 15, 0, 0)},
      {"07:15:30", "HH:NN:SS", TimeOf(7, 15, 30, 0)},
      {"1:30 pm", "h:mm am/pm", TimeOf(13, 30, 0, 0)},
      {"12:30 AM", "h:mm AM/PM", TimeOf(0, 30, 0, 0)},
      {"12:30 PM", "h:mm AM/PM", TimeOf(12, 30, 0, 0)},
      {"30.07", "nn.hh", TimeOf(7, 30, 0, 0)},
  };
  // With a marker, hour 12 is special: 12:30 AM is 0:30, while 12:30 PM stays 12:30 and 1:30 pm
  // becomes 13:30.
  for (const auto& c : cases)
    EXPECT_EQ(StrToTimeFmt(c.text, c.format), c.expected) << c.text << " " << c.format;
}

TEST(TimeFormat, InvalidTimesRaiseTheTimeMessage) {
  // 13:00 alone would fit a 24-hour clock, but together with pm it is refused. A lone 7 fails too,
  // as the minutes are missing.
  for (const char* text : {"25:00", "07:61", "7", "13:00 pm", "ab:cd"})
    EXPECT_EQ(ConvertMessage([&] { StrToTimeFmt(text, "hh:mm am/pm"); }),
              std::string("'") + text + "' is not a valid time");
}

TEST(DateTimeFormat, ReadsBothPartsOrFails) {
  EXPECT_EQ(StrToDateTimeFmt("2024/01/05 07:15", "yyyy/mm/dd", "hh:nn"),
            DateOf(2024, 1, 5) + TimeOf(7, 15, 0, 0));
  struct {
    const char* text;
    const char* dateFormat;
    const char* timeFormat;
  } cases[] = {
      {"2024/01/05", "yyyy/mm/dd", "hh:nn"},  {"2024/01/05 07:15", "", "hh:nn"},
      {"2024/01/05 07:15", "yyyy/mm/dd", ""}, {" 07:15", "yyyy/mm/dd", "hh:nn"},
      {"2024/01/05 ", "yyyy/mm/dd", "hh:nn"}, {"2024/02/30 07:15", "yyyy/mm/dd", "hh:nn"},
  };
  // Whichever half is at fault, the error names the whole text: 30 February gives the date and
  // time message here, not the one for dates. An empty format for either half is also a failure.
  for (const auto& c : cases)
    EXPECT_EQ(ConvertMessage([&] { StrToDateTimeFmt(c.text, c.dateFormat, c.timeFormat); }),
              std::string("'") + c.text + "' is not a valid date and time");
}

TEST(DateTimeFormat, FormattedTextsReadBackWithTheSameFormats) {
  // 60 milliseconds tell padding from scaling: zzz writes 060 and z writes 60, and the reader must
  // take .60 as 60 milliseconds, not as six tenths of a second.
  const TDateTime value = DateOf(2031, 11, 9) + TimeOf(15, 4, 5, 60);
  struct {
    const char* dateFormat;
    const char* timeFormat;
    const char* expected;
  } cases[] = {
      {"yyyy/mm/dd", "hh:nn:ss.zzz", "2031/11/09 15:04:05.060"},
      {"d.m.yy", "h:mm:ss.z am/pm", "9.11.31 3:04:05.60 pm"},
      {"mm-dd-yyyy", "HH:MM:SS.ZZZ AMPM", "11-09-2031 03:04:05.060 PM"},
  };
  for (const auto& c : cases) {
    // Formats the halves separately and joins them with one space, the layout the reader expects.
    // The letters mm give the month in the date format but the minutes after hh.
    const std::string text =
        FormatDateTimeFmt(c.dateFormat, value) + " " + FormatDateTimeFmt(c.timeFormat, value);
    EXPECT_EQ(text, c.expected);
    // Compared as timestamp values, because a day number with a fraction is a floating-point sum
    // and may differ in its last bits after the round trip.
    EXPECT_EQ(DateTimeToTimestampValue(StrToDateTimeFmt(text, c.dateFormat, c.timeFormat)),
              DateTimeToTimestampValue(value))
        << text;
  }
  // Text in double or single quotes is copied as it stands, so the d inside "day" is not replaced
  // by the day number.
  EXPECT_EQ(FormatDateTimeFmt("\"day\" d 'of' m", value), "day 9 of 11");
  // The day before 1 January of year 1 has no year that can be written, so formatting throws.
  EXPECT_THROW(FormatDateTimeFmt("yyyy", DateOf(1, 1, 1) - 1), EConvertError);
}

}  // namespace
}  // namespace kura
