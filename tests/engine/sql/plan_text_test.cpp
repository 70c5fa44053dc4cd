// Plan texts of executions, compared line by line with the execution time and the costs masked:
// a live single-table SELECT, a canned GROUP BY with HAVING, a join of three tables, and the
// writing statements (INSERT VALUES, INSERT ... SELECT, UPDATE through an index, DELETE with an IN
// sub-query).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Runs statements with their plan wanted and turns the plan text into lines that compare equal
// from one run to the next. The plan() taking a text prepares a new statement and passes it to the
// plan() taking a statement, which executes, splits and masks; tests that repeat an execution call
// the latter directly. joined() then makes one string of the lines, to set beside a literal or an
// earlier run. The counts in "has 3 rows" and "rows affected" stay unmasked, so an expected text
// depends on the rows added by the constructor and on what earlier statements of the same test
// wrote.
class PlanTextTest : public SqlTest {
 protected:
  PlanTextTest() {
    makeTable("a", {"x"});
    makeTable("b", {"x", "y"});
    makeTable("c", {"y"});
    // The expected row counts rest on these values. In b, x = 1 occurs twice and x = 3 once, so
    // one group passes COUNT(*) > 1; a.x = 2 has no partner in b, and b.y = 20 has none in c.
    addRows("a", {{1}, {2}, {3}});
    addRows("b", {{1, 10}, {1, 20}, {3, 30}});
    addRows("c", {{10}, {30}});
  }

  // The plan lines of text's execution, times and byte counts masked as "#".
  std::vector<std::string> plan(const std::string& text, bool live) {
    TQueryStatement& statement = newStatement();
    // Set before Prepare and Execute. With true the expected plan says the result set will be
    // live; the grouped and joined SELECTs pass false and expect a canned one.
    statement.RequestLive = live;
    statement.Prepare(text);
    return plan(statement);
  }
  // The same for one more execution of statement.
  std::vector<std::string> plan(TQueryStatement& statement) {
    TDataCursor* cursor = nullptr;
    std::string plan;
    // The fifth argument asks for the plan, and the last one receives it. Unlike the text
    // overload, nothing is prepared here, so a second call with the same statement is a true
    // re-execution.
    statement.Execute(cursor, 0, nullptr, nullptr, true, plan);
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line ends in "\r\n", so the next starts at end + 2. Text after the last "\r\n" would be
    // dropped, which means the closing rule must be terminated too for it to be the last element.
    for (size_t end; (end = plan.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(plan.substr(start, end - start));
    for (std::string& line : lines) {
      // The patterns see one line at a time, after the split, so a phrase broken across two lines
      // would keep its number. Line breaks are also left where the text had them with the real
      // numbers in it.
      line = std::regex_replace(line, std::regex("in [0-9.]+ seconds"), "in # seconds");
      // The optional "s" covers both wordings in the expected plans, "costs # bytes" for a
      // condition and "cost # bytes per candidate row" for a sub-query; $1 puts back the one that
      // was found.
      line = std::regex_replace(line, std::regex("(costs?) [0-9]+ bytes"), "$1 # bytes");
      line = std::regex_replace(line, std::regex("covers [0-9]+ rows"), "covers # rows");
    }
    return lines;
  }
};

// The expected plans, one line per line of the text.
const char* const kLivePlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

SELECT x FROM a WHERE x > 1

Tables Involved
---------------

a (a) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be ordered by the primary index for the table a

WHERE Clause Execution
----------------------

The expression:

x > 1

is UN-OPTIMIZED, covers # rows or index keys, costs # bytes, and will be 
applied to the a table (a) before any joins

================================================================================
>>>>> 2 rows affected in # seconds
================================================================================)";
// Grouping b by x gives x = 1 with two rows and x = 3 with one; HAVING keeps only the first, hence
// 1 row affected. Some lines here and in the other literals end in a space where the text is
// wrapped, and the comparison is exact, so those spaces must stay.
const char* const kGroupedPlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

SELECT x, COUNT(*) FROM b GROUP BY x HAVING COUNT(*) > 1

Tables Involved
---------------

b (b) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more grouped rows

Result set will be grouped by the following column(s) using a temporary index:

x

The expression:

COUNT(*) > 1

will be applied to each grouped row in the result set after the result set is 
generated

Result set will be ordered by the temporary index created for the grouping

================================================================================
>>>>> 1 rows affected in # seconds
================================================================================)";
// The inner join gives (1, 10), (1, 20) and (3, 30). The outer join keeps all three, with a NULL
// c.y for b.y = 20, so 3 rows are affected.
const char* const kJoinPlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = 
c.y

Tables Involved
---------------

