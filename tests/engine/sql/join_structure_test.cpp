// The join structure that verification builds: WHERE comparisons made into INNER joins, the
// conditions that go to the scan condition, to WHERE or to a table's row condition, and RIGHT
// OUTER joins turned round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/exp_tree.h"
#include "engine/sql/data_query.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

class JoinStructureTest : public SqlTest {
 protected:
  JoinStructureTest() {
    makeTable("a", {"x", "z"});
    makeTable("b", {"y", "z"});
    makeTable("c", {"w"});
  }

  TDataQuery& prepared(const std::string& text) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    return *statement.Query;
  }

  // Every join as "source>target type: condition", then the places of the other conditions.
  static std::vector<std::string> structure(const TDataQuery& query) {
    static const char* types[] = {"cartesian", "inner", "left", "right"};
    std::vector<std::string> lines;
    for (const auto& table : query.SourceTables) {
      for (const auto& join : table->Joins) {
        lines.push_back(join->Source->CorrelationName + ">" + join->Target->CorrelationName + " " +
                        types[join->JoinType] + ": " + ExpressionToText(join->Condition.get()));
      }
      if (table->RowCondition != nullptr)
        lines.push_back("row " + table->CorrelationName + ": " +
                        ExpressionToText(table->RowCondition.get()));
    }
    if (query.WhereCondition != nullptr)
      lines.push_back("where: " + ExpressionToText(query.WhereCondition.get()));
    if (query.ScanCondition != nullptr)
      lines.push_back("scan: " + ExpressionToText(query.ScanCondition.get()));
    return lines;
  }
};

TEST_F(JoinStructureTest, ConditionsGoWhereTheyAreServed) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"SELECT * FROM a, b WHERE a.x = b.y", {"a>b inner: a.x = b.y"}},
      {"SELECT * FROM a, b WHERE b.y = a.x AND a.z > 1",
       {"a>b inner: a.x = b.y", "where: a.z > 1"}},
      {"SELECT * FROM a, b WHERE a.x = b.y + 1", {"a>b cartesian: ", "scan: a.x = b.y + 1"}},
      {"SELECT * FROM a, b WHERE a.x = 1 OR b.y = 2",
       {"a>b cartesian: ", "scan: a.x = 1 OR b.y = 2"}},
      {"SELECT * FROM a, b WHERE a.x IN (SELECT w FROM c)",
       {"a>b cartesian: ", "scan: a.x IN SELECT w FROM c"}},
      // NOT, OR and IN over one table stay with it; over two they go to the scan.
      {"SELECT * FROM a, b WHERE a.x = b.y AND NOT a.z = 1 AND (b.z = 1 OR b.y = 2)",
       {"a>b inner: a.x = b.y", "where: NOT a.z = 1 AND b.z = 1 OR b.y = 2"}},
      {"SELECT * FROM a, b WHERE a.x = b.y AND NOT a.z = b.z",
       {"a>b inner: a.x = b.y", "scan: NOT a.z = b.z"}},
      {"SELECT * FROM a, b WHERE a.x = b.y AND a.z IN (1, b.z)",
       {"a>b inner: a.x = b.y", "scan: a.z IN (1 , b.z)"}},
      {"SELECT * FROM a INNER JOIN b ON a.x = b.y AND b.z = 5",
       {"a>b inner: a.x = b.y", "where: b.z = 5"}},
      // Beside the join comparison it stays in the join (its filter serves it).
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.y AND b.z = 5",
       {"a>b left: a.x = b.y AND b.z = 5"}},
      // Over both tables without being a join comparison: evaluated for each row of b.
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.y AND (a.z = 1 OR b.z = 2)",
       {"a>b left: a.x = b.y", "row b: a.z = 1 OR b.z = 2"}},
      {"SELECT * FROM a RIGHT OUTER JOIN b ON a.x = b.y", {"b>a left: b.y = a.x"}},
      {"SELECT * FROM a, b, c WHERE a.x = b.y AND c.w = a.z",
       {"a>b inner: a.x = b.y", "a>c inner: a.z = c.w"}},
      // c is joined from b already: a follows c, and b becomes the driver.
      {"SELECT * FROM a, b, c WHERE b.y = c.w AND a.x = c.w",
       {"b>c inner: b.y = c.w", "c>a inner: c.w = a.x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(structure(prepared(c.text)), c.lines) << c.text;
}

TEST_F(JoinStructureTest, TheFirstTableOfADeleteStaysTheDriver) {
  TDataQuery& query = prepared("DELETE FROM a, b, c WHERE b.y = c.w AND a.x = c.w");
  EXPECT_EQ(structure(query),
            (std::vector<std::string>{"a>c inner: a.x = c.w", "c>b inner: c.w = b.y"}));
  EXPECT_EQ(query.SourceTables.front()->CorrelationName, "a");
}

TEST_F(JoinStructureTest, EveryTableButTheDriverIsTheTargetOfOneJoin) {
  TDataQuery& query = prepared("SELECT * FROM c, a, b WHERE b.z = a.z AND a.x = b.y");
  ASSERT_EQ(query.SourceTables.size(), 3u);
  for (size_t i = 1; i < query.SourceTables.size(); ++i) {
    int joins = 0;
    for (const auto& table : query.SourceTables)
      for (const auto& join : table->Joins)
        if (join->Target == query.SourceTables[i].get()) ++joins;
    EXPECT_EQ(joins, 1) << query.SourceTables[i]->CorrelationName;
  }
  EXPECT_EQ(query.SourceTables.front()->CorrelationName, "c");
  for (size_t i = 0; i < query.SourceTables.size(); ++i)
    EXPECT_EQ(query.SourceTables[i]->Position, i + 1);
}

}  // namespace
}  // namespace kura

namespace kura {
namespace {

// Every ordered pair and many triples of comparisons between four tables, in both statement kinds
// that keep or may move their first table, gives a join tree (or a text error), never an internal
// one.
TEST_F(JoinStructureTest, WhereComparisonsAlwaysGiveATree) {
  makeTable("d", {"v"});
  const std::vector<std::string> comparisons = {"a.x = b.y", "b.z = c.w", "a.z = c.w",
                                                "c.w = d.v", "a.x = d.v", "b.y = d.v"};
  std::vector<std::string> wheres;
  for (size_t i = 0; i < comparisons.size(); ++i) {
    for (size_t j = 0; j < comparisons.size(); ++j) {
      if (j == i) continue;
      wheres.push_back(comparisons[i] + " AND " + comparisons[j]);
      for (size_t k = j + 1; k < comparisons.size() && i < j; ++k)
        wheres.push_back(comparisons[i] + " AND " + comparisons[j] + " AND " + comparisons[k]);
    }
  }
  for (const std::string& where : wheres) {
    for (const char* head : {"SELECT * FROM a, b, c, d", "DELETE FROM a, b, c, d",
                             "SELECT * FROM a LEFT OUTER JOIN b ON a.z = b.z, c, d",
                             "SELECT * FROM a, b RIGHT OUTER JOIN c ON b.y = c.w, d",
                             "SELECT * FROM a, b, c INNER JOIN d ON c.w = d.v"}) {
      const std::string text = std::string(head) + " WHERE " + where;
      const std::string error = prepareError(text);
      EXPECT_TRUE(error.empty() || error.rfind("SQL parsing error", 0) == 0)
          << text << ": " << error;
    }
  }
}

}  // namespace
}  // namespace kura
