#include "engine/library/exp_prepare.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/library/exp_clock.h"
#include "engine/library/exp_tree.h"
#include "exp_eval_test_support.h"

namespace kura {
namespace {

class TNoonClock : public IExpressionClock {
 public:
  TDateTime Now() override { return EncodeDate(2021, 6, 15) + 0.5; }
  double Random() override { return 0.5; }
};

TTestRow SampleRow(const char* name, int64_t small, int32_t day) {
  TTestRow row;
  row.Set("Name", name == nullptr ? NullValue(TextValue("", 11)) : TextValue(name, 11))
      .Set("S", IntValue(edtSmallInt, small))
      .Set("I", IntValue(edtInteger, small))
      .Set("D", DateValue(2021, 6, day));
  return row;
}

class ExpPrepareTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExpressionClock(&clock_); }
  void TearDown() override { SetExpressionClock(nullptr); }

  // The prepared form of a filter verified against row's columns.
  TExpressionPtr Prepared(std::string_view text, const TTestRow& row, bool caseInsensitive = false,
                          bool noPartial = false) {
    tree_ = VerifiedExpression(text, row, true);
    return TExpressionPtr(PrepareFilterExpression(tree_.get(), nullptr, row.Callback(), 0,
                                                  caseInsensitive, noPartial));
  }
  bool Holds(std::string_view text, const TTestRow& row, bool caseInsensitive = false,
             bool noPartial = false) {
    TExpressionPtr prepared = Prepared(text, row, caseInsensitive, noPartial);
    EvaluateExpression(prepared.get(), nullptr, nullptr, row.Callback(), 0);
    return Int16Value(*prepared) != 0;
  }

  TNoonClock clock_;
  TExpressionPtr tree_;
};

TEST_F(ExpPrepareTest, PrefixAndCaseRules) {
  struct Case {
    const char* filter;
    const char* name;  // nullptr: NULL
    bool caseInsensitive;
    bool noPartial;
    bool holds;
  } cases[] = {
      {"Name = 'Sm*'", "Smith", false, false, true}, {"Name = 'Sm*'", "Sm*", false, true, true},
      {"Name = 'Sm*'", "Smith", false, true, false}, {"Name = '*'", nullptr, false, false, true},
      {"Name <> '*'", "x", false, false, false},     {"Name = 'abc'", "ABC", true, false, true},
      {"Name = 'abc'", "ABC", false, false, false},  {"Name = 'ab*'", "ABX", true, false, true},
      {"Name <> 'ab*'", "abc", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Holds(c.filter, SampleRow(c.name, 1, 1), c.caseInsensitive, c.noPartial), c.holds)
        << c.filter << " / " << (c.name ? c.name : "NULL");
  }
  TExpressionPtr prefix = Prepared("Name = 'Sm*'", SampleRow("x", 1, 1));
  EXPECT_EQ(prefix->Kind, tkCompare);
  EXPECT_EQ(prefix->PartialLength, 2);
}

TEST_F(ExpPrepareTest, LikePrefixPatterns) {
  struct Case {
    const char* filter;
    TExpTokenKind kind;
    int32_t partialLength;
    const char* prefix;
  } cases[] = {
      {"Name LIKE 'ab%'", tkCompare, 2, "ab"},
      {"Name NOT LIKE 'ab%%'", tkCompare, 2, "ab"},
      {"Name LIKE 'あい%'", tkCompare, 2, "あい"},
      {"Name LIKE 'a_%'", tkExtended, 0, ""},
      {"Name LIKE '%b'", tkExtended, 0, ""},
      {"Name LIKE '%'", tkExtended, 0, ""},
      {"Name LIKE 'ab\\%%' ESCAPE '\\'", tkCompare, 3, "ab%"},
      {"Name LIKE 'a!%' ESCAPE '!'", tkExtended, 0, ""},
      {"Name LIKE 'a!_b%' ESCAPE '!'", tkCompare, 3, "a_b"},
  };
  for (const Case& c : cases) {
    TExpressionPtr prepared = Prepared(c.filter, SampleRow("x", 1, 1));
    EXPECT_EQ(prepared->Kind, c.kind) << c.filter;
    if (c.kind != tkCompare) continue;
    EXPECT_EQ(prepared->PartialLength, c.partialLength) << c.filter;
    EXPECT_EQ(TextOf(*prepared->Right), c.prefix) << c.filter;
  }
  EXPECT_FALSE(Holds("Name LIKE 'a!%' ESCAPE '!'", SampleRow("abc", 1, 1)));
  EXPECT_TRUE(Holds("Name LIKE 'a!%' ESCAPE '!'", SampleRow("a%", 1, 1)));
}