a (a) table opened shared, has 3 rows
b (b) table opened shared, has 3 rows
c (c) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the a table (a)

The a table (a) is joined to the b table (b) with the INNER JOIN expression:

a.x = b.x

The b table (b) is joined to the c table (c) with the LEFT OUTER JOIN 
expression:

b.y = c.y

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the 
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the 
optimizer to consider costs when optimizing this join

The expression:

a.x = b.x

is UN-OPTIMIZED

The expression:

b.y = c.y

is UN-OPTIMIZED

================================================================================
>>>>> 3 rows affected in # seconds
================================================================================)";

// A VALUES insert reads no table, and its expected plan goes from the statement straight to the
// closing count, with no "Tables Involved" section.
const char* const kInsertValuesPlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

INSERT INTO a VALUES (4)

================================================================================
>>>>> 1 rows affected in # seconds
================================================================================)";
// The SELECT's own plan, as a sub-query, comes before the tables the INSERT writes.
const char* const kInsertSelectPlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

INSERT INTO c SELECT y FROM b WHERE y > 10

--------------------------------------------------------------------------------
Sub-query
--------------------------------------------------------------------------------

SELECT y FROM b WHERE y > 10

Tables Involved
---------------

b (b) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be ordered by the primary index for the table b

WHERE Clause Execution
----------------------

The expression:

y > 10

is UN-OPTIMIZED, covers # rows or index keys, costs # bytes, and will be 
applied to the b table (b) before any joins

--------------------------------------------------------------------------------

Tables Involved
---------------

c (c) table opened shared, has 2 rows

================================================================================
>>>>> 2 rows affected in # seconds
================================================================================)";
// The condition is expected as OPTIMIZED, unlike those on a and b, because k is created with a
// primary key on id. The row count stays at 3 since the update changes v and adds no row.
const char* const kUpdatePlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

UPDATE k SET v = v + 1 WHERE id = 2

Tables Involved
---------------

k (k) table opened shared, has 3 rows

WHERE Clause Execution
----------------------

The expression:

id = 2

is OPTIMIZED, covers # rows or index keys, costs # bytes, and will be applied to 
the k table (k) before any joins

================================================================================
>>>>> 1 rows affected in # seconds
================================================================================)";
// The IN sub-query's plan, then the outer tables, the condition tested on each row, and the
// sub-query filter when the rows first use it.
const char* const kDeletePlan =
    R"(================================================================================
SQL statement (Executed with 4.39 Build 1)
================================================================================

DELETE FROM b WHERE x IN (SELECT x FROM a)

--------------------------------------------------------------------------------
Sub-query
--------------------------------------------------------------------------------

SELECT x FROM a

Tables Involved
---------------

a (a) table opened shared, has 4 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be ordered by the following column(s) using a case-sensitive 
temporary index:

x ASC

--------------------------------------------------------------------------------

Tables Involved
---------------

b (b) table opened shared, has 3 rows

Scan Expression Execution
-------------------------

The expression:

x IN SELECT x FROM a

is UN-OPTIMIZED and will be applied to each candidate row in the result set as 
the result set is generated

Sub-Query Execution
-------------------

The expression:

x IN SELECT x FROM a

is OPTIMIZED and is estimated to cost # bytes per candidate row

================================================================================
>>>>> 3 rows affected in # seconds
================================================================================)";

// Lines are joined with "\n" and none follows the last, which matches the raw literals: they begin
// right after the opening parenthesis and end right before the closing one. The separator depends
// on text being non-empty, so an empty first line would vanish; plans start with a rule, and empty
// lines further down are kept.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// These three statements only read, so each sees the constructor's rows and their order does not
// matter. In the first, x > 1 leaves 2 and 3, the 2 rows of its plan.
TEST_F(PlanTextTest, PlansFollowTheFixedLayout) {
  EXPECT_EQ(joined(plan("SELECT x FROM a WHERE x > 1", true)), kLivePlan);
  EXPECT_EQ(joined(plan("SELECT x, COUNT(*) FROM b GROUP BY x HAVING COUNT(*) > 1", false)),
            kGroupedPlan);
  EXPECT_EQ(joined(plan("SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x "
                        "LEFT OUTER JOIN c ON b.y = c.y",
                        false)),
            kJoinPlan);
}

