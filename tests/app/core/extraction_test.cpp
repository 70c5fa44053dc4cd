// Extraction: the pattern rules, and the copy into the memory table with the unmarking of the rows
// the patterns do not accept, locally and against the real server on loopback.
#include "app/core/extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

TEST(ExtractionPatternTest, EachKindAcceptsItsValues) {
  struct Case {
    const char* typed;
    const char* value;
    bool holds;
  };
  const Case cases[] = {
      // 部分一致: contains the text between the stars.
      {"*会議*", "定例会議の準備", true},
      {"*会議*", "会議", true},
      {"*会議*", "打ち合わせ", false},
      {"*", "何でも", true},
      {"**", "x", true},
      // 前方一致: begins with the text.
      {"会議*", "会議室の予約", true},
      {"会議*", "定例会議", false},
      // 後方一致: ends with the text.
      {"*会議", "定例会議", true},
      {"*会議", "会議室", false},
      {"*議", "会議", true},
      // 完全一致: only the equal value.
      {"会議", "会議", true},
      {"会議", "会議室", false},
      {"会*議", "会*議", true},
      {"会*議", "会社の議題", false},
      // Case-sensitive and byte-exact.
      {"abc*", "ABCD", false},
      {"*Ｂ", "ａＢ", true},
      {"*Ｂ", "ａｂ", false},
      // An empty value fails every pattern, the empty core included.
      {"*", "", false},
      {"*会議*", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.value);
    EXPECT_EQ(kiwa::PatternHolds(kiwa::ClassifyPattern(c.typed), c.value), c.holds);
  }
  EXPECT_EQ(kiwa::ClassifyPattern("*会議").kind, kiwa::TPatternKind::kEndsWith);
  EXPECT_EQ(kiwa::ClassifyPattern("*会議").text, "会議");
  EXPECT_EQ(kiwa::ClassifyPattern("*").kind, kiwa::TPatternKind::kContains);
}

TEST(ExtractionPatternTest, AllMatchNeedsEveryPatternAndAnyMatchOne) {
  const std::vector<kiwa::TExtractionPattern> patterns = {kiwa::ClassifyPattern("会議*"),
                                                          kiwa::ClassifyPattern("*本社")};
  struct Case {
    std::vector<std::string> values;
    bool all;
    bool any;
  };
  const Case cases[] = {
      {{"会議A", "東京本社"}, true, true},
      {{"会議A", "支社"}, false, true},
      {{"出張", "東京本社"}, false, true},
      {{"出張", "支社"}, false, false},
      {{"", ""}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values[0] + " / " + c.values[1]);
    EXPECT_EQ(kiwa::RowAccepted(patterns, c.values, true), c.all);
    EXPECT_EQ(kiwa::RowAccepted(patterns, c.values, false), c.any);
  }
}

