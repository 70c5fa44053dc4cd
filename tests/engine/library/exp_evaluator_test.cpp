/*
 * Runs expressions from text to value and compares each result, with its type, to an expected
 * string. An expression is parsed, verified against a row of typed columns and evaluated with that
 * row as the source of column values; Render then turns the root token into a short tagged text.
 * The fixture replaces the clock, so that current time and random numbers are fixed. Most tests
 * are tables of such pairs, and the others check what a rendered value cannot show, such as buffer
 * sizes, exceptions and the number of column reads.
 */
#include "engine/library/exp_evaluator.h"

#include <gtest/gtest.h>

#include "engine/library/exp_clock.h"
#include "engine/library/exp_float_error.h"
#include "engine/library/number_text.h"
#include "engine/library/value_text.h"
#include "exp_eval_test_support.h"

namespace kura {
namespace {

// The evaluated value as "<type>:<value>": b Boolean, s SmallInt, w Word, i Integer, l LargeInt,
// f Float, c BCD, t String, d Date, tm Time, ts Timestamp; "NULL" for a NULL value.
std::string Render(const TExpToken& t) {
  // Tested first, because the bytes of a NULL value mean nothing.
  if (t.IsNull) return "NULL";
  switch (t.DataType) {
    case edtBoolean:
      return Int16Value(t) != 0 ? "b:TRUE" : "b:FALSE";
    case edtSmallInt:
      return "s:" + std::to_string(IntOf(t));
    case edtWord:
      return "w:" + std::to_string(IntOf(t));
    case edtInteger:
      return "i:" + std::to_string(IntOf(t));
    case edtLargeInt:
      return "l:" + std::to_string(IntOf(t));
    case edtFloat:
      return "f:" + FloatToEngineText(FloatOf(t));
    case edtBcd:
      return "c:" + CurrencyToEngineText(BcdToCurrency(t.Value()));
    case edtString:
      return "t:" + TextOf(t);
    case edtDate:
      // The day number passes through an Integer token and comes back unchanged.
      return "d:" + DateToEngineText(DateValueToDateTime(static_cast<int32_t>(IntOf(
                        *IntValue(edtInteger, static_cast<int32_t>(DecodeFixed32(t.Value())))))));
    case edtTime:
      return "tm:" + TimeToEngineText(
                         true, TimeValueToDateTime(static_cast<int32_t>(DecodeFixed32(t.Value()))));
    case edtTimestamp:
      return "ts:" + DateTimeToEngineText(true, TimestampValueToDateTime(FloatOf(t)));
    default:
      return "?";
  }
}

class TFixedClock : public IExpressionClock {
 public:
  TDateTime Now() override { return now; }
  double Random() override { return random; }
  // Half a day past midnight, so the current time is 12:00.
  TDateTime now = EncodeDate(2021, 6, 15) + 0.5;
  double random = 0.75;
};

struct Case {
  const char* text;
  const char* expected;
};

class ExpEvaluatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExpressionClock(&clock_);
    row_.Set("S", IntValue(edtSmallInt, 30000))
        .Set("W", IntValue(edtWord, 5))
        .Set("I", IntValue(edtInteger, 2147483647))
        .Set("L", IntValue(edtLargeInt, 5))
        .Set("F", FloatValue(2.5))
        .Set("C", BcdValue(12345, 4))
        .Set("Name", TextValue("abc", 21))
        .Set("Blank", TextValue("abc ", 21))
        .Set("Kana", TextValue("あいうえお", 31))
        .Set("D", DateValue(2020, 3, 1))
        .Set("D2", DateValue(2020, 2, 1))
        .Set("Mon", DateValue(2024, 1, 1))
        .Set("TS", TimestampValue(EncodeDate(2020, 1, 1)))
        .Set("TS2", TimestampValue(EncodeDate(2020, 1, 1) + 0.25))
        .Set("NI", NullValue(IntValue(edtInteger, 0)))
        .Set("NS", NullValue(TextValue("", 21)))
        .Set("Flag", IntValue(edtBoolean, 1))
        .Set("Empty", TextValue("", 21))
        .Set("ND", NullValue(DateValue(2000, 1, 1)));
  }
  // The clock is a member of the fixture and must not stay registered after it is destroyed.
  void TearDown() override { SetExpressionClock(nullptr); }

  std::string Eval(std::string_view text) { return Render(*Evaluated(text, row_)); }
  void Check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.text;
  }

  TFixedClock clock_;
  TTestRow row_;
};

