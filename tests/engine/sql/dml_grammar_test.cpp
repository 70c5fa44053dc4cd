// The INSERT, UPDATE and DELETE grammar: the records it fills and the errors of its edge cases.
#include <gtest/gtest.h>

#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Runs writing statements through the parser and checks two outcomes: the exact error text of a
// malformed statement, and the query record that a well-formed one leaves behind. Error cases go
// through parseError and expect an empty string when the text parses. Record cases go through
// parse, or through Parse on a new statement, and then read tables, fields, values and commit
// options from the query. These tests create no tables, so names such as t and u matter only as
// text.
TEST_F(SqlTest, WritingStatementEdgeCasesGiveTheirMessages) {
  // Messages are compared whole, position included. In INSERT INTO t (a) (SELECT b FROM u) the
  // table name stands at column 13, the column list takes 15 to 17, and the second parenthesis is
  // reported at 19, so columns count from 1.
  const struct {
    const char* text;
    std::string message;  // "" when the statement parses
  } cases[] = {
      {"INSERT INTO t (SELECT a FROM u)", ""},
      {"INSERT INTO t (a) (SELECT b FROM u)",
       "Expected VALUES or SELECT but instead found ( in INSERT SQL statement at line 1, column "
       "19"},
      {"INSERT INTO t VALUES (1) COMMIT FLUSH INTERVAL 10",
       "Expected end of statement but instead found INTERVAL in INSERT SQL statement at line 1, "
       "column 39"},
      {"INSERT INTO t VALUES (1) COMMIT NOW",
       "Expected INTERVAL and/or FLUSH but instead found NOW in INSERT SQL statement at line 1, "
       "column 33"},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL x",
       "Expected Integer but instead found x in INSERT SQL statement at line 1, column 42"},
      // VALUES takes no qualified columns.
      {"INSERT INTO t VALUES (u.a)",
       "Invalid expression . found  in INSERT SQL statement at line 1, column 24"},
      {"INSERT INTO t VALUES ((SELECT a FROM u))",
       "Expected ) but instead found a in INSERT SQL statement at line 1, column 31"},
      {"INSERT t VALUES (1)",
       "Expected INTO but instead found t in INSERT SQL statement at line 1, column 8"},
      {"INSERT INTO t (a, 1) VALUES (1, 2)",
       "Expected column name but instead found 1 in INSERT SQL statement at line 1, column 19"},
      {"INSERT INTO t 5",
       "Expected VALUES or SELECT but instead found 5 in INSERT SQL statement at line 1, column "
       "15"},
      {"INSERT INTO t (a VALUES (1)",
       "Expected ) but instead found VALUES in INSERT SQL statement at line 1, column 18"},
      {"UPDATE t SET a = 1 FROM u",
       "Expected UPDATE table name but instead found u in UPDATE SQL statement at line 1, column "
       "25"},
      {"UPDATE t x SET a = 1 FROM t y",
       "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement at line "
       "1, column 29"},
      {"UPDATE t x SET a = 1 FROM \"c:\\db\\T.dat\" AS X", ""},
      {"UPDATE 5 SET a = 1",
       "Expected table name but instead found 5 in UPDATE SQL statement at line 1, column 8"},
      {"UPDATE t a = 1",
       "Expected SET but instead found = in UPDATE SQL statement at line 1, column 12"},
      {"UPDATE t SET a 1",
       "Expected = but instead found 1 in UPDATE SQL statement at line 1, column 16"},
      {"UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u)", ""},
      {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement at line 1, column 8"},
      // DELETE keeps no position for its tables.
      {"DELETE FROM t x, u x",
       "Duplicate table or table correlation name x in DELETE SQL statement at line 0, column 0"},
      {"DELETE FROM t WHERE a = 1 NOJOINOPTIMIZE JOINOPTIMIZECOSTS", ""},
  };
  for (const auto& c : cases) {
    // The cases leave out the common prefix. It is added only to real messages, because a
    // statement that parses must compare equal to an empty string.
    const std::string expected = c.message.empty() ? "" : "SQL parsing error - " + c.message;
    EXPECT_EQ(parseError(c.text), expected) << c.text;
  }
}