TEST(ExtractionPatternTest, UnmarkingStatementsStayBounded) {
  EXPECT_EQ(kiwa::MarkScript("idno", {}, false), "");
  EXPECT_EQ(kiwa::MarkScript("idno", {3, 8}, false),
            "UPDATE \"MEMORY/TEMP\" SET TyusyutuChk=false WHERE idno IN (3,8)");
  EXPECT_EQ(kiwa::MarkScript("idno", {5}, true),
            "UPDATE \"MEMORY/TEMP\" SET TyusyutuChk=true WHERE idno IN (5)");
  std::vector<int64_t> ids;
  for (int64_t id = 1; id <= 1001; ++id) ids.push_back(id);
  const std::string script = kiwa::MarkScript("idno", ids, false);
  // Three statements, one per line; every id appears once.
  size_t lines = 1;
  for (size_t at = script.find("\r\n"); at != std::string::npos; at = script.find("\r\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u);
  EXPECT_NE(script.find("IN (1,2,"), std::string::npos);
  EXPECT_NE(script.find(",500)\r\nUPDATE"), std::string::npos);
  EXPECT_NE(script.find("IN (1001)"), std::string::npos);
}

TEST(ExtractionPatternTest, CaptionNamesThePeriodAndTheCount) {
  EXPECT_EQ(kiwa::ExtractionCaption(20250301, 20250301, 2), "抽出結果 2025年 3月 1日 土曜 2件");
  EXPECT_EQ(kiwa::ExtractionCaption(20250227, 20250301, 5),
            "抽出結果 2025年 2月27日 木曜 ～ 2025年 3月 1日 土曜 5件");
}

class ExtractionTest : public AppDataTest, public ::testing::WithParamInterface<bool> {
 protected:
  ExtractionTest() : AppDataTest(GetParam()) {
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno AUTOINC, timeline INTEGER, koumoku1 VARCHAR(40), "
        "koumoku2 VARCHAR(40), num1 INTEGER, memo1 MEMO, delchk BOOLEAN DEFAULT FALSE, "
        "TyusyutuChk BOOLEAN DEFAULT FALSE)");
    kiwa::AD4->SQLExec(
        "INSERT INTO yotei_t (timeline, koumoku1, koumoku2, num1) VALUES (20250301, '定例会議', "
        "'本社', 1)\r\n"
        "INSERT INTO yotei_t (timeline, koumoku1, koumoku2, num1) VALUES (20250301, '会議室予約', "
        "'支社', 2)\r\n"
        "INSERT INTO yotei_t (timeline, koumoku1, koumoku2, num1) VALUES (20250302, '会議', "
        "'東京本社', 3)\r\n"
        "INSERT INTO yotei_t (timeline, koumoku1, num1) VALUES (20250302, '打ち合わせ会議', 4)\r\n"
        "INSERT INTO yotei_t (timeline, koumoku1, koumoku2, num1) VALUES (20250303, '出張', "
        "'本社', 5)\r\n"
        "INSERT INTO yotei_t (timeline, koumoku1, koumoku2, num1, delchk) VALUES (20250303, "
        "'会議', '本社', 6, true)");
    kiwa::ExtractionState = {};
  }
  ~ExtractionTest() override { kiwa::ExtractionState = {}; }

  // The ids of the marked live rows of the memory table.
  std::vector<std::string> marked() {
    return rows(
        "SELECT idno FROM \"MEMORY/TEMP\" WHERE TyusyutuChk=true and delchk=false ORDER BY idno");
  }
};

// Each kind with several rows to unmark, in both modes; the WHERE text narrows first and rows in
// the trash never take part.
TEST_P(ExtractionTest, PatternsUnmarkTheRowsTheyDoNotAccept) {
  struct Case {
    const char* fields;
    std::vector<std::string> patterns;
    bool allMatch;
    std::vector<std::string> ids;
  };
  const std::string where = "koumoku1 LIKE '%会議%'";
  const Case cases[] = {
      {"koumoku1", {"*会議*"}, true, {"1", "2", "3", "4"}},
      {"koumoku1", {"会議*"}, true, {"2", "3"}},
      {"koumoku1", {"*会議"}, true, {"1", "3", "4"}},
      {"koumoku1", {"会議"}, true, {"3"}},
      {"koumoku1,koumoku2", {"会議*", "*本社"}, true, {"3"}},
      {"koumoku1, koumoku2", {"会議*", "*本社"}, false, {"1", "2", "3"}},
      {"koumoku1,koumoku2", {"会議", "支社"}, false, {"2", "3"}},
      {"koumoku2", {"*"}, true, {"1", "2", "3"}},
      {"koumoku1", {"ない*"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + (c.allMatch ? " all " : " any ") + c.patterns[0]);
    const int count =
        kiwa::RunExtraction("idno", where, c.fields, "yotei_t", c.patterns, c.allMatch);
    EXPECT_EQ(count, static_cast<int>(c.ids.size()));
    EXPECT_EQ(marked(), c.ids);
    EXPECT_EQ(kiwa::ExtractionState.fieldList, c.fields);
    EXPECT_EQ(kiwa::ExtractionState.whereText, where);
    EXPECT_EQ(kiwa::ExtractionState.allMatch, c.allMatch);
    EXPECT_EQ(kiwa::ExtractionState.patterns, c.patterns);
  }
}

// Without pattern fields every row the WHERE text finds stays marked, and each extraction replaces
// the memory table of the one before.
TEST_P(ExtractionTest, AnEmptyFieldListKeepsEveryRowFound) {
  EXPECT_EQ(kiwa::RunExtraction("idno", "num1>=2", "", "yotei_t", {}, true), 4);
  EXPECT_EQ(marked(), (std::vector<std::string>{"2", "3", "4", "5"}));
  EXPECT_EQ(kiwa::RunExtraction("idno", "(timeline=20250301)", " ", "yotei_t", {}, false), 2);
  EXPECT_EQ(rows("SELECT idno FROM \"memory/temp\" ORDER BY idno"),
            (std::vector<std::string>{"1", "2"}));
}

// Names that are no plain column names and missing patterns are refused before anything runs;
// a WHERE text the engine cannot read raises the engine's error.
TEST_P(ExtractionTest, BadConditionsRaise) {
  ASSERT_EQ(kiwa::RunExtraction("idno", "num1=1", "", "yotei_t", {}, true), 1);
  EXPECT_THROW(kiwa::RunExtraction("idno", "num1>0", "koumoku1;DROP", "yotei_t", {"x"}, true),
               kura::Exception);
  EXPECT_THROW(kiwa::RunExtraction("idno", "num1>0", "koumoku1", "yotei_t x", {"x"}, true),
               kura::Exception);
  EXPECT_THROW(kiwa::RunExtraction("idno", "num1>0", "koumoku1,koumoku2", "yotei_t", {"x"}, true),
               kura::Exception);
  // The last extraction's rows and conditions are untouched.
  EXPECT_EQ(marked(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(kiwa::ExtractionState.whereText, "num1=1");
  EXPECT_THROW(kiwa::RunExtraction("idno", "koumoku1='", "", "yotei_t", {}, true), kura::Exception);
}

INSTANTIATE_TEST_SUITE_P(Editions, ExtractionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Server") : std::string("Local");
                         });

}  // namespace
}  // namespace kiwa_test
