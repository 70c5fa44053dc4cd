// The SELECT grammar: the records it fills and the errors of its edge cases.
#include <gtest/gtest.h>

#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Each statement is run through parseError and the whole message is compared, so wording, line,
// column and even the two spaces after "found" in the "Invalid expression" cases are fixed by this
// table. Changing the order in which the grammar checks things can therefore fail a case even when
// the statement is still refused.
TEST_F(SqlTest, SelectEdgeCasesGiveTheirMessages) {
  // Columns count from 1. An unexpected token is reported at its own first character, while a
  // "Missing" message points one past the end of the text: "SELECT a" has 8 characters and reports
  // column 9. Nested aggregates are reported at the outer call, so SUM(COUNT(a)) gives column 8,
  // where SUM starts, and not column 12, where COUNT starts.
  const struct {
    const char* text;
    std::string message;  // "" when the statement parses
  } cases[] = {
      {"SELECT @@IDENTITY", ""},
      {"SELECT @@IDENTITY;", ""},
      {"SELECT @@IDENTITY x",
       "Expected end of statement but instead found x in SELECT SQL statement at line 1, column "
       "19"},
      {"SELECT @@x",
       "Expected IDENTITY but instead found x in SELECT SQL statement at line 1, column 10"},
      {"SELECT a FROM t LEFT x",
       "Expected JOIN but instead found x in SELECT SQL statement at line 1, column 22"},
      {"SELECT a FROM t JOIN u", "Missing ON in SELECT SQL statement at line 1, column 23"},
      // FULL after a table is its correlation name; after a JOIN clause it is refused.
      {"SELECT a FROM t FULL", ""},
      {"SELECT a FROM t JOIN u ON t.a = u.a FULL JOIN v ON u.a = v.a",
       "Invalid expression FULL found  in SELECT SQL statement at line 1, column 37"},
      // Parentheses only around a table followed by JOIN clauses.
      {"SELECT a FROM (t)",
       "Expected end of statement but instead found ) in SELECT SQL statement at line 1, column "
       "17"},
      {"SELECT a FROM ((t JOIN u ON t.a = u.a) JOIN v ON v.a = t.a)", ""},
      {"SELECT a FROM (t JOIN u ON t.a = u.a WHERE a = 1",
       "Expected ) but instead found WHERE in SELECT SQL statement at line 1, column 38"},
      {"SELECT a FROM t GROUP a",
       "Expected BY but instead found a in SELECT SQL statement at line 1, column 23"},
      {"SELECT a FROM t ORDER BY 'a'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "'a' in "
       "SELECT SQL statement at line 1, column 26"},
      {"SELECT a FROM t ORDER BY a + 1",
       "Expected end of statement but instead found + in SELECT SQL statement at line 1, column "
       "28"},
      {"SELECT a FROM t ORDER BY (a + 1)",
       "Expected column name, or constant value but instead found + in SELECT SQL statement at "
       "line 1, column 29"},
      {"SELECT SUM(a) + b FROM t",
       "Invalid use of non-aggregated column in expression in SELECT SQL statement at line 1, "
       "column 17"},
      {"SELECT SUM(COUNT(a)) FROM t",
       "Invalid nesting of aggregate functions in SELECT SQL statement at line 1, column 8"},
      {"SELECT COUNT(*) * 2, MAX(a) - MIN(a) FROM t", ""},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
       "Invalid expression INTO found  in SELECT SQL statement at line 1, column 38"},
      {"SELECT a FROM t UNION SELECT b INTO x FROM u",
       "Invalid expression INTO found  in SELECT SQL statement at line 1, column 32"},
      {"SELECT a FROM t UNION INSERT INTO u VALUES (1)",
       "Expected SELECT but instead found INSERT in SELECT SQL statement at line 1, column 23"},
      // A written ORDER BY is never followed by a set operation.
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement at line 1, "
       "column "
       "28"},
      {"SELECT a FROM t TOP x",
       "Expected Integer but instead found x in SELECT SQL statement at line 1, column 21"},
      {"SELECT a FROM t LOCALE CODE 999999",
       "Expected locale code but instead found 999999 in SELECT SQL statement at line 1, column "
       "29"},
      {"SELECT a FROM t LOCALE 'ANSI Standard'",
       "Expected locale constant but instead found 'ANSI Standard' in SELECT SQL statement at line "
       "1, "
       "column 24"},
      {"SELECT a FROM t ENCRYPTED 'x'",
       "Expected WITH but instead found 'x' in SELECT SQL statement at line 1, column 27"},
      {"SELECT a FROM t ENCRYPTED WITH x",
       "Expected String but instead found x in SELECT SQL statement at line 1, column 32"},
      {"SELECT a AS 1 FROM t",
       "Expected column name but instead found 1 in SELECT SQL statement at line 1, column 13"},
      {"SELECT a FROM", "Missing table name in SELECT SQL statement at line 1, column 14"},
      {"SELECT a", "Missing FROM in SELECT SQL statement at line 1, column 9"},
      {"SELECT a FROM t AS",
       "Missing table correlation name in SELECT SQL statement at line 1, column 19"},
      {"SELECT a FROM t WHERE b = ? ORDER BY 1 NOCASE TOP 3 LOCALE CODE 0 ENCRYPTED WITH 'p' "
       "NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       ""},
      // Options out of their order are not read.
      {"SELECT a FROM t WHERE a = 1 LOCALE CODE 0 TOP 3",
       "Expected end of statement but instead found TOP in SELECT SQL statement at line 1, column "
       "43"},
      {"SELECT a FROM t WHERE a = (SELECT b FROM u)",
       "Expected ) but instead found b in SELECT SQL statement at line 1, column 35"},
      {"SELECT a FROM t HAVING b IN (SELECT c FROM u)",
       "Invalid expression SELECT found  in SELECT SQL statement at line 1, column 30"},
  };
  for (const auto& c : cases) {
    // The table leaves out the prefix shared by all the errors. It is added only to a non-empty
    // message, because a statement that parses must compare equal to "" with nothing in front.
    const std::string expected = c.message.empty() ? "" : "SQL parsing error - " + c.message;
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
    // failing statements, each named by its text.
    EXPECT_EQ(parseError(c.text), expected) << c.text;
  }
}