TEST_F(ExpEvaluatorTest, NullRulesAreTwoValued) {
  // Comparisons give TRUE or FALSE even with NULL: two NULLs are equal, and a NULL differs from
  // any value. NI >= NI is therefore TRUE through its equal part, and NI IN (1, NULL) finds a
  // match. Arithmetic on NULL still gives NULL.
  Check({{"NULL = NULL", "b:TRUE"},
         {"NULL <> NULL", "b:FALSE"},
         {"5 = NULL", "b:FALSE"},
         {"5 <> NULL", "b:TRUE"},
         {"NI IS NULL", "b:TRUE"},
         {"NI IS NOT NULL", "b:FALSE"},
         {"NI >= NI", "b:TRUE"},
         {"NI > NI", "b:FALSE"},
         {"5 >= NI", "b:FALSE"},
         {"NI + 1", "NULL"},
         {"-NI", "NULL"},
         {"NS NOT LIKE 'a%'", "b:TRUE"},
         {"NS LIKE 'a%'", "b:FALSE"},
         {"NI IN (1, NULL)", "b:TRUE"},
         {"3 IN (1, 2)", "b:FALSE"},
         {"5 BETWEEN NI AND 10", "b:FALSE"},
         {"5 NOT BETWEEN 1 AND 4", "b:TRUE"}});
}

// The verifier lets BETWEEN take Booleans (ordering operators it refuses): FALSE orders before
// TRUE, and each evaluation sets its own outcome.
TEST_F(ExpEvaluatorTest, BetweenOverBooleans) {
  // Both bounds are inclusive, and Flag is TRUE.
  Check({{"Flag BETWEEN FALSE AND TRUE", "b:TRUE"},
         {"Flag BETWEEN TRUE AND TRUE", "b:TRUE"},
         {"Flag BETWEEN FALSE AND FALSE", "b:FALSE"},
         {"Flag NOT BETWEEN FALSE AND FALSE", "b:TRUE"},
         {"FALSE BETWEEN FALSE AND Flag", "b:TRUE"}});
}

TEST_F(ExpEvaluatorTest, ArithmeticTypesAndOverflow) {
  // SmallInt operands are added as Integer, so S + S reaches 60000, but an Integer sum wraps at
  // its own limit. Division of integers gives a Float, and a zero divisor gives NULL. MOD takes
  // the sign of the dividend. Negating a Word stays a Word: 65536 - 5 is 65531. BCD results keep
  // four places, so 0.61725 becomes 0.6172.
  Check({{"S + S", "i:60000"},
         {"I + 1", "i:-2147483648"},
         {"L * 3", "l:15"},
         {"7 / 2", "f:3.5"},
         {"7 / 0", "NULL"},
         {"7 MOD 0", "NULL"},
         {"-7 MOD 2", "i:-1"},
         {"7 MOD -2", "i:1"},
         {"-W", "w:65531"},
         {"F * 2", "f:5"},
         {"C + 1", "c:2.2345"},
         {"C * 2", "c:2.469"},
         {"C / 2", "c:0.6172"},
         {"C - C", "c:0"},
         {"C > 1", "b:TRUE"},
         {"F = 2.5", "b:TRUE"},
         {"MOD(7, 0)", "NULL"}});
}

TEST_F(ExpEvaluatorTest, DateArithmeticAndComparison) {
  // Dates differ in days, and February 2020 has 29. Timestamps work in milliseconds: adding 1000
  // moves one second, and a quarter of a day is 21600000. A Date compares with a Timestamp as
  // midnight of that day.
  Check({{"D - D2", "i:29"},
         {"D + 1", "d:2020-03-02"},
         {"1 + D", "d:2020-03-02"},
         {"TS + 1000", "ts:2020-01-01 00:00:01"},
         {"TS2 - TS", "f:21600000"},
         {"CAST('2020-01-01' AS DATE) = TS", "b:TRUE"},
         {"D > D2", "b:TRUE"}});
}

TEST_F(ExpEvaluatorTest, StringComparisonCountsTrailingBlanks) {
  Check({{"Blank = 'abc'", "b:FALSE"},
         {"Blank > 'abc'", "b:TRUE"},
         {"Name = 'ABC'", "b:FALSE"},
         {"UPPER(Name) = 'ABC'", "b:TRUE"},
         {"Name || 'def'", "t:abcdef"},
         {"Name LIKE 'a_c'", "b:TRUE"},
         {"Kana LIKE 'あい%'", "b:TRUE"}});
  TExpressionPtr joined = Evaluated("Name + 'def'", row_);
  // The sizes 21 and 4 each count a terminator, and the joined text needs only one.
  EXPECT_EQ(joined->Size, 21 + 4 - 1);
}

