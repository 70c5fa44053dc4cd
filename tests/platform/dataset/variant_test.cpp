/*
 * Checks how a value that carries its own kind converts and compares, along with the text readers,
 * date functions and exceptions used with it. A table pairs values with conversion functions, and
 * one loop compares the results as text or expects an EConvertError. Currency appears here as an
 * integer counting units of 0.0001, and dates as days with the time of day as a fraction.
 */
#include "platform/dataset/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dataset/sys_exceptions.h"

namespace kura {
namespace {

// One conversion per row: the value, what it converts to (as text of the result), or a raise.
struct ConversionCase {
  const char* name;
  Variant value;
  std::function<std::string(const Variant&)> convert;
  const char* expected;  // nullptr: EConvertError
};

// These adapters bring each conversion to text, so that numbers, money and dates can share one
// expected column. A raise passes through them to the loop.
std::string asInt(const Variant& v) { return std::to_string(v.AsInteger()); }
std::string asInt64(const Variant& v) { return std::to_string(v.AsInt64()); }
std::string asText(const Variant& v) { return v.AsString(); }
std::string asBool(const Variant& v) { return v.AsBoolean() ? "T" : "F"; }
std::string asFloat(const Variant& v) { return FloatToText(v.AsFloat()); }
// Shows the scaled integer itself, so 1.25 reads as 12500.
std::string asCurrency(const Variant& v) { return std::to_string(v.AsCurrency()); }
std::string asDate(const Variant& v) { return DateTimeToText(v.AsDateTime()); }

// Null raises where a default-constructed variant gives 0 or empty text. Halves go to the even
// neighbour: 2.5 becomes 2 and 3.5 becomes 4. The same holds in currency units, where 0.00005 is
// half a unit and gives 0, while 0.00015 is one and a half and gives 2.
TEST(VariantTest, ConversionTable) {
  const ConversionCase cases[] = {
      {"null to integer raises", Variant::Null(), asInt, nullptr},
      {"null to text raises", Variant::Null(), asText, nullptr},
      {"null to boolean raises", Variant::Null(), asBool, nullptr},
      {"empty to integer", Variant(), asInt, "0"},
      {"empty to text", Variant(), asText, ""},
      {"true to text", Variant(true), asText, "True"},
      {"false to text", Variant(false), asText, "False"},
      {"true to integer", Variant(true), asInt, "1"},
      {"currency 1.5 to text", Variant::FromCurrency(15000), asText, "1.5"},
      {"currency -0.0001 to text", Variant::FromCurrency(-1), asText, "-0.0001"},
      {"currency 3 to text", Variant::FromCurrency(30000), asText, "3"},
      {"currency 2.5 to integer, ties to even", Variant::FromCurrency(25000), asInt, "2"},
      {"text 12 to integer", Variant("12"), asInt, "12"},
      {"text with blanks to integer", Variant(" -7 "), asInt, "-7"},
      {"text abc to integer raises", Variant("abc"), asInt, nullptr},
      {"empty text to integer raises", Variant(""), asInt, nullptr},
      {"text 1.5 to integer rounds to even", Variant("2.5"), asInt, "2"},
      {"text beyond 32 bits to integer raises", Variant("3000000000"), asInt, nullptr},
      {"text beyond 32 bits to int64", Variant("3000000000"), asInt64, "3000000000"},
      {"text 1.25 to currency", Variant("1.25"), asCurrency, "12500"},
      {"text 0.00005 to currency rounds to even", Variant("0.00005"), asCurrency, "0"},
      {"text 0.00015 to currency rounds to even", Variant("0.00015"), asCurrency, "2"},
      {"text TRUE to boolean", Variant("TRUE"), asBool, "T"},
      {"text false to boolean", Variant("false"), asBool, "F"},
      {"text 0 to boolean", Variant("0"), asBool, "F"},
      {"text 2 to boolean", Variant("2"), asBool, "T"},
      {"text yes to boolean raises", Variant("yes"), asBool, nullptr},
      {"double 0.1 to text", Variant(0.1), asText, "0.1"},
      {"double 1e20 to text", Variant(1e20), asText, "1E20"},
      {"double 2.5 to integer", Variant(2.5), asInt, "2"},
      {"double 3.5 to integer", Variant(3.5), asInt, "4"},
      {"double 1e300 to integer raises", Variant(1e300), asInt, nullptr},
      {"single 0.1 to text", Variant(0.1f), asText, "0.1"},
      {"text 1e3 to float", Variant("1e3"), asFloat, "1000"},
      {"text inf to float raises", Variant("inf"), asFloat, nullptr},
      {"text date to date", Variant("2024/3/5"), asDate, "2024/03/05"},
      {"text date and time", Variant("2024-03-05 9:05"), asDate, "2024/03/05 9:05:00"},
      {"text bad date raises", Variant("2024/2/30"), asDate, nullptr},
      {"date to text", Variant::FromDateTime(45356.5), asText, "2024/03/05 12:00:00"},
      {"bytes to text", Variant::FromBytes(std::string("ab")), asText, "ab"},
      {"bytes to integer raises", Variant::FromBytes(std::string("12")), asInt, nullptr},
      {"array to text raises", Variant::FromArray({Variant(1), Variant(2)}), asText, nullptr},
  };
  // Bytes convert to text but not to a number, even when they spell "12". A date prints without a
  // time at midnight, and a single prints as "0.1" without the extra digits that widening to
  // double would expose.
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The null check has to come first, since comparing a std::string with a null char pointer is
    // undefined.
    if (c.expected == nullptr) {
      EXPECT_THROW(c.convert(c.value), EConvertError);
    } else {
      EXPECT_EQ(c.convert(c.value), c.expected);
    }
  }
}

TEST(VariantTest, KeepsItsKind) {
  // The cast selects the 16-bit kind; a plain -5 is an int and would be stored as varInteger.
  const Variant small(static_cast<int16_t>(-5));
  const Variant copy = small;
  EXPECT_EQ(copy.VarType(), varSmallint);
  EXPECT_EQ(Variant(static_cast<uint16_t>(5)).VarType(), varWord);
  EXPECT_EQ(Variant(5).VarType(), varInteger);
  EXPECT_EQ(Variant(5LL).VarType(), varInt64);
  EXPECT_EQ(Variant("x").VarType(), varString);
  EXPECT_EQ(Variant::FromCurrency(1).VarType(), varCurrency);
  EXPECT_EQ(Variant("300").AsType(varSmallint).VarType(), varSmallint);
  EXPECT_EQ(Variant("300").AsType(varSmallint).AsInteger(), 300);
  // Narrowing checks the range: 70000 is above the 32767 a smallint can hold, and a byte has no
  // negative values.
  EXPECT_THROW(Variant("70000").AsType(varSmallint), EConvertError);
  EXPECT_THROW(Variant(-1).AsType(varByte), EConvertError);
}

TEST(VariantTest, ConversionErrorNamesBothKinds) {
  try {
    Variant::Null().AsInteger();
    // FAIL() returns from the test, so the checks after the try block run only once the expected
    // exception was caught.
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "バリアント型 (Null) を (Integer) に変換できません");
  }
  // VarToStr accepts Null, for which AsString raises.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStrDef(Variant::Null(), "-"), "-");
}

