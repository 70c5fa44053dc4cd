#include "engine/library/exp_parser.h"

#include <gtest/gtest.h>

#include "engine/library/exp_errors.h"
#include "engine/library/little_endian.h"
#include "exp_test_support.h"

namespace kura {
namespace {

TEST(ExpParserTest, LiteralTyping) {
  struct Case {
    const char* text;
    TEngineDataType type;
    int32_t size;
  } cases[] = {
      {"2147483647", edtInteger, 4}, {"2147483648", edtLargeInt, 8},
      {"1e3", edtFloat, 8},          {".5", edtFloat, 8},
      {"'abc'", edtString, 4},       {"#65", edtString, 2},
      {"TRUE", edtBoolean, 2},       {"99999999999999999999", edtFloat, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TExpressionPtr tree = ParseFilterText(c.text);
    EXPECT_EQ(tree->Kind, tkConstant);
    EXPECT_EQ(tree->DataType, c.type);
    EXPECT_EQ(tree->Size, c.size);
    EXPECT_EQ(tree->Text, c.text);
    EXPECT_FALSE(tree->IsNull);
  }
  EXPECT_EQ(DecodeDouble(ParseFilterText("1e3")->Value()), 1000.0);
  EXPECT_EQ(ParseFilterText("#65")->StringValue(), "A");
  EXPECT_EQ(ParseFilterText("'it''s'")->StringValue(), "it's");
  EXPECT_TRUE(ParseFilterText("''")->IsNull);
  EXPECT_TRUE(ParseFilterText("NULL")->IsNull);
  EXPECT_EQ(ParseFilterText("#0")->Size, 2);
}

TEST(ExpParserTest, ErrorMessagesWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
    int32_t line;
    int32_t column;
  } cases[] = {
      {"(a = 1", "Missing ) in filter expression", 1, 7},
      {"x IN (1, 2", "Missing ) in filter expression", 1, 11},
      {"Name = 'abc", "Expected ' but instead found 'ab in filter expression", 1, 8},
      {"SUM(x) > 1", "Invalid expression SUM found  in filter expression", 1, 1},
      {"#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
      {"/* a\nb", "Expected / but instead found /* a\nb in filter expression", 1, 1},
      {"a = 1 AND\nb > ", "Missing expression in filter expression", 2, 5},
      {"a = 1 AND\n)", "Expected expression but instead found ) in filter expression", 2, 1},
      {"t.x = 1", "Invalid expression . found  in filter expression", 1, 2},
      {"x IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
      {"x IS NOT 5", "Expected NULL but instead found 5 in filter expression", 1, 10},
      {"x NOT 5", "Expected expression but instead found 5 in filter expression", 1, 7},
      {"x BETWEEN 1 5", "Expected AND but instead found 5 in filter expression", 1, 13},
      {"a | b", "Expected | but instead found b in filter expression", 1, 5},
      {"UPPER x", "Expected ( but instead found x in filter expression", 1, 7},
      {"LEFT(a 2) = ''", "Expected FOR or , but instead found 2 in filter expression", 1, 8},
      {"CAST(a AS FOO)", "Expected SQL data type but instead found FOO in filter expression", 1,
       11},
      {"EXTRACT(ERA FROM d) = 1",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found ERA in filter expression",
       1, 9},
      {"CASE WHEN a THEN 1", "Missing END in filter expression", 1, 19},
      {"? = 1", "Invalid expression ? found  in filter expression", 1, 1},
      {"x IN (SELECT a FROM b)", "Invalid expression SELECT found  in filter expression", 1, 7},
      // A filter is one whole expression: text after it is an error, not silently dropped.
      {"Amount > 10 garbage",
       "Expected end of filter expression but instead found garbage in filter expression", 1, 13},
      {"a = b = c", "Expected end of filter expression but instead found = in filter expression", 1,
       7},
      {"x = 'é' garbage",
       "Expected end of filter expression but instead found garbage in filter expression", 1, 9},
      // Columns count characters also where a short text has its only non-ASCII bytes.
      {"'é' x", "Expected end of filter expression but instead found x in filter expression", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto error = CaptureEngineError([&] { ParseFilterText(c.text); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCode, KURA_INVALIDFILTER);
    EXPECT_EQ(error->tableName, "t");
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->column, c.column);
  }
}

TEST(ExpParserTest, ExtendedFormsNeedTheirOption) {
  auto like = CaptureEngineError([] { ParseWithOptions("x LIKE 'a'", 0); });
  ASSERT_TRUE(like.has_value());
  EXPECT_EQ(like->message, "Invalid expression LIKE found  in filter expression");
  auto isNull = CaptureEngineError([] { ParseWithOptions("x IS NULL", 0); });
  ASSERT_TRUE(isNull.has_value());
  EXPECT_EQ(isNull->message, "Invalid expression IS NULL found  in filter expression");
  EXPECT_EQ(isNull->column, 3);
}

std::string Repeated(const std::string& item, const std::string& separator, int count) {
  std::string text = item;
  for (int i = 1; i < count; ++i) text += separator + item;
  return text;
}

// Hostile texts are refused before they build a tree too deep to walk or too big to hold.
TEST(ExpParserTest, TextsTooDeepOrTooLongAreRefused) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {std::string(5000, '(') + "1" + std::string(5000, ')'),
       "Expression is nested too deeply in filter expression"},
      {Repeated("x = 1", " AND ", 5000), "Expression is nested too deeply in filter expression"},
      {Repeated("1", " + ", 5000) + " = 2", "Expression is nested too deeply in filter expression"},
      {"x IN (" + Repeated("1", ",", 100000) + ")", "Expression is too long in filter expression"},
  };
  for (const Case& c : cases) {
    auto error = CaptureEngineError([&] { ParseFilterText(c.text); });
    ASSERT_TRUE(error.has_value()) << c.text.substr(0, 40);
    EXPECT_EQ(error->message, c.message) << c.text.substr(0, 40);
  }
  // Chains and lists of a sensible length still parse.
  EXPECT_NE(ParseFilterText(Repeated("x = 1", " AND ", 300)), nullptr);
  EXPECT_NE(ParseFilterText("x IN (" + Repeated("1", ",", 10000) + ")"), nullptr);
}

TEST(ExpParserTest, ExpressionToTextForms) {
  struct Case {
    const char* source;
    uint8_t options;
    const char* produced;
  } cases[] = {
      {"Amount*2>10", epo::Filter, "Amount * 2 > 10"},
      {"x IN (1,2)", epo::Filter, "x IN (1 , 2)"},
      {"x NOT IN (1)", epo::Filter, "x NOT IN (1)"},
      {"x BETWEEN 1 AND 5", epo::Filter, "x BETWEEN 1 AND 5"},
      {"x IS NULL", epo::Filter, "x IS NULL "},
      {"x is not null", epo::Filter, "x is not null "},
      {"COUNT(*)", epo::Aggregates | epo::Star, "COUNT(*)"},
      {"TRIM(BOTH 'x' FROM Name)", epo::Filter, "TRIM(BOTH 'x',Name)"},
      {"LTRIM(Name)", epo::Filter, "LTRIM(LEADING  ,Name)"},
      {"EXTRACT(YEAR FROM d)", epo::Filter, "EXTRACT(YEAR,d)"},
      {"x < > 1", epo::Filter, "x < > 1"},
      {"x >< 1", epo::Filter, "x >< 1"},
      {"-x + 1", epo::Filter, "-x + 1"},
      {"NOT a AND b OR c", epo::Filter, "NOT a AND b OR c"},
      {"a || b", epo::Filter, "a | b"},
      {"Name LIKE 'a%' ESCAPE '!'", epo::Filter, "Name LIKE 'a%' '!'"},
      {"[Order Items].Qty > 1", epo::QualifiedNames, "[Order Items].Qty > 1"},
      {"SUBSTRING(a FROM 1 FOR 2)", epo::Filter, "SUBSTRING(a,1,2)"},
      {"RAND(RANGE 10)", epo::Filter, "RAND(10)"},
      {"PI", epo::Filter, "PI()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(ExpressionToText(ParseWithOptions(c.source, c.options).get()), c.produced);
  }
}

// A name followed by nothing, "," or ")" is a whole operand at once; any operator after it, a
// word in any case, across a line break or after a comment, still takes the name as its operand.
TEST(ExpParserTest, NameFollowedByAnOperatorKeepsIt) {
  struct Case {
    const char* source;
    const char* produced;
  } cases[] = {
      {"x", "x"},
      {"[a b]", "[a b]"},
      {"x and y", "x and y"},
      {"x Or y", "x Or y"},
      {"x\r\n  AND y", "x AND y"},
      {"x not like 'a%'", "x not like 'a%'"},
      {"x between 1 and 2", "x between 1 AND 2"},
      {"x in (1, y)", "x in (1 , y)"},
      {"x is null", "x is null "},
      {"x mod 2 = 0", "x mod 2 = 0"},
      {"x/*c*/+1", "x + 1"},
      {"x --c\n= 1", "x = 1"},
      {"x /*c*/ + 1", "x + 1"},
      {"x  --c\n  = 1", "x = 1"},
      {"x\t=\t1", "x = 1"},
      {"(x) = (y)", "x = y"},
      {"CASE WHEN a THEN 1 END + 1", "CASE(CASE(a),CASE(1,NULL)) + 1"},
      {"NOT x", "NOT x"},
      {"TRUE OR x", "TRUE OR x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(ExpressionToText(ParseWithOptions(c.source, epo::Filter).get()), c.produced);
  }
  auto error = CaptureEngineError([] { ParseFilterText("Amount garbage"); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message,
            "Expected end of filter expression but instead found garbage in filter expression");
  EXPECT_EQ(error->column, 8);
}

TEST(ExpParserTest, TreeShapes) {
  TExpressionPtr notEqual = ParseFilterText("x <> 1");
  EXPECT_EQ(notEqual->Code, ecNotEqual);
  TExpressionPtr spaced = ParseFilterText("x >  < 1");
  EXPECT_EQ(spaced->Code, ecNotEqual);
  EXPECT_EQ(spaced->Text, ">  <");

  TExpressionPtr isNull = ParseFilterText("x IS NULL");
  EXPECT_EQ(isNull->Kind, tkBinary);
  EXPECT_EQ(isNull->Code, ecEqual);
  EXPECT_TRUE(isNull->Right->IsNull);
  EXPECT_EQ(isNull->Right->Text, "");

  TExpressionPtr ltrim = ParseFilterText("LTRIM(Name) = 'a'");
  EXPECT_EQ(ltrim->Left->Code, ecLeadingTrim);
  EXPECT_EQ(ltrim->Left->GetArgument(0)->StringValue(), " ");
  EXPECT_EQ(ltrim->Left->GetArgument(1)->ColumnName, "Name");

  TExpressionPtr qualified = ParseWithOptions("[c:\\data\\Orders.dat].Qty", epo::QualifiedNames);
  EXPECT_EQ(qualified->TableName, "Orders");
  EXPECT_EQ(qualified->ColumnName, "Qty");

  for (const char* rand : {"RAND", "RAND()", "RAND(10)", "RAND(RANGE 10)"}) {
    SCOPED_TRACE(rand);
    EXPECT_EQ(ParseWithOptions(rand, epo::Filter)->Code, ecRand);
  }
  TExpressionPtr cast = ParseWithOptions("CAST(x AS DECIMAL(10,2))", 0);
  EXPECT_EQ(cast->DataType, edtBcd);
  EXPECT_EQ(cast->ArgumentCount(), 3);
  EXPECT_EQ(ParseWithOptions("CAST(x AS INTEGER IDENTITY)", 0)->SubType, estAutoInc);
}

TEST(ExpParserTest, CaseTrees) {
  TExpressionPtr simple = ParseFilterText("CASE x WHEN 1 THEN 'a' END = 'a'");
  const TExpToken* caseToken = simple->Left;
  ASSERT_EQ(caseToken->Code, ecCase);
  const TExpToken* conditions = caseToken->GetArgument(0);
  const TExpToken* results = caseToken->GetArgument(1);
  EXPECT_EQ(conditions->Code, ecCaseWhen);
  EXPECT_EQ(results->Code, ecCaseThen);
  ASSERT_EQ(conditions->ArgumentCount(), 1);
  EXPECT_EQ(ExpressionToText(conditions->GetArgument(0)), "x = 1");
  ASSERT_EQ(results->ArgumentCount(), 2);
  EXPECT_EQ(results->GetArgument(0)->StringValue(), "a");
  EXPECT_TRUE(results->GetArgument(1)->IsNull);
  EXPECT_EQ(results->GetArgument(1)->Text, "NULL");

  TExpressionPtr searched =
      ParseFilterText("CASE WHEN a > 1 THEN 1 WHEN a > 2 THEN 2 ELSE 3 END = 1");
  EXPECT_EQ(searched->Left->GetArgument(0)->ArgumentCount(), 2);
  EXPECT_EQ(ExpressionToText(searched->Left->GetArgument(1)), "CASE(1,2,3)");
}

}  // namespace
}  // namespace kura