TEST_F(SqlTest, SelectListRecords) {
  // The ten items cover the forms a select item can take: plain, qualified and aliased columns, an
  // expression, lone aggregates and aggregates inside an expression. All checks on q come before
  // the next parse call, so the test does not depend on a record outliving a later parse.
  TDataQuery& q = parse(
      "SELECT DISTINCT t.a, b AS bee, c cee, a + 1, COUNT(*), SUM(t.x) total, AVG(y) * 2 + "
      "STDDEV(z), LIST(w), LIST(w, '; '), RUNSUM(v + 1) FROM t");
  EXPECT_TRUE(q.Distinct);
  // The comma inside LIST(w, '; ') belongs to the call and does not start an eleventh item. ASSERT
  // stops the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(q.ResultFields.size(), 10u);
  const TResultField& a = *q.ResultFields[0];
  EXPECT_EQ(a.TableName, "t");
  EXPECT_EQ(a.ColumnName, "a");
  // With no alias written, the column name alone is used, without its table qualifier;
  // AliasIsDefault tells this apart from an alias the statement gave.
  EXPECT_EQ(a.Alias, "a");
  EXPECT_TRUE(a.AliasIsDefault);
  EXPECT_FALSE(a.IsExpression);
  EXPECT_EQ(a.ClauseText, "t.a");
  EXPECT_EQ(q.ResultFields[1]->Alias, "bee");
  EXPECT_FALSE(q.ResultFields[1]->AliasIsDefault);
  EXPECT_EQ(q.ResultFields[2]->Alias, "cee");
  // The clause text stops before the alias: "c cee" keeps only "c".
  EXPECT_EQ(q.ResultFields[2]->ClauseText, "c");
  EXPECT_TRUE(q.ResultFields[3]->IsExpression);
  EXPECT_EQ(q.ResultFields[3]->ClauseText, "a + 1");
  const TResultField& count = *q.ResultFields[4];
  EXPECT_EQ(count.AggregateKind, akCount);
  EXPECT_EQ(count.ColumnName, "*");
  // An aggregate without an alias stays unnamed at this stage, unlike a plain column, which takes
  // its own name.
  EXPECT_EQ(count.Alias, "");
  EXPECT_FALSE(count.IsExpression);
  const TResultField& total = *q.ResultFields[5];
  EXPECT_EQ(total.AggregateKind, akSum);
  EXPECT_EQ(total.TableName, "t");
  EXPECT_EQ(total.ColumnName, "x");
  EXPECT_EQ(total.Alias, "total");
  // The item is AVG(y) * 2 + STDDEV(z). The root of its tree is the addition, Left is the product
  // and Left->Left is the AVG node, which is the path followed below.
  const TResultField& mixed = *q.ResultFields[6];
  EXPECT_TRUE(mixed.IsExpression);
  EXPECT_TRUE(mixed.ContainsAggregate);
  // Only AVG and STDDEV, which sit inside a larger expression, get an entry here, in the order
  // they are written. COUNT, SUM, LIST and RUNSUM are whole items and already have their own
  // result fields.
  ASSERT_EQ(q.AggregateReferences.size(), 2u);
  EXPECT_TRUE(q.AggregateReferences[0]->IsHidden);
  EXPECT_EQ(q.AggregateReferences[0]->AggregateKind, akAvg);
  EXPECT_EQ(q.AggregateReferences[0]->ColumnName, "y");
  EXPECT_EQ(q.AggregateReferences[1]->AggregateKind, akStdDev);
  // The aggregate inside the expression points at its hidden field.
  EXPECT_EQ(mixed.Expression->Left->Left->SourceTable, q.AggregateReferences[0].get());
  // A comma is the separator when LIST has no second argument.
  EXPECT_EQ(q.ResultFields[7]->ListSeparator, ",");
  EXPECT_EQ(q.ResultFields[8]->ListSeparator, "; ");
  EXPECT_EQ(q.ResultFields[9]->AggregateKind, akRunSum);
  // This aggregate stands alone as COUNT(*) does, yet it is marked as an expression; its argument
  // is v + 1.
  EXPECT_TRUE(q.ResultFields[9]->IsExpression);
  EXPECT_TRUE(q.HasAvg && q.HasStdDev && q.HasRunSum);
  EXPECT_TRUE(q.HasExpressionColumns && q.HasAggregateExpressions);
  EXPECT_FALSE(q.SelectStar);
  // SelectStar holds for a star that is the whole list, qualified or not; a second item beside it
  // clears the flag.
  EXPECT_TRUE(parse("SELECT t.* FROM t").SelectStar);
  EXPECT_TRUE(parse("SELECT * FROM t").SelectStar);
  EXPECT_FALSE(parse("SELECT *, a FROM t").SelectStar);
  // A bare word after an item that is not INTO or FROM is its alias.
  EXPECT_EQ(parse("SELECT a WHERE FROM t").ResultFields[0]->Alias, "WHERE");
  EXPECT_TRUE(parse("SELECT @@identity").SelectIdentity);
}