TEST_F(ExpEvaluatorTest, TextFunctionsCountCharacters) {
  // Positions count characters from 1, and a start of 0 acts like 1. A start past the end gives
  // NULL, as does RIGHT with more characters than there are, whereas LEFT returns the whole text.
  // The huge FOR length must not overflow when combined with the start. OCCURS counts matches that
  // do not overlap, so 'aa' is found twice in 'aaaa', and REPLACE does not search its own
  // insertions.
  Check({{"SUBSTRING('abc' FROM 5)", "NULL"},
         {"SUBSTRING('abc' FROM 0 FOR 2)", "t:ab"},
         {"SUBSTRING('abcdef' FROM 2 FOR 3)", "t:bcd"},
         {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
         {"SUBSTRING(Kana FROM 2 FOR 2)", "t:いう"},
         {"SUBSTRING('abc' FROM 2 FOR 2147483647)", "t:bc"},
         {"LEFT('abc', 5)", "t:abc"},
         {"RIGHT('abc', 5)", "NULL"},
         {"RIGHT('abc', 2)", "t:bc"},
         {"LEFT('abc', 0)", "NULL"},
         {"LEFT(Kana, 2)", "t:あい"},
         {"RIGHT(Kana, 1)", "t:お"},
         {"POS('' IN 'abc')", "i:0"},
         {"POS('c' IN 'abc')", "i:3"},
         {"POS('う' IN Kana)", "i:3"},
         {"POS('x' IN NS)", "i:0"},
         {"OCCURS('aa' IN 'aaaa')", "i:2"},
         {"TRIM(BOTH 'x' FROM 'xxaxx')", "t:a"},
         {"TRIM(LEADING ' ' FROM '   ')", "NULL"},
         {"RTRIM('ab  ')", "t:ab"},
         {"REPLACE('a' WITH 'bb' IN 'banana')", "t:bbbnbbnbb"},
         {"REPLACE('' WITH 'x' IN 'abc')", "t:abc"},
         {"UPPER(Empty)", "t:"},
         {"LENGTH(NS)", "i:0"},
         {"LENGTH(Kana)", "i:5"},
         {"REPEAT('ab', 3)", "t:ababab"},
         {"REPEAT(Name, 2)", "t:abcabc"},
         {"REPEAT('ab', -1)", "NULL"},
         {"CONCAT('a' WITH 'b')", "t:ab"}});
}

TEST_F(ExpEvaluatorTest, RepeatIsBoundedInsteadOfOverflowing) {
  TExpressionPtr tree = Evaluated("REPEAT('abcd', I)", row_);
  EXPECT_FALSE(tree->IsNull);
  EXPECT_LE(static_cast<int64_t>(TextOf(*tree).size()), MaxExpressionTextBytes);
  // The last byte of the buffer has to remain the terminator even after the cut.
  EXPECT_EQ(tree->Value()[tree->Size - 1], 0);
}

TEST_F(ExpEvaluatorTest, NumericFunctions) {
  // ROUND takes halves away from zero and keeps an Integer argument an Integer. CEILING and FLOOR
  // give LargeInt, so 1000000000001 fits. LOG(0) and ACOS(2) give NULL rather than raising.
  // RAND(10) scales the fixed 0.75 to 7.5 and drops the fraction.
  Check({{"ROUND(2.5)", "f:3"},
         {"ROUND(-2.5)", "f:-3"},
         {"ROUND(1.23456, 2)", "f:1.23"},
         {"ROUND(7)", "i:7"},
         {"TRUNCATE(-2.7)", "f:-2"},
         {"CEILING(2.1)", "l:3"},
         {"FLOOR(-2.1)", "l:-3"},
         {"CEILING(1e12 + 0.5)", "l:1000000000001"},
         {"LOG(0)", "NULL"},
         {"ACOS(2)", "NULL"},
         {"ATAN2(1, 0)", "f:1.5707963267949"},
         {"ABS(-5)", "i:5"},
         {"ABS(C - 2)", "c:0.7655"},
         {"SIGN(-3.5)", "i:-1"},
         {"PI()", "f:3.14159265358979"},
         {"RAND()", "f:0.75"},
         {"RAND(10)", "f:7"},
         {"POWER(2, 10)", "f:1024"},
         {"SQRT(NI)", "NULL"}});
}

TEST_F(ExpEvaluatorTest, FloatingPointFailuresRaise) {
  // Unlike LOG(0), these raise: an invalid operation, an overflow, or a result too large for a
  // LargeInt.
  for (const char* text :
       {"SQRT(-1)", "POWER(-8, 0.5)", "EXP(1000) + 1e308 * 10", "CEILING(1e30)"}) {
    EXPECT_THROW(Evaluated(text, row_), EFloatingPointError) << text;
  }
}

TEST_F(ExpEvaluatorTest, DateFunctions) {
  // Monday is day 1. Weeks follow ISO 8601, so 2021-01-03 still belongs to week 53 of the previous
  // year and 2024-12-30 already to week 1 of the next. Day 61 is 31 + 29 + 1.
  Check({{"EXTRACT(DAYOFWEEK FROM Mon)", "i:1"},
         {"EXTRACT(HOUR FROM D)", "i:0"},
         {"EXTRACT(YEAR FROM ND)", "NULL"},
         {"EXTRACT(WEEK FROM CAST('2021-01-03' AS DATE))", "i:53"},
         {"EXTRACT(WEEK FROM CAST('2024-12-30' AS DATE))", "i:1"},
         {"EXTRACT(DAYOFYEAR FROM D)", "i:61"},
         {"EXTRACT(HOUR FROM TS2)", "i:6"},
         {"EXTRACT(YEAR FROM CAST('10:30' AS TIME))", "i:0"},
         {"HOURSFROMMSECS(7200000)", "i:2"},
         {"CURRENT_DATE", "d:2021-06-15"},
         {"CURRENT_TIMESTAMP", "ts:2021-06-15 12:00"},
         {"CURRENT_TIME", "tm:12:00"}});
  // 38 characters, which with a terminator fill the 39 bytes of a GUID value.
  EXPECT_EQ(TextOf(*Evaluated("CURRENT_GUID", row_)).size(), 38u);
}

TEST_F(ExpEvaluatorTest, ConditionalFunctionsAndCast) {
  // IFNULL takes its THEN branch when the first operand is NULL. A CAST that cannot represent the
  // value gives NULL, but text that is too long is cut. The cut respects whole characters: four
  // bytes of Kana hold one character of three bytes, and the partial second one is dropped.
  Check({{"IFNULL(NI THEN 1 ELSE 2)", "i:1"},
         {"IFNULL(5 THEN 1 ELSE 2)", "i:2"},
         {"IF(I > 0 THEN 'y' ELSE 'n')", "t:y"},
         {"COALESCE(NI, NI)", "NULL"},
         {"NULLIF(3, 3)", "NULL"},
         {"NULLIF(3, 4)", "i:3"},
         {"CASE WHEN FALSE THEN 1 END", "NULL"},
         {"CASE WHEN I > 0 THEN 1 ELSE 2 END", "i:1"},
         {"CASE L WHEN 5 THEN 'five' ELSE 'other' END", "t:five"},
         {"CAST('12x' AS INTEGER)", "NULL"},
         {"CAST('70000' AS SMALLINT)", "NULL"},
         {"CAST(I AS SMALLINT)", "NULL"},
         {"CAST(1e10 AS INTEGER)", "NULL"},
         {"CAST(2.9 AS INTEGER)", "i:2"},
         {"CAST(-2.9 AS INTEGER)", "i:-2"},
         {"CAST('2020-01-31' AS DATE)", "d:2020-01-31"},
         {"CAST('abcdefghij' AS CHAR(4))", "t:abcd"},
         {"CAST(Kana AS VARCHAR(4))", "t:あ"},
         {"CAST(C AS VARCHAR(20))", "t:1.2345"},
         {"CAST(1.5 AS VARCHAR(2))", "t:1."},
         {"CAST('true' AS BOOLEAN)", "b:TRUE"}});
}

TEST_F(ExpEvaluatorTest, ShortCircuitSkipsTheColumnCallback) {
  for (const char* text : {"FALSE AND I = 1", "TRUE OR I = 1", "COALESCE(NULL, 3, I)",
                           "IF(TRUE THEN 1 ELSE I)", "1 IN (1, I)"}) {
    row_.calls = 0;
    Evaluated(text, row_);
    EXPECT_EQ(row_.calls, 0) << text;
  }
  row_.calls = 0;
  // The counterpart: TRUE does not decide an AND, so the column must be read, and exactly once.
  EXPECT_EQ(Eval("TRUE AND I = 1"), "b:FALSE");
  EXPECT_EQ(row_.calls, 1);
}

TEST_F(ExpEvaluatorTest, ColumnWithoutCallbackIsAnInternalError) {
  // Verification succeeds because the row resolves I; the error arises only when evaluation needs
  // the value and has an empty callback.
  TExpressionPtr tree = VerifiedExpression("I + 1", row_);
  auto error = CaptureEngineError(
      [&] { EvaluateExpression(tree.get(), nullptr, nullptr, TColumnValueFunc(), 0); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCode, KURA_SQLPARSE);
  EXPECT_EQ(error->message, "Internal error: Column \"I\" specified illegally");
}

// Without cursor services these functions find no match, even though the text does occur in Name.
TEST_F(ExpEvaluatorTest, TableFunctionsWithoutCursorServicesAnswerNothing) {
  Check({{"TEXTSEARCH('abc' IN Name)", "b:FALSE"}, {"TEXTOCCURS('abc' IN Name)", "i:0"}});
}

}  // namespace
}  // namespace kura
