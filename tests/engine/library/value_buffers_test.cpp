/*
 * Converts values inside fixed byte buffers between text and native form, always in place: the
 * text that goes in is overwritten by the number, and the other way round. Dates are stored as a
 * 32-bit day number, times as 32-bit milliseconds, and timestamps as a double of milliseconds. A
 * failed conversion returns false but still leaves a defined value, either a zero value or an
 * empty text.
 */
#include "engine/library/value_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/library/bcd.h"
#include "engine/library/little_endian.h"

namespace kura {
namespace {

// A value buffer filled with a zero-terminated text.
struct TBuffer {
  uint8_t bytes[64];
  // The 0xEE filling makes bytes that no conversion wrote differ from zeros. The terminator is
  // copied too, so a text may have at most 63 bytes.
  explicit TBuffer(const std::string& text) {
    std::memset(bytes, 0xEE, sizeof bytes);
    std::memcpy(bytes, text.c_str(), text.size() + 1);
  }
  std::string text() const { return reinterpret_cast<const char*>(bytes); }
};

TEST(ValueBuffers, EngineTextsBecomeNativeValues) {
  TBuffer date("2024-01-05");
  EXPECT_TRUE(EngineTextToDateTimeValue(date.bytes, sizeof date.bytes, edtDate));
  // Day 1 is 0001-01-01; 30 December 1899 is day 693594, and this date lies 45296 days later.
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(date.bytes)), 738890);

  TBuffer time("08:05:03.7");
  EXPECT_TRUE(EngineTextToDateTimeValue(time.bytes, sizeof time.bytes, edtTime));
  // The digits after the point are a count of milliseconds, not a decimal fraction: ".7" is 7 ms,
  // giving 29103007.
  EXPECT_EQ(DecodeFixed32(time.bytes), ((8 * 60 + 5) * 60 + 3) * 1000u + 7);

  TBuffer stamp("2024-01-05 00:00:01");
  EXPECT_TRUE(EngineTextToDateTimeValue(stamp.bytes, sizeof stamp.bytes, edtTimestamp));
  // The day number is turned into milliseconds and the time of day, one second, is added.
  EXPECT_EQ(DecodeDouble(stamp.bytes), 738890.0 * 86400000 + 1000);

  // A bad text leaves the zero date and time.
  TBuffer bad("2024-02-30");
  EXPECT_FALSE(EngineTextToDateTimeValue(bad.bytes, sizeof bad.bytes, edtDate));
  // This is the day number of 30 December 1899, where TDateTime is 0.
  EXPECT_EQ(DecodeFixed32(bad.bytes), 693594u);
  TBuffer badStamp("x");
  EXPECT_FALSE(EngineTextToDateTimeValue(badStamp.bytes, sizeof badStamp.bytes, edtTimestamp));
  EXPECT_EQ(DecodeDouble(badStamp.bytes), 693594.0 * 86400000);

  TBuffer other("2024-02-30");
  // A type that is not a date or time succeeds without touching the buffer, even though this text
  // would fail as a date.
  EXPECT_TRUE(EngineTextToDateTimeValue(other.bytes, sizeof other.bytes, edtInteger));
  EXPECT_EQ(other.text(), "2024-02-30");
}

TEST(ValueBuffers, FormatTextsBothWays) {
  TBuffer stamp("05/01/2024 1:30 pm");
  // The same buffer is converted there and back, so the text matches again only if the half of the
  // day survived as 13:30.
  EXPECT_TRUE(FormatTextToDateTimeValue(stamp.bytes, sizeof stamp.bytes, edtTimestamp, "dd/mm/yyyy",
                                        "h:nn am/pm"));
  EXPECT_TRUE(DateTimeValueToFormatText(stamp.bytes, sizeof stamp.bytes, edtTimestamp, "dd/mm/yyyy",
                                        "h:nn am/pm"));
  EXPECT_EQ(stamp.text(), "05/01/2024 1:30 pm");

  TBuffer time("07:15:30.250");
  EXPECT_TRUE(
      FormatTextToDateTimeValue(time.bytes, sizeof time.bytes, edtTime, "", "hh:nn:ss.zzz"));
  EXPECT_TRUE(
      DateTimeValueToFormatText(time.bytes, sizeof time.bytes, edtTime, "", "hh:nn:ss.zzz"));
  EXPECT_EQ(time.text(), "07:15:30.250");

  // A day number outside the calendar cannot be written: empty text.
  uint8_t date[16];
  EncodeFixed32(date, 0);
  // Day 0 is the day before the first one that can be written.
  EXPECT_FALSE(DateTimeValueToFormatText(date, sizeof date, edtDate, "yyyy/mm/dd", ""));
  EXPECT_EQ(date[0], 0);
  // Nor can a text longer than the buffer.
  EncodeFixed32(date, 738890);
  // The text needs 10 characters and a terminator. Nothing is cut to fit 8 bytes: the first byte,
  // 0x4A from the day number, becomes 0.
  EXPECT_FALSE(DateTimeValueToFormatText(date, 8, edtDate, "yyyy/mm/dd", ""));
  EXPECT_EQ(date[0], 0);
}

TEST(ValueBuffers, NumbersWithASeparator) {
  TBuffer number("12,5");
  // The 0 decimal places do not round a float; 12.5 stays as it is.
  EXPECT_TRUE(TextToNumberValue(number.bytes, sizeof number.bytes, edtFloat, 0, ','));
  EXPECT_EQ(DecodeDouble(number.bytes), 12.5);
  EXPECT_TRUE(NumberValueToText(number.bytes, sizeof number.bytes, edtFloat, ','));
  EXPECT_EQ(number.text(), "12,5");

  TBuffer money("-12,345");
  EXPECT_TRUE(TextToNumberValue(money.bytes, sizeof money.bytes, edtBcd, 2, ','));
  EXPECT_EQ(BcdPlaces(money.bytes), 2);
  // The currency value is scaled by 10000, so -12.34 reads as -123400.
  EXPECT_EQ(BcdToCurrency(money.bytes), -123400);  // -12.345 to 2 decimals, tie to even
  EXPECT_TRUE(NumberValueToText(money.bytes, sizeof money.bytes, edtBcd, ','));
  EXPECT_EQ(money.text(), "-12,34");

  TBuffer bad("12.5x");
  // One stray character rejects the whole text. The buffer then holds a BCD zero that still has
  // the 3 places asked for.
  EXPECT_FALSE(TextToNumberValue(bad.bytes, sizeof bad.bytes, edtBcd, 3, '.'));
  EXPECT_EQ(BcdPlaces(bad.bytes), 3);
  EXPECT_EQ(BcdToCurrency(bad.bytes), 0);

  // A malformed BCD gives empty text, never garbage.
  uint8_t malformed[40] = {3, 0, 0xAB};
  // The nibbles A and B are not decimal digits. The first byte was 3, so a 0 there shows that the
  // empty text was written.
  EXPECT_FALSE(NumberValueToText(malformed, sizeof malformed, edtBcd, '.'));
  EXPECT_EQ(malformed[0], 0);
}

}  // namespace
}  // namespace kura
