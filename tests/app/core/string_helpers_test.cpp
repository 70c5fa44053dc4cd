/*
 * Pins down small text helpers: flags to text, quoting, cutting, padding, counting, and conversion
 * of text and variants to numbers and flags. The tests call the helpers on literals and share no
 * state, so they can run in any order. Some conversions are lenient and drop or replace what they
 * cannot use, while others are strict and throw EConvertError; the cases fix where that border
 * lies.
 */
#include "app/core/string_helpers.h"

#include <gtest/gtest.h>

#include "app/core/app_errors.h"

namespace kiwa {
namespace {

TEST(StringHelpers, FlagsAsText) {
  EXPECT_EQ(BoolToDigit(true), "1");
  EXPECT_EQ(BoolToDigit(false), "0");
  EXPECT_EQ(BoolToWord(true), "true");
  EXPECT_EQ(BoolToWord(false), "false");
  EXPECT_EQ(CheckMarkText(true), " ﾁｪｯｸ ");
  EXPECT_EQ(CheckMarkText(false), " ﾁｪｯｸ　ﾅｼ ");
}

// One quote is added at each end and each inner one is doubled, so a lone quote becomes four.
// Backslashes and double quotes pass unchanged.
TEST(StringHelpers, QuotedTextDoublesEveryQuote) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "''"},    {"PC1", "'PC1'"},      {"O'Neil", "'O''Neil'"},
      {"'", "''''"}, {"''a'", "'''''a'''"}, {"鈴木'の\\PC\"", "'鈴木''の\\PC\"'"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedText(c.text), c.quoted) << c.text;
}

TEST(StringHelpers, RightCharsRepeatAndPad) {
  EXPECT_EQ(RightChars("abcdef", 2), "ef");
  EXPECT_EQ(RightChars("ab", 5), "ab");
  EXPECT_EQ(RightChars("ab", 0), "");
  EXPECT_EQ(RightChars("a年", 2), "");  // a cut inside a character moves past it
  EXPECT_EQ(RightChars("a年", 3), "年");
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText("ab", 0), "");
  EXPECT_EQ(RepeatText("ab", -2), "");
  EXPECT_EQ(PadNumber(5, " ", 2), " 5");
  EXPECT_EQ(PadNumber(930, "0", 4), "0930");
  // The width is exact, not a minimum: 12345 at width 4 loses its leading digit.
  EXPECT_EQ(PadNumber(12345, "0", 4), "2345");
  EXPECT_EQ(PadNumber(0, "0", 2), "00");
}

TEST(StringHelpers, MbcsCopyCountsCharactersOrBytes) {
  const std::string text = "2024年3月";
  // With a count above zero the position counts characters from 1: the fifth of 2024年3月 is 年, the
  // sixth is 3. With count 0 the position counts bytes from 1 and the rest of the text is
  // returned. Position 0 acts as 1.
  EXPECT_EQ(MbcsCopy(text, 5, 1), "年");
  EXPECT_EQ(MbcsCopy(text, 5, 0), "年3月");
  EXPECT_EQ(MbcsCopy(text, 0, 2), "20");
  EXPECT_EQ(MbcsCopy(text, 6, 10), "3月");
  EXPECT_EQ(MbcsCopy(text, 20, 1), "");
  EXPECT_EQ(MbcsCopy(text, 100, 0), "");
  EXPECT_EQ(MbcsCopy(text, 6, 0), "年3月");  // a byte position inside 年 starts at 年
}

TEST(StringHelpers, CharCountAndDigits) {
  EXPECT_EQ(CharCount("abc"), 3);
  // Half-width kana and the wide space count one each: 4 + 1 + 2 = 7.
  EXPECT_EQ(CharCount("ﾁｪｯｸ　日本"), 7);
  EXPECT_EQ(CharCount(""), 0);
  // Empty text passes, yet StrToInt throws on it, so this check alone does not make a text
  // convertible.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0930"));
  EXPECT_FALSE(IsAllDigits("09 30"));
  EXPECT_FALSE(IsAllDigits("１２"));  // full-width digits are not digits
  EXPECT_EQ(DigitsOnly("9時30分"), "930");
  EXPECT_EQ(DigitsOnly("なし"), "0");
  EXPECT_EQ(IfEmptyStr("", "d"), "d");
  EXPECT_EQ(IfEmptyStr("x", "d"), "x");
  EXPECT_EQ(IfZeroInt(0, 7), 7);
  EXPECT_EQ(IfZeroInt(3, 7), 3);
}

TEST(StringHelpers, DigitsToIntKeepsDigitsAndMinus) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"", 0},
               {"なし", 0},
               {"9時30分", 930},
               {"-12円", -12},
               {"0930", 930},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(DigitsToInt(c.text), c.expected) << c.text;
  // A minus is kept wherever it stands, so one that is not in front makes the number invalid.
  // 2147483648 is one above the int32_t range.
  for (const char* bad : {"-", "1-2", "--1", "9-", "2147483648", "99999999999"}) {
    EXPECT_THROW(DigitsToInt(bad), EConvertError) << bad;
  }
}

TEST(StringHelpers, StrToIntIsStrict) {
  EXPECT_EQ(StrToInt(" 12"), 12);
  EXPECT_EQ(StrToInt("-3"), -3);
  for (const char* bad : {"", " ", "12 ", "1 2", "a", "+"}) {
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
  }
}

}  // namespace
}  // namespace kiwa

namespace kiwa {
namespace {

TEST(VariantHelpers, NullGivesTheDefault) {
  const kura::Variant null = kura::Variant::Null();
  EXPECT_EQ(VariantText(null, "d"), "d");
  EXPECT_EQ(VariantInt(null, 7), 7);
  EXPECT_TRUE(VariantBool(null, true));
  EXPECT_FALSE(VariantBool(null, false));
}

TEST(VariantHelpers, ValuesConvert) {
  EXPECT_EQ(VariantText(kura::Variant("予定"), "d"), "予定");
  EXPECT_EQ(VariantText(kura::Variant(int32_t{930}), "d"), "930");
  EXPECT_EQ(VariantText(kura::Variant(true), "d"), "True");
  EXPECT_EQ(VariantText(kura::Variant(""), "d"), "");  // only Null gives the default
  EXPECT_EQ(VariantInt(kura::Variant(int64_t{20240305}), 0), 20240305);
  // Trailing blanks are accepted here, while StrToInt refuses "12 ".
  EXPECT_EQ(VariantInt(kura::Variant(" 12 "), 0), 12);
  struct Case {
    kura::Variant value;
    bool expected;
  } cases[] = {{kura::Variant(true), true},        {kura::Variant(false), false},
               {kura::Variant("TRUE"), true},      {kura::Variant("false"), false},
               {kura::Variant(int32_t{0}), false}, {kura::Variant(int32_t{2}), true},
               {kura::Variant("1"), true}};
  // The default is the opposite of the expected value, so a conversion that merely returned the
  // default would fail.
  for (const Case& c : cases) EXPECT_EQ(VariantBool(c.value, !c.expected), c.expected);
  EXPECT_THROW(VariantBool(kura::Variant("yes"), false), EConvertError);
  EXPECT_THROW(VariantInt(kura::Variant("abc"), 0), EConvertError);
}

}  // namespace
}  // namespace kiwa