TEST_F(SqlTest, FromAndJoinRecords) {
  // Tables from the comma list and from the JOIN clauses go into one list in written order: t, u,
  // v, w, y, z. Each of the four JOIN clauses also adds a join record, so the first join's table
  // is SourceTables[2].
  TDataQuery& q = parse(
      "SELECT * FROM t EXCLUSIVE, \"c:\\data\\u.dat\" AS uu LEFT OUTER JOIN v ON v.a = uu.a "
      "RIGHT JOIN [w] x ON x.b = v.b INNER JOIN y ON y.c = ? JOIN z ON z.d = y.d");
  ASSERT_EQ(q.SourceTables.size(), 6u);
  const TSourceTable& t = *q.SourceTables[0];
  EXPECT_EQ(t.TableName, "t");
  EXPECT_EQ(t.CorrelationName, "t");
  EXPECT_EQ(t.DatabaseName, database_->GetDatabaseName());
  EXPECT_TRUE(t.Exclusive);
  // FromNumber counts from 1 while the list index counts from 0, so the table at index 5 has
  // number 6.
  EXPECT_EQ(t.FromNumber, 1);
  EXPECT_EQ(t.Line, 1);
  EXPECT_EQ(t.Column, 15);
  const TSourceTable& u = *q.SourceTables[1];
  EXPECT_EQ(u.TableName, "u");
  EXPECT_EQ(u.DatabaseName, "c:\\data");
  EXPECT_EQ(u.CorrelationName, "uu");
  EXPECT_EQ(q.SourceTables[3]->CorrelationName, "x");
  EXPECT_EQ(q.SourceTables[5]->FromNumber, 6);
  EXPECT_TRUE(q.HasJoins);
  ASSERT_EQ(q.JoinExpressions.size(), 4u);
  EXPECT_EQ(q.JoinExpressions[0]->JoinType, jtLeftOuter);
  EXPECT_EQ(q.JoinExpressions[0]->Table, q.SourceTables[2].get());
  // OUTER is optional: RIGHT JOIN gives the outer type. In the same way, a bare JOIN gives the
  // same type as INNER JOIN.
  EXPECT_EQ(q.JoinExpressions[1]->JoinType, jtRightOuter);
  EXPECT_EQ(q.JoinExpressions[2]->JoinType, jtInner);
  EXPECT_EQ(q.JoinExpressions[3]->JoinType, jtInner);
  EXPECT_EQ(ExpressionToText(q.JoinExpressions[0]->Condition.get()), "v.a = uu.a");

  TDataQuery& memory = parse("SELECT * FROM \"MEMORY/TEMP\" JOINOPTIMIZECOSTS");
  // The database part is stored as "Memory" whatever case was written, and a forward slash
  // separates it as well as a backslash. The table name keeps its case.
  EXPECT_EQ(memory.SourceTables[0]->DatabaseName, "Memory");
  EXPECT_EQ(memory.SourceTables[0]->TableName, "TEMP");
  // The option word right after a table is its correlation name.
  EXPECT_EQ(memory.SourceTables[0]->CorrelationName, "JOINOPTIMIZECOSTS");
  EXPECT_FALSE(memory.JoinOptimizeCosts);
  // Here a WHERE condition stands between the table and the word, so it can no longer be a
  // correlation name and is read as the option.
  EXPECT_TRUE(parse("SELECT * FROM t WHERE a = 1 JOINOPTIMIZECOSTS").JoinOptimizeCosts);
  TDataQuery& twoNames = parse("SELECT * FROM Memory\\temp, \"\\root\\r\"");
  EXPECT_EQ(twoNames.SourceTables[0]->DatabaseName, "Memory");
  EXPECT_EQ(twoNames.SourceTables[0]->TableName, "temp");
  EXPECT_EQ(twoNames.SourceTables[1]->TableName, "r");
  EXPECT_EQ(twoNames.SourceTables[1]->DatabaseName, "\\root");
}

