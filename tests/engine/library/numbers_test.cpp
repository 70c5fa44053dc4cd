/*
 * Checks decimal rounding and truncation, minimum and maximum helpers, and integer and float
 * formatting. Rounding is tested twice, on doubles and on currency held as an integer scaled by
 * 10000, and in both a half goes away from zero. The tables pair the rounded and truncated result
 * of one input, so the two functions can be compared row by row.
 */
#include "engine/library/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kura {
namespace {

TEST(Numbers, RoundAndTruncateFloat) {
  // Results follow the decimal digits of the value, not its binary form. The double for 1.005 lies
  // slightly below 1.005 yet rounds to 1.01, and 0.29 * 100 comes out below 29 in binary yet
  // truncation keeps 0.29.
  const struct {
    uint8_t decimals;
    double x;
    double rounded;
    double truncated;
  } cases[] = {
      {1, 0.25, 0.3, 0.2},
      {0, -2.5, -3, -2},
      {1, -2.56, -2.6, -2.5},
      {2, 1.999, 2.0, 1.99},
      {2, 1.005, 1.01, 1.0},
      {2, 0.29, 0.29, 0.29},
      {0, 0.5, 1, 0},
      {0, 0.4, 0, 0},
      {1, 9.96, 10.0, 9.9},
      {3, 123.0, 123.0, 123.0},
      {2, -0.004, 0, 0},
      {0, 1e300, 1e300, 1e300},
      {25, 0.123456789, 0.123456789, 0.123456789},  // decimals capped at 20
      {20, 1.5e-21, 0, 0},
      {2, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundFloat(c.decimals, c.x), c.rounded) << c.x << " to " << int(c.decimals);
    EXPECT_EQ(TruncateFloat(c.decimals, c.x), c.truncated) << c.x << " to " << int(c.decimals);
  }
  // NaN compares unequal to itself, so isnan is needed here.
  EXPECT_TRUE(std::isnan(RoundFloat(2, std::nan(""))));
  EXPECT_EQ(RoundFloat(2, INFINITY), INFINITY);
}

TEST(Numbers, RoundAndTruncateCurrencyOnTheScaledForm) {
  // The step is 10 to the power of 4 minus decimals: with 2 decimals it is 100, so 10050 lies
  // halfway between 10000 and 10100.
  const struct {
    uint8_t decimals;
    int64_t c;
    int64_t rounded;
    int64_t truncated;
  } cases[] = {
      {2, 10050, 10100, 10000},     // 1.005 → 1.01 / 1.00
      {0, -79000, -80000, -70000},  // −7.9 → −8 / −7
      {0, -25000, -30000, -20000},  // −2.5: the half goes away from zero
      {0, 25000, 30000, 20000},
      {1, 12500, 13000, 12000},
      {3, -12345, -12350, -12340},
      {4, 12345, 12345, 12345},
      {9, 12345, 12345, 12345},  // decimals above 4 act as 4
      {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundCurrency(c.decimals, c.c), c.rounded) << c.c << " to " << int(c.decimals);
    EXPECT_EQ(TruncateCurrency(c.decimals, c.c), c.truncated) << c.c;
  }
  // Truncation moves towards zero and so stays in range even at the minimum. Rounding away from
  // zero would leave int64 at both ends, hence the exceptions below.
  EXPECT_EQ(TruncateCurrency(0, INT64_MIN), INT64_MIN / 10000 * 10000);
  EXPECT_THROW(RoundCurrency(0, INT64_MAX), std::overflow_error);
  EXPECT_THROW(RoundCurrency(0, INT64_MIN), std::overflow_error);
}

TEST(Numbers, MinMaxUseTheLowBitsOfTheirType) {
  EXPECT_EQ(MaxWord(0x1FFFF & 0xFFFF, 2), 0xFFFF);
  // The cast turns 0x8000 into -32768 before the call, which makes 1 the larger value.
  EXPECT_EQ(MaxSmallInt(static_cast<int16_t>(0x8000), 1), 1);
  EXPECT_EQ(MinByte(static_cast<uint8_t>(0x101), 0), 0);
  // A NaN in first place loses to the number.
  EXPECT_EQ(MaxFloat(std::nan(""), 1.0), 1.0);
  EXPECT_EQ(MinFloat(2.0, 1.0), 1.0);
  EXPECT_EQ(MinCurrency(-5, 3), -5);
}

TEST(Numbers, IntegersAsText) {
  EXPECT_EQ(IntegerToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(LargeIntToStr(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(StringToInteger("-2147483648"), INT32_MIN);
  EXPECT_EQ(StringToInteger("+42"), 42);
  for (const char* bad : {"", "+", "-", "12x", " 12", "2147483648", "+-1", "1.0"}) {
    EXPECT_THROW(StringToInteger(bad), EConvertError) << '"' << bad << '"';
  }
  try {
    StringToInteger("abc");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(Numbers, FloatToTextUsesTheGeneralForm) {
  // Small values stay in plain form down to 0.0001 and take an exponent from 0.00001 on. Large
  // ones are cut to 15 significant digits.
  const struct {
    double x;
    const char* text;
  } cases[] = {{0.1, "0.1"},
               {-2.5, "-2.5"},
               {100, "100"},
               {1e20, "1E20"},
               {1.5e-7, "1.5E-7"},
               {0.0001, "0.0001"},
               {0.00001, "1E-5"},
               {123456789012345678.0, "1.23456789012346E17"},
               {0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.x), c.text);
}

}  // namespace
}  // namespace kura
