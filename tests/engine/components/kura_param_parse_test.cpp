/*
 * Tests the free function ParseSQL, which cuts one statement at a time out of a script and turns
 * each :name marker into a question mark. The caller owns position, line and column, all counted
 * from 1, and hands the same variables to each call, so one call starts where the last one
 * stopped. The cut it returns carries the text, the marker names in order and the place where the
 * statement began. A script is used up when position is one past its last character.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/kura_params.h"

namespace kura {
namespace {

using Names = std::vector<std::string>;

// A colon counts as a marker only outside quotes, brackets and comments. A colon without a name
// still becomes a question mark but adds no name, so "::a" gives two question marks and one name.
// An unclosed quote, bracket or comment runs to the end of the text.
TEST(ParseSQL, ReplacesMarkersAndKeepsQuotesBracketsAndComments) {
  const struct {
    const char* sql;
    const char* text;
    Names names;
  } cases[] = {
      {"SELECT * FROM t WHERE a = :a AND b = :a",
       "SELECT * FROM t WHERE a = ? AND b = ?",
       {"a", "a"}},
      {"SELECT '12:30', :12 FROM t", "SELECT '12:30', ? FROM t", {"12"}},
      {"x = :\"my name\" + :[other name]", "x = ? + ?", {"my name", "other name"}},
      {":\"a\"\"b\" + 1", "? + 1", {"a\"b"}},
      {"'it''s :x' :y", "'it''s :x' ?", {"y"}},
      {"\"col:a\" = :b", "\"col:a\" = ?", {"b"}},
      {"[x:y] = :z", "[x:y] = ?", {"z"}},
      {"a -- :c\n:d", "a -- :c\n?", {"d"}},
      {"a /* :c\n */ :d", "a /* :c\n */ ?", {"d"}},
      {"a /* :c", "a /* :c", {}},
      {"'open :x", "'open :x", {}},
      {"[open :x", "[open :x", {}},
      {"a : b", "a ? b", {}},
      {"::a", "??", {"a"}},
      {":a_1!$@+:b", "?+?", {"a_1!$@", "b"}},
      {":名前 = 1", "? = 1", {"名前"}},
      {":[unclosed", "?", {"unclosed"}},
      {":\"unclosed", "?", {"unclosed"}},
      {"x:", "x?", {}},
  };
  for (const auto& c : cases) {
    size_t position = 1;
    int line = 1, column = 1;
    const std::string sql = c.sql;
    TSQLStatementCut cut = ParseSQL(sql, position, line, column);
    EXPECT_EQ(cut.statementText, c.text) << c.sql;
    EXPECT_EQ(cut.paramNames, c.names) << c.sql;
    EXPECT_EQ(position, sql.size() + 1) << c.sql;
  }
}

// The semicolon is dropped, while blanks, line breaks and comments after it stay with the
// statement it ends. In the first script the semicolon is character 9 and the blank character 10,
// so the next statement starts at 11.
TEST(ParseSQL, CutsStatementsWithTheirPositions) {
  struct Step {
    const char* text;
    size_t position;  // after the call
    int line, column;
    int statementLine, statementColumn;
  };
  const struct {
    const char* sql;
    std::vector<Step> steps;
  } scripts[] = {
      // Three statements on one line: each gets its true column.
      {"SELECT 1; SELECT 2;  SELECT 3",
       {{"SELECT 1 ", 11, 1, 11, 1, 1},
        {"SELECT 2  ", 22, 1, 22, 1, 11},
        {"SELECT 3", 30, 1, 30, 1, 22}}},
      // CR LF, CR and LF each count as one line break.
      {"a\r\nb;\rc;\nd",
       {{"a\r\nb\r", 7, 3, 1, 1, 1}, {"c\n", 10, 4, 1, 3, 1}, {"d", 11, 4, 2, 4, 1}}},
      // A line break inside a literal counts; the comment after ";" belongs to the statement.
      {"'a\nb' ; -- note\nx", {{"'a\nb'  -- note\n", 17, 3, 1, 1, 1}, {"x", 18, 3, 2, 3, 1}}},
      // Two line breaks: CR CR LF.
      {"a;\r\r\nb", {{"a\r\r\n", 6, 3, 1, 1, 1}, {"b", 7, 3, 2, 3, 1}}},
  };
  for (const auto& script : scripts) {
    const std::string sql = script.sql;
    size_t position = 1;
    int line = 1, column = 1;
    // The three variables are not reset between steps, so a wrong result in one step also shifts
    // those after it.
    for (const Step& step : script.steps) {
      TSQLStatementCut cut = ParseSQL(sql, position, line, column);
      EXPECT_EQ(cut.statementText, step.text) << sql;
      EXPECT_EQ(position, step.position) << sql << " / " << step.text;
      EXPECT_EQ(line, step.line) << sql << " / " << step.text;
      EXPECT_EQ(column, step.column) << sql << " / " << step.text;
      EXPECT_EQ(cut.statementLine, step.statementLine) << sql << " / " << step.text;
      EXPECT_EQ(cut.statementColumn, step.statementColumn) << sql << " / " << step.text;
    }
    EXPECT_EQ(position, sql.size() + 1) << sql;
  }

  // Without a line break the column continues from the entry column.
  size_t position = 1;
  int line = 3, column = 5;
  TSQLStatementCut cut = ParseSQL("SELECT 1", position, line, column);
  EXPECT_EQ(cut.statementLine, 3);
  EXPECT_EQ(cut.statementColumn, 5);
  EXPECT_EQ(line, 3);
  // Eight characters read from column 5 leave the column at 13.
  EXPECT_EQ(column, 13);
}

}  // namespace
}  // namespace kura
