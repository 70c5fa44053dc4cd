/*
 * Checks the conversions between numbers and text: integers, floats, fixed-point currency and a
 * packed decimal form, along with the predicates that tell whether a text is valid for a type.
 * Writers are paired with readers, so a change to one side shows up as a failed round trip. The
 * Try readers and the predicates answer with a bool, while the float and currency readers throw
 * EConvertError with the offending text in the message.
 */
#include "engine/library/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/library/convert_error.h"
#include "engine/library/value_checks.h"

namespace kura {
namespace {

TEST(IntegerText, ReadsSignedDecimalsWithinTheType) {
  int32_t i32 = 0;
  int64_t i64 = 0;
  EXPECT_TRUE(TryReadInt32Text("-2147483648", i32));
  EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(TryReadInt32Text("+42", i32));
  EXPECT_EQ(i32, 42);
  EXPECT_TRUE(TryReadInt64Text("-9223372036854775808", i64));
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
  // The first text is one above the int32 maximum. The rest show that an empty text, a lone sign,
  // surrounding spaces, hex prefixes, fractions and exponents are refused.
  for (const char* text : {"2147483648", "", "-", "1 ", " 1", "0x10", "$10", "1.0", "1e3"})
    EXPECT_FALSE(TryReadInt32Text(text, i32)) << text;
  EXPECT_FALSE(TryReadInt64Text("9223372036854775808", i64));
}

TEST(ValueChecks, RangesAndReaders) {
  // Range limits are tested on both sides, such as 65535 and 65536. The engine forms take dashes
  // in dates where the plain forms take slashes, and a date with time needs both parts.
  struct {
    bool (*check)(std::string_view);
    const char* text;
    bool expected;
  } cases[] = {
      {IsWordText, "65535", true},
      {IsWordText, "65536", false},
      {IsWordText, "-1", false},
      {IsSmallIntText, "-32768", true},
      {IsSmallIntText, "32768", false},
      {IsIntegerText, "-2147483648", true},
      {IsIntegerText, "2147483648", false},
      {IsLargeIntText, "2147483648", true},
      {IsLargeIntText, "1.5", false},
      {IsBooleanText, "false", true},
      {IsBooleanText, "no", false},
      {IsFloatText, "1.5E-3", true},
      {IsFloatText, "1,5", false},
      {IsCurrencyText, "12.34565", true},
      {IsCurrencyText, "1e20", false},
      {IsEngineDateText, "2024-01-05", true},
      {IsEngineDateText, "2024/01/05", false},
      {IsEngineTimeText, "10:30 PM", true},
      {IsEngineTimeText, "10.30", false},
      {IsEngineTimestampText, "2024-01-05 10:30", true},
      {IsEngineTimestampText, "2024-01-05T10:30", false},
      {IsDateText, "2024/01/05", true},
      {IsDateText, "2024-01-05", false},
      {IsTimeText, "10:30:00", true},
      {IsDateTimeText, "2024/01/05 10:30:00", true},
      {IsDateTimeText, "2024/01/05", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
}

TEST(FloatText, WritesShortestFormsAndReadsThemBack) {
  // Text carries at most 15 significant digits: 123456789012345 still fits in plain form, while
  // 1E15 needs a sixteenth digit and switches to an exponent.
  struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},       {-2.5, "-2.5"}, {1.0 / 3, "0.333333333333333"},         {1e15, "1E15"},
      {1.5e20, "1.5E20"}, {1e-7, "1E-7"}, {123456789012345.0, "123456789012345"}, {0.0, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToEngineText(c.value), c.text);
    // The expected value comes from the text, not from c.value, because 1/3 cut to 15 digits does
    // not read back as the same double.
    EXPECT_EQ(EngineTextToFloat(c.text), std::stod(c.text));
  }
  EXPECT_EQ(EngineTextToFloat(" 2.5e+3 "), 2500.0);
  // A value too small for a double reads as 0, whereas one too large, 1e400 below, is an error.
  EXPECT_EQ(EngineTextToFloat("1e-400"), 0.0);
  EXPECT_EQ(FloatToStrSep(',', 2.5), "2,5");
  EXPECT_EQ(StrToFloatSep("2,5", ','), 2.5);
  for (const char* text : {"", "1.2.3", "inf", "nan", "1e", "1e400", "--1", "1,5"}) {
    try {
      EngineTextToFloat(text);
      // Reached only when the call above did not throw.
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("'") + text + "' is not a valid floating point value");
    }
  }
}

TEST(CurrencyText, WritesAtMostFourDecimalsAndReadsExactly) {
  // A currency value is an integer count of ten-thousandths, so 125000 stands for 12.5. The two
  // limits are the ends of int64.
  struct {
    TCurrency value;
    const char* text;
  } cases[] = {
      {125000, "12.5"},
      {-1, "-0.0001"},
      {30000, "3"},
      {0, "0"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrencyToEngineText(c.value), c.text);
    EXPECT_EQ(EngineTextToCurrency(c.text), c.value) << c.text;
  }
  // Digits past the fourth decimal are rounded, and an exact half goes to the even neighbour:
  // 12.34565 is 123456.5 units and gives 123456, 12.34575 is 123457.5 and gives 123458. Anything
  // beyond the half, as in 12.345650001, rounds up.
  struct {
    const char* text;
    TCurrency expected;
  } reads[] = {
      {"12.34565", 123456}, {"12.34575", 123458}, {"12.345650001", 123457},
      {"-0.00005", 0},      {"-0.00006", -1},     {"1.5e2", 1500000},
      {"0.1", 1000},  // exact, where a double would not be
  };
  for (const auto& r : reads) EXPECT_EQ(EngineTextToCurrency(r.text), r.expected) << r.text;
  EXPECT_EQ(CurrToStrSep(',', 125000), "12,5");
  EXPECT_EQ(StrToCurrSep("12,5", ','), 125000);
  try {
    // This is one unit above the largest currency value, the same digits that are valid with a
    // minus sign.
    EngineTextToCurrency("922337203685477.5808");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'922337203685477.5808' is not a valid currency value");
  }
}

TEST(CurrencyText, RandomCurrenciesSurviveTheirText) {
  std::mt19937_64 random(42);
  for (int i = 0; i < 2000; ++i) {
    // The random shift of 0 to 62 bits spreads the values from the full int64 range down to a few
    // units, and the fixed seed makes a failure repeatable.
    const auto value = static_cast<TCurrency>(random()) >> (random() % 63);
    ASSERT_EQ(EngineTextToCurrency(CurrencyToEngineText(value)), value);
  }
}

TEST(PackedDecimal, LastDigitCountsTheDecimals) {
  // The last decimal digit tells how many decimals the remaining digits have: 1252 is 125 with 2
  // decimals, 1.25, stored as 12500. The sign belongs to the whole number, so -1252 is -1.25.
  struct {
    int64_t packed;
    TCurrency expected;
  } cases[] = {
      {1252, 12500},  {-1252, -12500}, {30, 30000}, {7, 0}, {0, 0}, {123, 120},  // "0.012"
      {1234567, 123},  // 7 decimals of 123456: 0.0123456 -> 0.0123
  };
  for (const auto& c : cases) EXPECT_EQ(Int64ToCurrency(c.packed), c.expected) << c.packed;
}

}  // namespace
}  // namespace kura