// Numbers, and text that reads as a number, compare by value across kinds; text that does not is
// unequal instead of raising. Null equals Null but not the empty variant, and 0 differs from the
// empty variant even though that converts to 0.
TEST(VariantTest, Equality) {
  EXPECT_EQ(Variant(static_cast<int16_t>(3)), Variant(3LL));
  EXPECT_EQ(Variant(3), Variant(3.0));
  EXPECT_EQ(Variant(3), Variant("3"));
  EXPECT_EQ(Variant::FromCurrency(15000), Variant(1.5));
  EXPECT_NE(Variant(3), Variant("abc"));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_NE(Variant::Null(), Variant());
  EXPECT_NE(Variant(0), Variant());
  EXPECT_EQ(Variant::FromArray({Variant(1), Variant("a")}),
            Variant::FromArray({Variant(1), Variant("a")}));
  EXPECT_NE(Variant::FromArray({Variant(1)}), Variant::FromArray({Variant(2)}));
}

TEST(VariantTest, TextReadersRaiseTheirOwnMessage) {
  EXPECT_EQ(TextToInt64("+42"), 42);
  // 1.23456 is 12345.6 units of 0.0001, which rounds to 12346.
  EXPECT_EQ(TextToCurrency("-1.23456"), -12346);
  try {
    TextToInt64("4x");
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'4x' は整数値ではありません");
  }
  EXPECT_THROW(TextToFloat("1,5"), EConvertError);
  EXPECT_THROW(TextToDateTime("24:00"), EConvertError);
  // A time alone lies on day zero and prints without a date.
  EXPECT_EQ(DateTimeToText(TextToDateTime("23:59:59")), "23:59:59");
}

TEST(DateTimeTest, NativeFormsRoundTrip) {
  TDateTime date = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, date));
  EXPECT_EQ(date, 45356);
  EXPECT_EQ(DateTimeToDayNumber(date), 45356 + DateDelta);
  EXPECT_EQ(DayNumberToDateTime(DateTimeToDayNumber(date)), date);
  // Half of the 86400000 milliseconds in a day.
  EXPECT_EQ(DateTimeToMSecsOfDay(date + 0.5), 43200000);
  // Quarters and halves are exact in binary, so these round trips can be compared without a
  // tolerance.
  EXPECT_EQ(TimestampToDateTime(DateTimeToTimestamp(date + 0.25)), date + 0.25);
  // Before the zero day the whole days count down and the time of day stays positive.
  EXPECT_EQ(DateTimeToText(-0.75), "1899/12/29 6:00:00");
  // -0.75 is day -1 plus 0.25, hence 6:00 on the day before 1899/12/30.
  EXPECT_EQ(TimestampToDateTime(DateTimeToTimestamp(-0.75)), -0.75);
  // A century year is a leap year only when 400 divides it, so 2000 has a 29 February and 1900 has
  // none.
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, date));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, date));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, date));
}

TEST(SysExceptionsTest, DatabaseErrorNamesTheComponent) {
  EXPECT_EQ(FormatText("項目 '%s' が見つかりません", {"memo1"}), "項目 'memo1' が見つかりません");
  // A placeholder with no argument left stays in the text as it is.
  EXPECT_EQ(FormatText("a %s b %d c %s", {"1", "2"}), "a 1 b 2 c %s");
  try {
    DatabaseError("x");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "x");
    EXPECT_STREQ(error.what(), "x");
  }
  try {
    RaiseInOutError(2, "c:\\a.txt");
    FAIL();
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), 2);
    EXPECT_EQ(error.Message(), "ファイルが見つかりません (c:\\a.txt)");
  }
  Exception wrapped("first");
  wrapped.SetMessage("ロールバックしました:first");
  // what() has to follow SetMessage, not keep the text given at construction.
  EXPECT_STREQ(wrapped.what(), "ロールバックしました:first");
  EXPECT_FALSE(std::string(EAbort().what()).empty());
}

}  // namespace
}  // namespace kura
