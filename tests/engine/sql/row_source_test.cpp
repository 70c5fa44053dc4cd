// The nested-loop row source over join trees of three tables: inner, left outer and right outer
// joins walked forwards and backwards, NULL rows where an outer join finds no match, a constant
// false condition, and a walk that deletes every row it visits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/library/exp_prepare.h"
#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Prepares text on statement and turns every join condition into its target's row condition
// (the join filters that would serve them are built at execution).
TDataQuery& PrepareJoins(TQueryStatement& statement, const std::string& text) {
  statement.Prepare(text);
  TDataQuery& query = *statement.Query;
  for (const auto& table : query.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      TExpToken* moved = join->Condition.release();
      moved->Parent = nullptr;
      TExpToken* condition = join->Target->RowCondition.release();
      AndExpressions(condition, moved);
      join->Target->RowCondition.reset(condition);
    }
  }
  return query;
}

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

  TDataQuery& prepareJoins(const std::string& text) { return PrepareJoins(newStatement(), text); }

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

namespace kura {
namespace {

// The combinations the row source yields for WHERE joins over four tables, with the conditions
// verification placed elsewhere evaluated per combination, are exactly those of the plain
// cartesian product that meet every comparison.
class RowSourceAgreementTest : public kiwa_test::SqlTest {
 protected:
  RowSourceAgreementTest() {
    makeTable("a", {"x", "z"});
    makeTable("b", {"y", "z"});
    makeTable("c", {"w"});
    makeTable("d", {"v"});
    addRows("a", {{1, 1}, {2, 3}});
    addRows("b", {{1, 3}, {2, 1}, {3, 3}});
    addRows("c", {{1}, {3}});
    addRows("d", {{1}, {2}});
  }

  // a.x, a.z, b.y, b.z, c.w, d.v of the current combination.
  static std::vector<int32_t> tuple(TDataQuery& query) {
    std::vector<int32_t> values;
    for (const auto& [name, field] : std::vector<std::pair<std::string, int>>{
             {"a", 1}, {"a", 2}, {"b", 1}, {"b", 2}, {"c", 1}, {"d", 1}}) {
      TSourceTable* table = query.FindSourceTable(name);
      bool isNull = false;
      uint8_t value[8] = {};
      table->Cursor->FieldValues().GetTableFieldValue(field, table->Record(), isNull, value);
      values.push_back(isNull ? -1 : static_cast<int32_t>(DecodeFixed32(value)));
    }
    return values;
  }
};

TEST_F(RowSourceAgreementTest, JoinsLoseAndAddNoCombination) {
  const std::vector<std::pair<std::string, std::pair<int, int>>> comparisons = {
      {"a.x = b.y", {0, 2}}, {"b.z = c.w", {3, 4}}, {"a.z = c.w", {1, 4}},
      {"c.w = d.v", {4, 5}}, {"a.x = d.v", {0, 5}}, {"b.y = d.v", {2, 5}}};
  // The cartesian product, once.
  std::vector<std::vector<int32_t>> product;
  {
    TQueryStatement& statement = newStatement();
    statement.Prepare("SELECT * FROM a, b, c, d");
    for (bool ready = statement.Query->First(); ready; ready = statement.Query->Next())
      product.push_back(tuple(*statement.Query));
    ASSERT_EQ(product.size(), 2u * 3u * 2u * 2u);
  }
  // Ordered pairs, and triples in one order.
  std::vector<std::vector<size_t>> sets;
  for (size_t i = 0; i < comparisons.size(); ++i) {
    for (size_t j = 0; j < comparisons.size(); ++j) {
      if (i != j) sets.push_back({i, j});
      for (size_t k = j + 1; i < j && k < comparisons.size(); ++k) sets.push_back({i, j, k});
    }
  }
  for (const auto& set : sets) {
    for (const char* head : {"SELECT * FROM a, b, c, d WHERE ", "DELETE FROM a, b, c, d WHERE "}) {
      std::string text = head;
      for (size_t n = 0; n < set.size(); ++n)
        text += (n == 0 ? "" : " AND ") + comparisons[set[n]].first;
      std::vector<std::vector<int32_t>> expected;
      for (const auto& row : product) {
        bool meets = true;
        for (size_t n : set)
          meets = meets && row[comparisons[n].second.first] == row[comparisons[n].second.second];
        if (meets) expected.push_back(row);
      }
      TDataQuery& query = PrepareJoins(newStatement(), text);
      std::vector<std::vector<int32_t>> got;
      for (bool ready = query.First(); ready; ready = query.Next()) {
        if (query.EvaluateCondition(query.WhereCondition.get()) && query.EvaluateScanCondition())
          got.push_back(tuple(query));
      }
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << text;
      if (text[0] == 'D') {
        EXPECT_EQ(query.SourceTables.front()->CorrelationName, "a") << text;
      }
    }
  }
}

}  // namespace
}  // namespace kura

namespace kura {
namespace {

TEST_F(RowSourceAgreementTest, TextColumnsJoinByTheirValues) {
  for (const char* name : {"p", "r"}) {
    TTableDefinition d;
    d.tableName = name;
    d.fields = {NewFieldDescriptor(1, "name", edtString, 10),
                NewFieldDescriptor(2, "n", edtInteger)};
    makeTable(d);
  }
  auto add = [&](const char* table, const std::vector<std::pair<std::string, int32_t>>& rows) {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(table);
    cursor.OpenTable();
    for (const auto& [text, number] : rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      std::vector<uint8_t> value(text.begin(), text.end());
      value.push_back(0);
      cursor.SetFieldValue(1, record.data(), false, false, value.data());
      uint8_t bytes[4];
      EncodeFixed32(bytes, static_cast<uint32_t>(number));
      cursor.SetFieldValue(2, record.data(), false, false, bytes);
      cursor.AppendRecord(record.data());
    }
    database_->FreeCursor(&cursor);
  };
  add("p", {{"ab", 1}, {"cd", 2}});
  add("r", {{"ab", 10}, {"zz", 30}, {"ab", 20}});
  TDataQuery& query =
      PrepareJoins(newStatement(), "SELECT * FROM p LEFT OUTER JOIN r ON p.name = r.name");
  std::vector<std::string> rows;
  for (bool ready = query.First(); ready; ready = query.Next()) {
    std::string row;
    for (const char* name : {"p", "r"}) {
      TSourceTable& table = *query.FindSourceTable(name);
      bool isNull = false;
      uint8_t value[16] = {};
      table.Cursor->FieldValues().GetTableFieldValue(2, table.Record(), isNull, value);
      row += (row.empty() ? "" : ",") +
             (isNull ? std::string("-") : std::to_string(DecodeFixed32(value)));
    }
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1,10", "1,20", "2,-"}));
}

}  // namespace
}  // namespace kura
