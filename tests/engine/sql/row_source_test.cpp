// The nested-loop row source over join trees of three tables: inner, left outer and right outer
// joins walked forwards and backwards, NULL rows where an outer join finds no match, a constant
// false condition, and a walk that deletes every row it visits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_cursor.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

class RowSourceTest : public SqlTest {
 protected:
  RowSourceTest() {
    makeTable("a", {"x"});
    makeTable("b", {"x", "y"});
    makeTable("c", {"y"});
    addRows("a", {{1}, {2}, {3}});
    addRows("b", {{1, 10}, {1, 20}, {3, 30}});
    addRows("c", {{10}, {30}, {30}, {40}, {1}});
  }

  // Prepares text and turns every join condition into its target's row condition (the join
  // filters that would serve them are built at execution).
  TDataQuery& prepareJoins(const std::string& text) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    TDataQuery& query = *statement.Query;
    for (const auto& table : query.SourceTables) {
      for (const auto& join : table->Joins) {
        if (join->Condition == nullptr) continue;
        TExpToken* moved = join->Condition.release();
        moved->Parent = nullptr;
        join->Target->RowCondition.reset(moved);
      }
    }
    return query;
  }

  // The values of a.x, b.x, b.y and c.y in the current combination ("-" for NULL).
  static std::string combination(TDataQuery& query) {
    std::string text;
    for (const auto& [name, field] :
         std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 1}, {"b", 2}, {"c", 1}}) {
      TSourceTable* table = query.FindSourceTable(name);
      bool isNull = false;
      uint8_t value[8] = {};
      table->Cursor->FieldValues().GetTableFieldValue(field, table->Record(), isNull, value);
      if (!text.empty()) text += ",";
      text += isNull ? "-" : std::to_string(DecodeFixed32(value));
    }
    return text;
  }

  static std::vector<std::string> forwards(TDataQuery& query) {
    std::vector<std::string> rows;
    for (bool ready = query.First(); ready; ready = query.Next())
      rows.push_back(combination(query));
    return rows;
  }

  static std::vector<std::string> backwards(TDataQuery& query) {
    std::vector<std::string> rows;
    for (bool ready = query.Last(); ready; ready = query.Prior())
      rows.push_back(combination(query));
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(RowSourceTest, JoinTreesYieldTheirCombinationsBothWays) {
  const struct {
    const char* text;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT * FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON b.y = c.y",
       {"1,1,10,10", "3,3,30,30", "3,3,30,30"}},
      // The comparisons of WHERE join the tables as INNER joins do.
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y",
       {"1,1,10,10", "3,3,30,30", "3,3,30,30"}},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y",
       {"1,1,10,10", "1,1,20,-", "2,-,-,-", "3,3,30,30", "3,3,30,30"}},
      // Turned round: c drives, b and a follow as LEFT OUTER joins.
      {"SELECT * FROM a RIGHT OUTER JOIN b ON a.x = b.x RIGHT OUTER JOIN c ON b.y = c.y",
       {"1,1,10,10", "3,3,30,30", "3,3,30,30", "-,-,-,40", "-,-,-,1"}},
  };
  for (const auto& c : cases) {
    TDataQuery& query = prepareJoins(c.text);
    EXPECT_EQ(forwards(query), c.rows) << c.text;
    EXPECT_EQ(backwards(query), c.rows) << c.text;
    // A second walk gives the same again.
    EXPECT_EQ(forwards(query), c.rows) << c.text;
  }
}

TEST_F(RowSourceTest, TheRightOuterJoinsAreTurnedIntoLeftOuterJoinsFromTheLastTable) {
  TDataQuery& query = prepareJoins(
      "SELECT * FROM a RIGHT OUTER JOIN b ON a.x = b.x RIGHT OUTER JOIN c ON b.y = c.y");
  std::vector<std::string> order;
  for (const auto& table : query.SourceTables) order.push_back(table->CorrelationName);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
  ASSERT_EQ(query.SourceTables[0]->Joins.size(), 1u);
  EXPECT_EQ(query.SourceTables[0]->Joins[0]->JoinType, jtLeftOuter);
  EXPECT_EQ(query.SourceTables[0]->Joins[0]->Target->CorrelationName, "b");
  ASSERT_EQ(query.SourceTables[1]->Joins.size(), 1u);
  EXPECT_EQ(query.SourceTables[1]->Joins[0]->JoinType, jtLeftOuter);
  EXPECT_EQ(ExpressionToText(query.SourceTables[2]->RowCondition.get()), "b.x = a.x");
}

TEST_F(RowSourceTest, ATableWithTwoJoinsGivesTheProductOfTheirRows) {
  // a joins b and c: for a = 1, two rows of b times the one row of c with y = 1.
  TDataQuery& query = prepareJoins("SELECT * FROM a, b, c WHERE a.x = b.x AND a.x = c.y");
  ASSERT_EQ(query.SourceTables.front()->Joins.size(), 2u);
  EXPECT_EQ(forwards(query), (std::vector<std::string>{"1,1,10,1", "1,1,20,1"}));
  EXPECT_EQ(backwards(query), (std::vector<std::string>{"1,1,10,1", "1,1,20,1"}));
}

TEST_F(RowSourceTest, AConstantFalseConditionYieldsNoRows) {
  TDataQuery& query = prepareJoins("SELECT * FROM a, b, c WHERE 1 = 2 OR 2 = 3");
  // A condition over several tables without columns of any, as the scan condition.
  query.ScanCondition = std::move(query.WhereCondition);
  EXPECT_FALSE(query.First());
  EXPECT_FALSE(query.Last());
}

TEST_F(RowSourceTest, DeletingEveryRowVisitedWalksAllRowsOnce) {
  TQueryStatement& statement = newStatement();
  statement.Prepare("DELETE FROM c");
  TDataQuery& query = *statement.Query;
  TSourceTable& table = *query.SourceTables.front();
  std::vector<int32_t> seen;
  for (bool ready = query.First(); ready; ready = query.ContinueAfterDelete()) {
    seen.push_back(static_cast<int32_t>(DecodeFixed32(table.Record() + 26)));
    table.Cursor->DeleteRecord(table.Record(), false);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 30, 30, 40, 1}));
  EXPECT_EQ(table.Cursor->GetRecordCount(), 0u);
}

}  // namespace
}  // namespace kura