TEST_F(SqlTest, InsertRecords) {
  TQueryStatement& statement = newStatement();
  statement.Parse("INSERT INTO t VALUES (1, 'text', ?, ? + 1) COMMIT INTERVAL 0");
  TDataQuery& q = *statement.Query;
  EXPECT_TRUE(q.RequestLive);
  EXPECT_EQ(statement.TableName, "t");
  // Parameters inside expressions count too: the third value is a bare ? and the fourth is ? + 1,
  // which makes 2.
  EXPECT_EQ(statement.ParamCount, 2);
  // Without a column list the parser stores a single field named * for the target columns, so one
  // field stands against four values at this stage. The ASSERT guards the indexing below.
  ASSERT_EQ(q.UpdateFields.size(), 1u);
  EXPECT_EQ(q.UpdateFields[0]->ColumnName, "*");
  EXPECT_EQ(q.UpdateFields[0]->Column->ColumnName, "*");
  ASSERT_EQ(q.UpdateValues.size(), 4u);
  EXPECT_EQ(q.UpdateValues[1]->ClauseText, "'text'");
  EXPECT_EQ(q.UpdateValues[3]->ClauseText, "? + 1");
  EXPECT_EQ(q.CommitInterval, 0);
  // An interval of 0 is accepted, so the flag records that INTERVAL was written; it stays false
  // for the plain COMMIT FLUSH further down.
  EXPECT_TRUE(q.CommitIntervalGiven);
  EXPECT_EQ(q.SourceTables[0]->FromNumber, 1);

  TDataQuery& select = parse(
      "INSERT INTO yotei_t x EXCLUSIVE (x.timeline, memo1) SELECT a, b FROM u WHERE c = ? "
      "COMMIT INTERVAL 50 FLUSH");
  EXPECT_TRUE(select.SourceTables[0]->Exclusive);
  EXPECT_EQ(select.SourceTables[0]->CorrelationName, "x");
  ASSERT_EQ(select.UpdateFields.size(), 2u);
  // The qualifier is kept as written: x is the correlation name, not the table name yotei_t.
  EXPECT_EQ(select.UpdateFields[0]->TableName, "x");
  EXPECT_EQ(select.UpdateFields[0]->ColumnName, "timeline");
  EXPECT_EQ(select.UpdateFields[1]->ClauseText, "memo1");
  // The result columns and the WHERE belong to the sub-query, while the COMMIT options that follow
  // it are read from the outer INSERT.
  ASSERT_EQ(select.SubQueries.size(), 1u);
  EXPECT_EQ(select.SubQueries[0]->SubQueryKind, sqkInsertSelect);
  EXPECT_EQ(select.SubQueries[0]->ResultFields.size(), 2u);
  EXPECT_TRUE(select.SubQueries[0]->HasWhere);
  // INTERVAL followed by FLUSH sets both options; the reverse order is one of the error cases
  // above.
  EXPECT_EQ(select.CommitInterval, 50);
  EXPECT_TRUE(select.CommitFlush);

  // A parenthesis after the table name can open a column list or a SELECT. Here it opens a SELECT,
  // so the target is * again.
  TDataQuery& parenthesised = parse("INSERT INTO t (SELECT * FROM u) COMMIT FLUSH");
  EXPECT_EQ(parenthesised.UpdateFields[0]->ColumnName, "*");
  EXPECT_TRUE(parenthesised.SubQueries[0]->SelectStar);
  EXPECT_TRUE(parenthesised.CommitFlush);
  EXPECT_FALSE(parenthesised.CommitIntervalGiven);
}

TEST_F(SqlTest, UpdateAndDeleteRecords) {
  TDataQuery& update = parse(
      "UPDATE set_t s SET s.MEMO1 = ?, S3 = UPPER(s.S3) || 'x' FROM set_t s, (u JOIN v ON "
      "u.a = v.a) WHERE s.S = ? AND s.k = u.k COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  EXPECT_TRUE(update.RequestLive);
  ASSERT_EQ(update.UpdateFields.size(), 2u);
  EXPECT_EQ(update.UpdateFields[0]->TableName, "s");
  EXPECT_EQ(update.UpdateFields[0]->ColumnName, "MEMO1");
  // Values pair with fields by index, so entry 1 is the whole expression assigned to S3.
  EXPECT_EQ(update.UpdateValues[1]->ClauseText, "UPPER(s.S3) || 'x'");
  // The FROM clause names set_t s again, but that is the updated table and gets no second entry:
  // the three are s, u and v.
  ASSERT_EQ(update.SourceTables.size(), 3u);
  EXPECT_EQ(update.SourceTables[1]->TableName, "u");
  EXPECT_EQ(update.SourceTables[1]->FromNumber, 2);
  // Only the ON clause gives a join expression here; the comma and the comparison s.k = u.k in
  // WHERE add none while parsing.
  EXPECT_EQ(update.JoinExpressions.size(), 1u);
  EXPECT_TRUE(update.HasJoins && update.HasWhere && update.CommitFlush);
  EXPECT_TRUE(update.NoJoinOptimize && update.JoinOptimizeCosts);
  // One parameter stands in SET and one in WHERE; both are counted on the statement that owns the
  // query.
  EXPECT_EQ(update.Statement->ParamCount, 2);

  TDataQuery& remove = parse(
      "DELETE FROM yotei_t y EXCLUSIVE, trash\\old o LEFT JOIN z ON z.id = o.id WHERE y.idno = "
      "o.idno COMMIT INTERVAL 100");
  ASSERT_EQ(remove.SourceTables.size(), 3u);
  EXPECT_EQ(remove.SourceTables[0]->TableName, "yotei_t");
  EXPECT_TRUE(remove.SourceTables[0]->Exclusive);
  EXPECT_EQ(remove.SourceTables[0]->Line, 0);
  // The doubled backslash is C++ escaping. The SQL text reads trash\old, which splits into
  // database and table name.
  EXPECT_EQ(remove.SourceTables[1]->DatabaseName, "trash");
  EXPECT_EQ(remove.SourceTables[1]->TableName, "old");
  // LEFT JOIN without the word OUTER still gives the left outer type.
  EXPECT_EQ(remove.JoinExpressions[0]->JoinType, jtLeftOuter);
  EXPECT_EQ(remove.CommitInterval, 100);
  EXPECT_TRUE(remove.HasJoins);
}

}  // namespace
}  // namespace kura