TEST_F(SqlTest, ClauseRecords) {
  TDataQuery& q = parse(
      "SELECT a, COUNT(*) INTO result FROM t WHERE a > ? AND b IN (SELECT c FROM u WHERE d = ?) "
      "GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY 2 DESC, t.a ASC, 65537 NOCASE TOP 10 "
      "LOCALE CODE 0 ENCRYPTED WITH 'secret' NOJOINOPTIMIZE");
  EXPECT_EQ(q.TargetTableName, "result");
  EXPECT_FALSE(q.RequestLive);
  EXPECT_TRUE(q.HasWhere);
  // Only the first five characters are compared, which leaves the printed form of the IN subquery
  // out of this test.
  EXPECT_EQ(ExpressionToText(q.WhereCondition.get()).substr(0, 5), "a > ?");
  ASSERT_EQ(q.SubQueries.size(), 1u);
  const TDataQuery& sub = *q.SubQueries[0];
  EXPECT_EQ(sub.SubQueryKind, sqkIn);
  EXPECT_TRUE(sub.RequestLive);
  EXPECT_EQ(sub.ParentQuery, &q);
  // The subquery's text excludes the parentheses around it.
  EXPECT_EQ(sub.StatementText, "SELECT c FROM u WHERE d = ?");
  // The IN subquery has no ORDER BY of its own, so the parser gives it one on column 1 and flags
  // it as implicit.
  EXPECT_TRUE(sub.ImplicitOrderBy);
  ASSERT_EQ(sub.OrderByFields.size(), 1u);
  EXPECT_EQ(sub.OrderByFields[0]->ColumnNumber, 1);
  EXPECT_EQ(sub.OrderByFields[0]->ClauseText, "1");
  // Parameters are counted for the whole statement: one ? in the outer WHERE and one inside the
  // subquery make 2.
  EXPECT_EQ(q.Statement->ParamCount, 2);
  EXPECT_TRUE(q.Grouped);
  ASSERT_EQ(q.GroupByFields.size(), 2u);
  EXPECT_EQ(q.GroupByFields[0]->ColumnName, "a");
  EXPECT_EQ(q.GroupByFields[1]->ColumnNumber, 2);
  EXPECT_TRUE(q.HasHaving && q.HavingGiven);
  // Entries may be a column number or a name. The third guards against narrowing: cut to 16 bits,
  // 65537 would become 65537 - 65536 = 1 and silently sort by the first column.
  ASSERT_EQ(q.OrderByFields.size(), 3u);
  EXPECT_EQ(q.OrderByFields[0]->ColumnNumber, 2);
  EXPECT_TRUE(q.OrderByFields[0]->Descending);
  EXPECT_EQ(q.OrderByFields[1]->TableName, "t");
  EXPECT_EQ(q.OrderByFields[1]->ColumnName, "a");
  EXPECT_FALSE(q.OrderByFields[1]->Descending);
  EXPECT_EQ(q.OrderByFields[1]->ClauseText, "t.a");
  // A column number is kept whole: 65537 is not column 1.
  EXPECT_EQ(q.OrderByFields[2]->ColumnNumber, 65537);
  EXPECT_TRUE(q.OrderByNoCase);
  EXPECT_FALSE(q.ImplicitOrderBy);
  EXPECT_EQ(q.TopCount, 10);
  // A code of 0 is accepted as a locale, so a separate flag records that the clause was written.
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_EQ(q.LocaleID, 0u);
  EXPECT_TRUE(q.Encrypted && q.EncryptedGiven);
  EXPECT_EQ(q.Password, "secret");
  EXPECT_TRUE(q.NoJoinOptimize);
  TDataQuery& empty = parse("SELECT a FROM t ENCRYPTED WITH ''");
  // Encrypted and EncryptedGiven are separate: the clause can be present while encryption stays
  // off.
  EXPECT_FALSE(empty.Encrypted);
  EXPECT_TRUE(empty.EncryptedGiven);
}