TEST_F(ExpPrepareTest, FoldingNeverNarrowsWithLoss) {
  struct Case {
    const char* filter;
    int64_t small;
    int32_t day;
    bool holds;
  } cases[] = {
      {"S = 70000", 4464, 1, false},
      {"S < 70000", 32767, 1, true},
      {"I < 2.5", 2, 1, true},
      {"I = 2.5", 2, 1, false},
      {"I = 2.0", 2, 1, true},
      {"D < CURRENT_TIMESTAMP", 0, 15, true},
      {"D > CURRENT_TIMESTAMP", 0, 15, false},
      {"D = CURRENT_DATE", 0, 15, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Holds(c.filter, SampleRow("x", c.small, c.day)), c.holds) << c.filter;
  }
  TExpressionPtr folded = Prepared("I = 2.0", SampleRow("x", 1, 1));
  EXPECT_EQ(folded->Right->DataType, edtInteger);
  EXPECT_EQ(folded->Right->Kind, tkConstant);
}

TEST_F(ExpPrepareTest, ConstantSubtreesFold) {
  TExpressionPtr notFalse = Prepared("NOT (1 = 2)", SampleRow("x", 1, 1));
  EXPECT_EQ(notFalse->Kind, tkConstant);
  EXPECT_EQ(Int16Value(*notFalse), 1);
  TTestRow row = SampleRow("x", 1, 1);
  TExpressionPtr tree = VerifiedExpression("-(2 + 3)", row);
  TExpressionPtr negated(
      PrepareFilterExpression(tree.get(), nullptr, row.Callback(), 0, false, false));
  EXPECT_EQ(negated->Kind, tkConstant);
  EXPECT_EQ(IntOf(*negated), -5);
  TExpressionPtr sum = Prepared("I > 2 + 3", row);
  EXPECT_EQ(sum->Right->Kind, tkConstant);
  EXPECT_EQ(IntOf(*sum->Right), 5);
}