// The order of statements matters here, because each plan shows row counts left by the writes
// before it. A statement added or moved can change the expected text of a later one.
TEST_F(PlanTextTest, WritingStatementsFollowTheFixedLayout) {
  TQueryStatement& create = newStatement();
  // Created through SQL to give id a primary key, which the plan of the UPDATE below depends on.
  create.Prepare("CREATE TABLE k (id INTEGER, v INTEGER, PRIMARY KEY (id))");
  TDataCursor* cursor = nullptr;
  std::string text;
  create.Execute(cursor, 0, nullptr, nullptr, false, text);
  addRows("k", {{1, 0}, {2, 0}, {3, 0}});
  // Brings a to 4 rows, the count that the sub-query of the DELETE plan shows later.
  EXPECT_EQ(joined(plan("INSERT INTO a VALUES (4)", false)), kInsertValuesPlan);
  // Takes y = 20 and y = 30 from b, so 2 rows are affected. The plan still gives c 2 rows, its
  // count before the insertion, and b is only read, so the DELETE finds its 3 rows unchanged.
  EXPECT_EQ(joined(plan("INSERT INTO c SELECT y FROM b WHERE y > 10", false)), kInsertSelectPlan);
  // Run again, the statement shows the same plan (the table's rows, not those its last filter
  // left).
  TQueryStatement& update = newStatement();
  update.Prepare("UPDATE k SET v = v + 1 WHERE id = 2");
  // Both runs match id = 2 again, as only v changes (0 to 1, then 1 to 2), so the same literal
  // with 1 row affected serves for each.
  for (int run = 1; run <= 2; ++run) EXPECT_EQ(joined(plan(update)), kUpdatePlan) << run;
  // Comes last because it empties b: its x values 1, 1 and 3 are all among the 1, 2, 3 and 4 now
  // in a, giving 3 rows affected.
  EXPECT_EQ(joined(plan("DELETE FROM b WHERE x IN (SELECT x FROM a)", false)), kDeletePlan);
}

// A condition of the table the join order puts first, beside a term of no table, is placed and
// shown.
TEST_F(PlanTextTest, AConditionBesideAConstantTermIsShown) {
  const std::vector<std::string> lines =
      plan("SELECT b.y, c.y FROM b INNER JOIN c ON b.y = c.y WHERE (1 = 1) AND (c.y > 10)", false);
  EXPECT_NE(std::find_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.find("c.y > 10") != std::string::npos; }),
            lines.end())
      << joined(lines);
  EXPECT_EQ(lines.back(),
            "================================================================================");
  // The count is on the line before the closing rule. The join pairs y = 10 and y = 30, and c.y >
  // 10 leaves only 30, so one row remains.
  EXPECT_EQ(lines[lines.size() - 2], ">>>>> 1 rows affected in # seconds");
}

// Each table's condition is made of the WHERE's own terms: run again, a statement whose WHERE
// mixes terms of two tables and of none shows the same conditions and finds the same rows.
TEST_F(PlanTextTest, TableConditionsStayTheSameRunAfterRun) {
  TQueryStatement& statement = newStatement();
  statement.Prepare(
      "SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x "
      "WHERE a.x >= 1 AND b.y > 10 AND (1 = 1) AND a.x <= 3 AND b.y < 40");
  const std::vector<std::string> first = plan(statement);
  // Searches line by line, so a condition is found only if it is not wrapped over two lines.
  const auto shows = [&](const std::string& text) {
    return std::any_of(first.begin(), first.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  // The term of no table is expected with a's terms, in the order of the WHERE. The statement's
  // own text in the plan cannot satisfy this check or the next: there the terms of a and b
  // alternate and 1 = 1 stands in parentheses.
  EXPECT_TRUE(shows("a.x >= 1 AND 1 = 1 AND a.x <= 3")) << joined(first);
  EXPECT_TRUE(shows("b.y > 10 AND b.y < 40")) << joined(first);
  // Of the joined rows (1, 10), (1, 20) and (3, 30), b.y > 10 drops the first; the other terms
  // drop none.
  EXPECT_EQ(first[first.size() - 2], ">>>>> 2 rows affected in # seconds");
  // Compares whole plans, so a term lost, doubled or moved by an earlier execution would show, as
  // would a changed row count.
  for (int run = 2; run <= 3; ++run) EXPECT_EQ(joined(plan(statement)), joined(first)) << run;
}

TEST_F(PlanTextTest, NoPlanIsWrittenUnlessWanted) {
  for (const char* query : {"SELECT x FROM a", "UPDATE a SET x = x + 1 WHERE x > 1"}) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(query);
    TDataCursor* cursor = nullptr;
    // Starts non-empty so that the check below passes only if Execute clears the caller's string,
    // not if it merely leaves it alone.
    std::string text = "left over";
    statement.Execute(cursor, 0, nullptr, nullptr, false, text);
    EXPECT_EQ(text, "") << query;
    EXPECT_TRUE(statement.PlanText.empty()) << query;
  }
}

}  // namespace
}  // namespace kura