TEST_F(SqlTest, SetOperationRecords) {
  // The chain is kept flat: the first SELECT is the query itself, and the six that follow are
  // listed in its MergeQueries in written order, each with the first query as its parent. The TOP
  // 5 after the second SELECT does not end the chain.
  TDataQuery& q = parse(
      "(SELECT a FROM t) UNION SELECT b FROM u TOP 5 UNION ALL SELECT c FROM v INTERSECT "
      "SELECT d FROM w INTERSECT ALL (SELECT e FROM x) EXCEPT DISTINCT SELECT f FROM y EXCEPT ALL "
      "SELECT g FROM z ORDER BY 1 TOP 3");
  EXPECT_TRUE(q.InParentheses);
  ASSERT_EQ(q.MergeQueries.size(), 6u);
  // The expected kinds follow the statement from left to right. EXCEPT DISTINCT gives the same
  // kind as a plain EXCEPT would, so only ALL has kinds of its own.
  const uint8_t operations[] = {soUnion,        soUnionAll, soIntersect,
                                soIntersectAll, soExcept,   soExceptAll};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(q.MergeQueries[i]->SetOperation, operations[i]);
    EXPECT_TRUE(q.MergeQueries[i]->RequestLive);
    EXPECT_EQ(q.MergeQueries[i]->ParentQuery, &q);
  }
  // The operand reads its own options; the trailing ORDER BY and TOP are the first query's.
  EXPECT_EQ(q.MergeQueries[0]->TopCount, 5);
  EXPECT_TRUE(q.MergeQueries[3]->InParentheses);
  EXPECT_EQ(q.MergeQueries[5]->OrderByFields.size(), 0u);
  EXPECT_EQ(q.OrderByFields.size(), 1u);
  EXPECT_EQ(q.TopCount, 3);
  // The text starts at SELECT, after the opening parenthesis, but runs on past the closing one,
  // because the set operations that follow belong to this query. The 17 characters are the 15 of
  // "SELECT a FROM t", the parenthesis and a space.
  EXPECT_EQ(q.StatementText.substr(0, 17), "SELECT a FROM t) ");
}

}  // namespace
}  // namespace kura