// Random rows and random filters without the constructs preparation changes on purpose: the
// prepared and the unprepared filter select the same rows.
TEST_F(ExpPrepareTest, PreparedFiltersSelectTheSameRows) {
  std::mt19937 random(20240601);
  auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
  const char* names[] = {"a", "ab", "abc", "AB", "ab ", "b", "", nullptr, "あい", "a%"};
  const char* atoms[] = {"Name = 'ab'",
                         "Name <> 'ab'",
                         "Name > 'ab'",
                         "Name LIKE 'ab%'",
                         "Name NOT LIKE 'a%'",
                         "Name LIKE 'a_%'",
                         "Name LIKE '%'",
                         "Name LIKE 'a!%%' ESCAPE '!'",
                         "Name LIKE 'あ%'",
                         "Name IS NULL",
                         "Name IN ('a', 'ab')",
                         "UPPER(Name) = UPPER('ab')",
                         "SUBSTRING(Name FROM 1 FOR 2) = 'ab'",
                         "S = 70000",
                         "S < 70000",
                         "I < 2.5",
                         "I >= 2 * 2",
                         "(I + 3) * 2 > 10",
                         "I BETWEEN 1 + 1 AND 6",
                         "I IN (1, 2 + 1, NULL)",
                         "I MOD 3 = 1",
                         "-I < -2",
                         "D < CAST('2021-06-10' AS DATE) + 3",
                         "D - 1 > CAST('2021-06-05' AS DATE)",
                         "LENGTH(Name) = 2",
                         "Name || 'x' = 'abx'",
                         "I = NULL"};
  std::function<std::string(int)> filter = [&](int depth) -> std::string {
    const int shape = depth == 0 ? 0 : static_cast<int>(random() % 4);
    if (shape == 1) return "(" + filter(depth - 1) + ") AND (" + filter(depth - 1) + ")";
    if (shape == 2) return "(" + filter(depth - 1) + ") OR (" + filter(depth - 1) + ")";
    if (shape == 3) return "NOT (" + filter(depth - 1) + ")";
    return pick(atoms);
  };
  for (int f = 0; f < 100; ++f) {
    const std::string text = filter(3);
    for (int r = 0; r < 6; ++r) {
      const TTestRow row = SampleRow(pick(names), static_cast<int64_t>(random() % 12) - 3,
                                     static_cast<int32_t>(random() % 20) + 1);
      TExpressionPtr plain = VerifiedExpression(text, row, true);
      TExpressionPtr prepared(
          PrepareFilterExpression(plain.get(), nullptr, row.Callback(), 0, false, false));
      EvaluateExpression(plain.get(), nullptr, nullptr, row.Callback(), 0);
      EvaluateExpression(prepared.get(), nullptr, nullptr, row.Callback(), 0);
      ASSERT_EQ(Int16Value(*plain) != 0, Int16Value(*prepared) != 0) << text;
    }
  }
}

TEST(ExpTreeEditTest, MirrorAndAndExpressions) {
  TTestRow row = SampleRow("x", 1, 1);
  TExpressionPtr less = VerifiedExpression("5 < I", row);
  MirrorComparison(less.get());
  EXPECT_EQ(ExpressionToText(less.get()), "I > 5");
  TExpressionPtr equal = VerifiedExpression("I = 5", row);
  MirrorComparison(equal.get());
  EXPECT_EQ(ExpressionToText(equal.get()), "5 = I");

  TExpToken* slot = nullptr;
  TExpToken* first = VerifiedExpression("I = 1", row).release();
  AndExpressions(slot, first);
  EXPECT_EQ(slot, first);
  AndExpressions(slot, VerifiedExpression("I = 2", row).release());
  TExpressionPtr both(slot);
  EXPECT_EQ(both->Code, ecAnd);
  EXPECT_EQ(both->Left, first);
  EXPECT_EQ(ExpressionToText(both.get()), "I = 1 AND I = 2");
}

TEST(ExpTreeEditTest, Predicates) {
  TTestRow row = SampleRow("x", 1, 1);
  auto parse = [](const char* text) {
    return ParseWithOptions(text, epo::Filter | epo::Aggregates);
  };
  EXPECT_TRUE(ContainsAggregate(parse("SUM(x) + 1").get()));
  EXPECT_FALSE(ContainsColumnOutsideAggregate(parse("SUM(x) + 1").get()));
  EXPECT_TRUE(ContainsColumnOutsideAggregate(parse("SUM(x) + y").get()));
  EXPECT_FALSE(ContainsNotOperator(parse("-(NOT b)").get()));
  EXPECT_TRUE(ContainsNotOperator(parse("a AND NOT b").get()));
  EXPECT_TRUE(ContainsColumn(parse("-(a)").get()));
  EXPECT_FALSE(ContainsConstant(parse("a = b").get()));
  EXPECT_TRUE(ContainsTextSearch(parse("TEXTSEARCH('x' IN a) AND b").get()));
  EXPECT_TRUE(IsUpperLowerOfColumn(parse("UPPER(a)").get()));
  EXPECT_FALSE(IsUpperLowerOfColumn(parse("UPPER('a')").get()));
}

}  // namespace
}  // namespace kura
