// SELECT execution on a local database: WHERE through filters and per-row conditions (an "*" in
// an equality is no wildcard), joins of three tables through their join filters, IN sub-queries,
// aggregates over empty, NULL and grouped input with HAVING, DISTINCT, ORDER BY, TOP,
// MaxRowCount, repeated executions, an abort, and the expression columns of live results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlSessionTest;

class SelectExecutionTest : public SqlSessionTest {
 protected:
  SelectExecutionTest() {
    makeTable("a", {"x"});
    makeTable("b", {"x", "y"});
    makeTable("c", {"y"});
    addRows("a", {{1}, {2}, {3}});
    addRows("b", {{1, 10}, {1, 20}, {3, 30}});
    addRows("c", {{10}, {30}, {30}, {40}, {1}});
    makeTable("n", {"g", "v"});
    addRows("n", {{1, 5}, {1, -1}, {2, 7}, {2, 9}, {3, -1}, {1, 2}});
  }

  static std::vector<std::string> run(TQueryStatement& statement) {
    TDataCursor* cursor = nullptr;
    std::string plan;
    // Progress is wanted: a server sends it only then.
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan, true);
    return ResultRows(cursor);
  }

  std::vector<std::string> select(const std::string& text, bool live = false,
                                  int32_t maxRows = -1) {
    TQueryStatement& statement = newStatement();
    statement.RequestLive = live;
    statement.SetMaxRowCount(maxRows);
    try {
      statement.Prepare(text);
      return run(statement);
    } catch (const EKuraEngineError& error) {
      ADD_FAILURE() << text << ": " << error.MessageText();
    }
    return {};
  }

  // Table name with Integer columns and a first index "ByK" on the first one.
  void makeKeyedTable(const std::string& name, const std::vector<std::string>& columns) {
    TTableDefinition definition;
    definition.tableName = name;
    for (const std::string& column : columns)
      definition.fields.push_back(NewFieldDescriptor(
          static_cast<int16_t>(definition.fields.size() + 1), column, edtInteger));
    TIndexDescriptor byK;
    byK.name = "ByK";
    byK.keyFieldCount = 1;
    byK.fieldNumbers[0] = 1;
    definition.indexes.push_back(byK);
    makeTable(definition);
  }

  // Runs text, whose result holds the rows of stored in reverse order, and checks that result
  // field `to` of each row holds, from its null flag to its last byte, the bytes that source field
  // `from` has in the row's record of stored.
  void expectStoredBytes(const std::string& text, const std::vector<std::vector<uint8_t>>& stored,
                         const std::vector<std::pair<int, TFieldDescriptor>>& columns) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(result, nullptr);
    std::vector<uint8_t> row(result->RecordSize(), 0);
    result->SetToBegin();
    size_t n = stored.size();
    while (result->GetNextRecord(row.data()) == 0) {
      ASSERT_GT(n, 0u);
      --n;
      SCOPED_TRACE(n);
      for (const auto& [to, from] : columns) {
        SCOPED_TRACE(from.name);
        const TFieldDescriptor& d = result->FieldValues().GetFieldDefinition(to);
        ASSERT_EQ(d.physicalSize, from.physicalSize);
        EXPECT_EQ(std::vector<uint8_t>(row.begin() + d.offset,
                                       row.begin() + d.offset + 1 + d.physicalSize),
                  std::vector<uint8_t>(stored[n].begin() + from.offset,
                                       stored[n].begin() + from.offset + 1 + from.physicalSize));
      }
    }
    EXPECT_EQ(n, 0u);
  }

  static std::vector<std::string> sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

using Rows = std::vector<std::string>;

INSTANTIATE_SQL_SESSIONS(SelectExecutionTest);

TEST_P(SelectExecutionTest, WhereSelectsTheRowsLiveAndCanned) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    EXPECT_EQ(sorted(select("SELECT x, y FROM b WHERE x = 1", live)), (Rows{"1|10", "1|20"}));
    EXPECT_EQ(sorted(select("SELECT x FROM a WHERE x > 1 AND x <> 3", live)), (Rows{"2"}));
    EXPECT_EQ(select("SELECT x FROM a WHERE x + 1 = 10", live), Rows{});
    EXPECT_EQ(sorted(select("SELECT g FROM n WHERE v IS NULL", live)), (Rows{"1", "3"}));
  }
}

// A live result computes its expression columns on the table's cursor (also on the client of a
// server): the grouping of the written expression must survive.
TEST_P(SelectExecutionTest, ExpressionColumnsKeepTheirGroupingLiveAndCanned) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    EXPECT_EQ(sorted(select("SELECT (x + y) * 2 AS z FROM b", live)), (Rows{"22", "42", "66"}));
    EXPECT_EQ(sorted(select("SELECT x - (y - 1) AS z FROM b", live)), (Rows{"-18", "-26", "-8"}));
    EXPECT_EQ(sorted(select("SELECT CAST(x AS CHAR(3)) AS z FROM a", live)), (Rows{"1", "2", "3"}));
    EXPECT_EQ(
        sorted(select("SELECT CASE WHEN x > 1 THEN 'big' ELSE 'small' END AS z FROM a", live)),
        (Rows{"big", "big", "small"}));
  }
}

TEST_P(SelectExecutionTest, AStarInAnEqualityIsNoWildcard) {
  TTableDefinition definition;
  definition.tableName = "s";
  definition.fields.push_back(NewFieldDescriptor(1, "t", edtString));
  definition.fields.back().size = 10;
  makeTable(definition);
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("s");
  cursor.OpenTable();
  for (const char* text : {"a*", "ab", "abc"}) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    std::vector<uint8_t> value(16, 0);
    std::memcpy(value.data(), text, std::strlen(text));
    cursor.SetFieldValue(1, record.data(), false, false, value.data());
    cursor.AppendRecord(record.data());
  }
  database_->FreeCursor(&cursor);
  for (bool live : {false, true}) {
    EXPECT_EQ(select("SELECT t FROM s WHERE t = 'a*'", live), Rows{"a*"});
    EXPECT_EQ(sorted(select("SELECT t FROM s WHERE t <> 'a*'", live)), (Rows{"ab", "abc"}));
  }
}

TEST_P(SelectExecutionTest, JoinsOfThreeTablesGoThroughTheirJoinFilters) {
  EXPECT_EQ(sorted(select("SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x "
                          "INNER JOIN c ON b.y = c.y")),
            (Rows{"1|10|10", "3|30|30", "3|30|30"}));
  EXPECT_EQ(sorted(select("SELECT a.x, b.y, c.y FROM a LEFT OUTER JOIN b ON a.x = b.x "
                          "LEFT OUTER JOIN c ON b.y = c.y")),
            (Rows{"1|10|10", "1|20|NULL", "2|NULL|NULL", "3|30|30", "3|30|30"}));
  EXPECT_EQ(sorted(select("SELECT a.x, b.y, c.y FROM a, b, c WHERE a.x = b.x AND b.y = c.y")),
            (Rows{"1|10|10", "3|30|30", "3|30|30"}));
  EXPECT_EQ(sorted(select("SELECT c.y, b.x FROM b RIGHT OUTER JOIN c ON b.y = c.y")),
            sorted({"1|NULL", "10|1", "30|3", "30|3", "40|NULL"}));
  EXPECT_EQ(sorted(select("SELECT a.x, b.y FROM a, b WHERE a.x = b.x + 2")),
            (Rows{"3|10", "3|20"}));
}

TEST_P(SelectExecutionTest, TheSmallerInnerJoinedTableBecomesTheDriver) {
  for (const char* option : {"", " NOJOINOPTIMIZE"}) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(std::string("SELECT c.y, b.x FROM c INNER JOIN b ON c.y = b.y") + option);
    EXPECT_EQ(sorted(run(statement)), (Rows{"10|1", "30|3", "30|3"})) << option;
    // The query lives on the server for a remote statement.
    if (!remote()) {
      EXPECT_EQ(statement.Query->SourceTables.front()->TableName, *option ? "c" : "b") << option;
    }
  }
}

// A single-table condition keeps its effect beside a condition of no table when the join order
// puts another table first, whichever table it names and wherever the constant term stands.
TEST_P(SelectExecutionTest, ConditionsBesideAConstantTermSurviveTheJoinOrder) {
  addRows("c", {{3}, {2}});
  for (const std::string where : {"(1 = 1) AND (a.x > 1)", "(a.x > 1) AND (1 = 1)",
                                  "(1 = 1) AND (c.y > 1)", "(1 = 1) AND (c.y < 3) AND 2 > 1"}) {
    SCOPED_TRACE(where);
    const bool low = where.find("<") != std::string::npos;
    EXPECT_EQ(sorted(select("SELECT c.y, a.x FROM c INNER JOIN a ON c.y = a.x WHERE " + where)),
              low ? (Rows{"1|1", "2|2"}) : (Rows{"2|2", "3|3"}));
  }
  EXPECT_EQ(select("SELECT c.y FROM c INNER JOIN a ON c.y = a.x WHERE (1 = 0) AND (a.x > 1)"),
            Rows{});
}

TEST_P(SelectExecutionTest, InSubQueriesFilterTheOuterRows) {
  EXPECT_EQ(sorted(select("SELECT x FROM a WHERE x IN (SELECT x FROM b)")), (Rows{"1", "3"}));
  EXPECT_EQ(sorted(select("SELECT x FROM a WHERE x NOT IN (SELECT x FROM b WHERE y > 15)")),
            (Rows{"2"}));
}

// COUNT of a column counts the rows whose value is not NULL, group by group; RecordID, which has
// no null flag, counts every row, the 256th too (its RecordID's low byte is 0).
TEST_P(SelectExecutionTest, CountOfAColumnCountsItsValuesNotNull) {
  EXPECT_EQ(select("SELECT g, COUNT(v), COUNT(RecordID) FROM n GROUP BY g"),
            (Rows{"1|2|3", "2|2|2", "3|0|1"}));
  std::vector<std::vector<int32_t>> rows;
  for (int32_t i = 0; i < 300; ++i) rows.push_back({i % 2, i % 3 == 0 ? -1 : i});
  makeTable("many", {"g", "v"});
  addRows("many", rows);
  EXPECT_EQ(select("SELECT g, COUNT(v), COUNT(RecordID), COUNT(*) FROM many GROUP BY g"),
            (Rows{"0|100|150|150", "1|100|150|150"}));
  EXPECT_EQ(select("SELECT COUNT(v), COUNT(RecordID) FROM many WHERE g = 1"), Rows{"100|150"});
}

TEST_P(SelectExecutionTest, AggregatesOverEmptyNullAndGroupedInput) {
  EXPECT_EQ(select("SELECT COUNT(*), SUM(x), MIN(x), MAX(x), AVG(x) FROM a WHERE x > 5"),
            Rows{"0|NULL|NULL|NULL|NULL"});
  EXPECT_EQ(select("SELECT COUNT(v), SUM(v), MIN(v), MAX(v) FROM n WHERE v IS NULL"),
            Rows{"0|NULL|NULL|NULL"});
  EXPECT_EQ(select("SELECT COUNT(*), COUNT(v), SUM(v), MIN(v), MAX(v) FROM n"), Rows{"6|4|23|2|9"});
  EXPECT_EQ(select("SELECT g, COUNT(*), SUM(v), MAX(v) FROM n GROUP BY g"),
            (Rows{"1|3|7|5", "2|2|16|9", "3|1|NULL|NULL"}));
  EXPECT_EQ(select("SELECT g, SUM(v) FROM n GROUP BY g HAVING SUM(v) > 10"), Rows{"2|16"});
  EXPECT_EQ(select("SELECT g, RUNSUM(v) FROM n WHERE v IS NOT NULL GROUP BY g"),
            (Rows{"1|7", "2|23"}));
  EXPECT_EQ(select("SELECT g, COUNT(*) FROM n GROUP BY g ORDER BY g DESC"),
            (Rows{"3|1", "2|2", "1|3"}));
  EXPECT_EQ(select("SELECT g, COUNT(*) FROM n GROUP BY g TOP 2"), (Rows{"1|3", "2|2"}));
  EXPECT_EQ(select("SELECT g, COUNT(*) FROM n GROUP BY g", false, 3), (Rows{"1|2", "2|1"}));
}

// Groups over a table whose index order is not its physical order: where every aggregate and
// the result order are the same in any row order the rows may be read physically; where they
// are not (ties in ORDER BY, a row limit), the groups come as the index walk meets them, also
// when the same statement ran before without a row limit.
TEST_P(SelectExecutionTest, GroupsKeepTheIndexOrderWhereTheResultDependsOnIt) {
  makeKeyedTable("p", {"k", "g", "v"});
  addRows("p", {{5, 1, 50}, {7, 4, 70}, {1, 2, 10}, {4, 2, 40}, {2, 1, 20}, {3, 3, 30}});
  TQueryStatement& remove = newStatement();
  remove.Prepare("DELETE FROM p WHERE k = 7");
  run(remove);
  EXPECT_EQ(select("SELECT g, COUNT(*), SUM(v), MIN(v), MAX(v), AVG(v) FROM p GROUP BY g "
                   "ORDER BY g"),
            (Rows{"1|2|70|20|50|35", "2|2|50|10|40|25", "3|1|30|30|30|30"}));
  EXPECT_EQ(select("SELECT COUNT(*), SUM(v) FROM p"), Rows{"5|150"});
  // Groups 1 and 2 tie on their count: the group met first in index order comes first.
  EXPECT_EQ(select("SELECT g, COUNT(*) FROM p GROUP BY g ORDER BY 2"), (Rows{"3|1", "2|2", "1|2"}));
  TQueryStatement& statement = newStatement();
  statement.Prepare("SELECT g, COUNT(*) FROM p GROUP BY g ORDER BY g");
  EXPECT_EQ(run(statement), (Rows{"1|2", "2|2", "3|1"}));
  if (remote()) return;  // a server takes the row limit with the statement's text
  statement.SetMaxRowCount(3);
  EXPECT_EQ(run(statement), (Rows{"1|1", "2|1", "3|1"}));
}

TEST_P(SelectExecutionTest, StdDevIsStableAndNeverNegative) {
  TTableDefinition definition;
  definition.tableName = "r";
  definition.fields.push_back(NewFieldDescriptor(1, "v", edtFloat));
  makeTable(definition);
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("r");
  cursor.OpenTable();
  for (double v : {100000000.1, 100000000.1, 100000000.1}) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    cursor.SetFieldValue(1, record.data(), false, false, reinterpret_cast<const uint8_t*>(&v));
    cursor.AppendRecord(record.data());
  }
  database_->FreeCursor(&cursor);
  EXPECT_EQ(select("SELECT STDDEV(v) FROM r"), Rows{"0"});
  EXPECT_EQ(select("SELECT STDDEV(v) FROM r WHERE v < 0"), Rows{"NULL"});
  EXPECT_EQ(select("SELECT STDDEV(x) FROM a"), Rows{"1"});
}

// RecordID and RecordHash have no null flag before their value: a result column reading them
// holds the record's own, canned and live, alone and beside other columns.
TEST_P(SelectExecutionTest, RecordIdAndHashColumnsHoldTheRecordsOwn) {
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("b");
  cursor.OpenTable();
  std::vector<std::string> ids, hashes;
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    ids.push_back(std::to_string(DecodeFixed32(record.data() + 5)));
    hashes.emplace_back(reinterpret_cast<const char*>(record.data() + 9), 16);
  }
  database_->FreeCursor(&cursor);
  ASSERT_EQ(ids, (Rows{"1", "2", "3"}));
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    EXPECT_EQ(select("SELECT RecordID FROM b", live), ids);
    EXPECT_EQ(select("SELECT y, RecordID FROM b WHERE x = 1", live), (Rows{"10|1", "20|2"}));
    TQueryStatement& statement = newStatement();
    statement.RequestLive = live;
    statement.Prepare("SELECT RecordHash, x FROM b");
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(result, nullptr);
    std::vector<std::string> read;
    std::vector<uint8_t> row(result->RecordSize());
    std::vector<uint8_t> value(32);
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      bool isNull = true;
      result->GetFieldValue(1, row.data(), isNull, value.data());
      EXPECT_FALSE(isNull);
      read.emplace_back(reinterpret_cast<const char*>(value.data()), 16);
    }
    EXPECT_EQ(read, hashes);
  }
}

// A text ordered against NULL compares with an empty text: through a filter (live, or served by
// an index) and row by row alike.
TEST_P(SelectExecutionTest, ATextOrderedAgainstNullComparesWithAnEmptyText) {
  auto execute = [&](const std::string& text) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    run(statement);
  };
  // s without an index, si with one on name.
  for (const std::string table : {"s", "si"}) {
    TTableDefinition definition;
    definition.tableName = table;
    definition.fields.push_back(NewFieldDescriptor(1, "id", edtInteger));
    definition.fields.push_back(NewFieldDescriptor(2, "name", edtString, 10));
    if (table == "si") {
      TIndexDescriptor byName;
      byName.name = "ByName";
      byName.keyFieldCount = 1;
      byName.fieldNumbers[0] = 2;
      definition.indexes.push_back(byName);
    }
    makeTable(definition);
    execute("INSERT INTO " + table + " VALUES (1, 'b')");
    execute("INSERT INTO " + table + " VALUES (2, NULL)");
    execute("INSERT INTO " + table + " VALUES (3, 'a')");
  }
  const std::vector<std::pair<std::string, Rows>> cases{{"name > NULL", {"1", "3"}},
                                                        {"name >= NULL", {"1", "2", "3"}},
                                                        {"name < NULL", {}},
                                                        {"name <= NULL", {"2"}},
                                                        {"id > 1 AND name > NULL", {"3"}}};
  for (const bool indexed : {false, true}) {
    const std::string table = indexed ? "si" : "s";
    for (const auto& [where, rows] : cases) {
      for (bool live : {false, true}) {
        SCOPED_TRACE(where + (live ? " live " : " canned ") + table);
        EXPECT_EQ(sorted(select("SELECT id FROM " + table + " WHERE " + where, live)), rows);
      }
    }
  }
}

TEST_P(SelectExecutionTest, AverageAndIdentityByHand) {
  EXPECT_EQ(select("SELECT g, AVG(v) FROM n GROUP BY g"), (Rows{"1|3", "2|8", "3|NULL"}));
  EXPECT_EQ(select("SELECT AVG(v * 1.0) FROM n WHERE g = 1"), Rows{"3.5"});
  if (remote()) return;  // the identity value is the server session's
  session_->SetLastIdentityValue(42);
  EXPECT_EQ(select("SELECT @@IDENTITY"), Rows{"42"});
}

TEST_P(SelectExecutionTest, TopAndRangesWithAndWithoutAnIndex) {
  makeKeyedTable("i", {"k"});
  addRows("i", {{5}, {3}, {9}, {1}, {7}});
  for (bool live : {false, true}) {
    EXPECT_EQ(select("SELECT k FROM i ORDER BY k TOP 2", live), (Rows{"1", "3"}));
    EXPECT_EQ(select("SELECT k FROM i ORDER BY k DESC TOP 3", live), (Rows{"9", "7", "5"}));
    EXPECT_EQ(select("SELECT k FROM i WHERE k > 3 ORDER BY k TOP 2", live), (Rows{"5", "7"}));
    // Two bounds of one column are served as one range.
    EXPECT_EQ(sorted(select("SELECT k FROM i WHERE k >= 3 AND k <> 5 AND k <= 7", live)),
              (Rows{"3", "7"}));
    EXPECT_EQ(select("SELECT k FROM i WHERE k <= 2 AND k >= 4", live), Rows{});
  }
}

// A canned result whose order holds the whole primary key of its driver may read the driver in
// any order; one whose rows can tie, or that has no order of its own, keeps the rows in
// primary-key order. The rows are stored out of key order, so that the physical order differs.
TEST_P(SelectExecutionTest, RowsComeInTheResultsOrderWhateverOrderTheTableIsRead) {
  // Indexes of one field: k the primary key, g a secondary index.
  auto oneField = [](const char* name, int16_t field, uint8_t unique) {
    TIndexDescriptor index;
    index.name = name;
    index.unique = unique;
    index.keyFieldCount = 1;
    index.fieldNumbers[0] = field;
    return index;
  };
  TTableDefinition definition;
  definition.tableName = "o";
  definition.fields = {NewFieldDescriptor(1, "k", edtInteger),
                       NewFieldDescriptor(2, "g", edtInteger)};
  definition.indexes = {oneField("", 1, 1), oneField("ByG", 2, 0)};
  makeTable(definition);
  addRows("o", {{6, 2}, {2, 3}, {9, 2}, {1, 1}, {4, 3}, {3, 2}, {8, 4}});
  makeTable("p", {"j", "w"});
  addRows("p", {{9, 90}, {3, 30}, {9, 91}, {6, 60}});
  const struct {
    const char* text;
    Rows rows;
  } cases[] = {
      {"SELECT k, g FROM o WHERE g >= 2 AND g <= 3 ORDER BY g, k",
       {"3|2", "6|2", "9|2", "2|3", "4|3"}},
      {"SELECT k, g FROM o WHERE g >= 2 AND g <= 3 ORDER BY g DESC, k DESC",
       {"4|3", "2|3", "9|2", "6|2", "3|2"}},
      {"SELECT g, k FROM o WHERE g BETWEEN 2 AND 3 ORDER BY k DESC",
       {"2|9", "2|6", "3|4", "2|3", "3|2"}},
      {"SELECT k FROM o WHERE g > 1", {"2", "3", "4", "6", "8", "9"}},
      // Ties of g and a result without the key: primary-key order.
      {"SELECT k, g FROM o WHERE g >= 2 AND g <= 3 ORDER BY g",
       {"3|2", "6|2", "9|2", "2|3", "4|3"}},
      {"SELECT g FROM o WHERE g >= 2", {"3", "2", "3", "2", "4", "2"}},
      // Joined to o as the driver: by o's key, the rows of one o row in the order p gives them;
      // without o's key, in o's key order.
      {"SELECT o.k, p.w FROM o, p WHERE o.k = p.j AND o.g = 2", {"3|30", "6|60", "9|90", "9|91"}},
      {"SELECT p.w FROM o, p WHERE o.k = p.j AND o.g = 2", {"30", "60", "90", "91"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(select(c.text), c.rows);
  }
}

// COUNT(*), MIN and MAX alone are answered from the record count or from the end of an index
// (ascending or descending, NULLs passed over) without reading the rows one by one; with a row
// limit, or a condition tested row by row, the answer stays that of the scan.
TEST_P(SelectExecutionTest, CountMinAndMaxAloneAreAnsweredFromAnIndex) {
  TTableDefinition definition;
  definition.tableName = "ia";
  definition.fields.push_back(NewFieldDescriptor(1, "k", edtInteger));
  definition.fields.push_back(NewFieldDescriptor(2, "d", edtInteger));
  TIndexDescriptor byK;
  byK.name = "ByK";
  byK.keyFieldCount = 1;
  byK.fieldNumbers[0] = 1;
  TIndexDescriptor byD = byK;
  byD.name = "ByD";
  byD.fieldNumbers[0] = 2;
  byD.fieldDescending[0] = 1;
  definition.indexes = {DefaultPrimaryIndex(), byK, byD};
  makeTable(definition);
  definition.tableName = "none";
  makeTable(definition);
  definition.tableName = "nulls";
  makeTable(definition);
  addRows("ia", {{5, 50}, {-1, -1}, {3, 30}, {9, -1}, {1, 10}, {7, 70}, {-1, 20}});
  addRows("nulls", {{-1, -1}, {-1, -1}});
  const std::vector<std::pair<std::string, Rows>> cases = {
      {"SELECT COUNT(*) FROM ia", {"7"}},
      {"SELECT MIN(k) FROM ia", {"1"}},
      {"SELECT MAX(k) FROM ia", {"9"}},
      {"SELECT MIN(d) FROM ia", {"10"}},
      {"SELECT MAX(d) FROM ia", {"70"}},
      {"SELECT MIN(k) FROM ia WHERE k > 3", {"5"}},
      {"SELECT MAX(d) FROM ia WHERE d < 60 AND k < 5", {"30"}},
      {"SELECT COUNT(*) FROM ia WHERE k > 3", {"3"}},
      {"SELECT COUNT(*) FROM ia WHERE k > 3 AND d < 60", {"1"}},
      {"SELECT COUNT(*) FROM ia WHERE k IS NULL", {"2"}},
      {"SELECT COUNT(*) FROM ia WHERE k + 1 > 4", {"3"}},  // tested row by row
      {"SELECT COUNT(*) FROM ia WHERE 1 = 0", {"0"}},
      {"SELECT COUNT(*) FROM none", {"0"}},
      {"SELECT MIN(k) FROM none", {"NULL"}},
      {"SELECT MAX(d) FROM nulls", {"NULL"}},
      {"SELECT MIN(k) FROM nulls", {"NULL"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(select(text), expected) << text;
  EXPECT_EQ(select("SELECT COUNT(*) FROM ia", false, 4), Rows{"4"});
  EXPECT_EQ(select("SELECT MAX(k) FROM ia", false, 2), Rows{"5"});
  // The scan reports its progress row by row; the index answer (for COUNT(*) also the count of
  // the records that WHERE's filters leave) only reports that it is done.
  for (const std::string text : {"SELECT COUNT(*) FROM ia", "SELECT MAX(k) FROM ia",
                                 "SELECT COUNT(*) FROM ia WHERE k > 3"}) {
    TQueryStatement& statement = newStatement();
    std::vector<int> reports;
    statement.SetOnQueryProgress(&reports, [](void* owner, int percent, bool&) {
      static_cast<std::vector<int>*>(owner)->push_back(percent);
    });
    statement.Prepare(text);
    run(statement);
    EXPECT_EQ(reports, std::vector<int>{100}) << text;
  }
}

TEST_P(SelectExecutionTest, MemoColumnsAreCopiedAndComparedByTheirContents) {
  makeMemoTable("m", {{1, "first note"}, {2, "second"}, {3, "first note"}, {4, ""}});
  EXPECT_EQ(select("SELECT k, note FROM m ORDER BY k"),
            (Rows{"1|first note", "2|second", "3|first note", "4|NULL"}));
  EXPECT_EQ(select("SELECT note FROM m INTERSECT ALL SELECT note FROM m WHERE k = 3"),
            Rows{"first note"});
  EXPECT_EQ(select("SELECT COUNT(note) FROM m"), Rows{"3"});
}

TEST_P(SelectExecutionTest, TextColumnsReachTheResultAsStoringKeepsThem) {
  // Plain and fixed-length texts: empty (NULL), full, with blanks kept (fixed) and multi-byte.
  TTableDefinition definition;
  definition.tableName = "t";
  definition.fields.push_back(NewFieldDescriptor(1, "k", edtInteger));
  definition.fields.push_back(NewFieldDescriptor(2, "s", edtString, 6));
  definition.fields.push_back(NewFieldDescriptor(3, "f", edtString, 6));
  definition.fields.back().subType = estFixedChar;
  makeTable(definition);
  const std::vector<std::tuple<int32_t, std::string, std::string>> rows = {
      {1, "abc", "ab  "}, {2, "", ""}, {3, "abcdef", "  x"}, {4, "\xC3\xA4\xC3\xB6", " "}};
  TDataCursor& source = database_->CreateCursor();
  source.SetTableName("t");
  source.OpenTable();
  std::vector<std::vector<uint8_t>> stored;
  for (const auto& [k, s, f] : rows) {
    std::vector<uint8_t> record(source.RecordSize(), 0);
    source.InitRecord(record.data());
    source.SetFieldValue(1, record.data(), false, false, reinterpret_cast<const uint8_t*>(&k));
    source.SetFieldValue(2, record.data(), false, false,
                         reinterpret_cast<const uint8_t*>(s.c_str()));
    source.SetFieldValue(3, record.data(), false, false,
                         reinterpret_cast<const uint8_t*>(f.c_str()));
    source.AppendRecord(record.data());
    stored.push_back(record);
  }
  const TFieldDescriptor fromS = source.FieldValues().GetFieldDefinition(2);
  const TFieldDescriptor fromF = source.FieldValues().GetFieldDefinition(3);
  database_->FreeCursor(&source);
  expectStoredBytes("SELECT k, s, f FROM t ORDER BY k DESC", stored, {{2, fromS}, {3, fromF}});
}

TEST_P(SelectExecutionTest, FixedWidthColumnsReachTheResultByteForByte) {
  // Every fixed-width type with a value, with a negative (false) value and NULL, selected in the
  // reverse of the table's order so that no column keeps its place in the record.
  const std::vector<TEngineDataType> types = {edtInteger,  edtBoolean, edtSmallInt, edtWord,
                                              edtLargeInt, edtFloat,   edtDate,     edtTime};
  TTableDefinition definition;
  definition.tableName = "w";
  for (TEngineDataType type : types) {
    const auto number = static_cast<int16_t>(definition.fields.size() + 1);
    definition.fields.push_back(NewFieldDescriptor(number, "c" + std::to_string(number), type));
  }
  makeTable(definition);
  TDataCursor& source = database_->CreateCursor();
  source.SetTableName("w");
  source.OpenTable();
  std::vector<std::vector<uint8_t>> stored;
  for (int32_t k = 1; k <= 3; ++k) {
    std::vector<uint8_t> record(source.RecordSize(), 0);
    source.InitRecord(record.data());
    source.SetFieldValue(1, record.data(), false, false, reinterpret_cast<const uint8_t*>(&k));
    for (size_t f = 1; f < types.size() && k < 3; ++f) {
      // Little-endian: the first bytes of the 64-bit value are the value of every narrower type.
      const int64_t whole = types[f] == edtBoolean ? 2 - k : (k == 1 ? 123456 : -77);
      const double real = static_cast<double>(whole) / 8;
      uint8_t value[8];
      if (types[f] == edtFloat) {
        std::memcpy(value, &real, sizeof value);
      } else {
        std::memcpy(value, &whole, sizeof value);
      }
      source.SetFieldValue(static_cast<int>(f + 1), record.data(), false, false, value);
    }
    source.AppendRecord(record.data());
    stored.push_back(record);
  }
  std::string list;
  std::vector<std::pair<int, TFieldDescriptor>> columns;
  for (int f = static_cast<int>(types.size()); f >= 1; --f) {
    list += (list.empty() ? "" : ", ") + std::string("c") + std::to_string(f);
    columns.emplace_back(static_cast<int>(columns.size()) + 1,
                         source.FieldValues().GetFieldDefinition(f));
  }
  database_->FreeCursor(&source);
  expectStoredBytes("SELECT " + list + " FROM w ORDER BY c1 DESC", stored, columns);
}

TEST_P(SelectExecutionTest, DistinctOrderByAndTop) {
  EXPECT_EQ(select("SELECT DISTINCT x FROM b ORDER BY x"), (Rows{"1", "3"}));
  EXPECT_EQ(select("SELECT y FROM c ORDER BY y DESC"), (Rows{"40", "30", "30", "10", "1"}));
  EXPECT_EQ(select("SELECT y FROM c ORDER BY y TOP 3"), (Rows{"1", "10", "30"}));
  EXPECT_EQ(select("SELECT y FROM c TOP 2").size(), 2u);
  EXPECT_EQ(select("SELECT y FROM c", false, 3).size(), 3u);
}

TEST_P(SelectExecutionTest, ASecondExecutionGivesTheSameRows) {
  TQueryStatement& statement = newStatement();
  statement.Prepare("SELECT a.x, b.y FROM a, b WHERE a.x = b.x AND b.y > 10");
  const Rows first = sorted(run(statement));
  EXPECT_EQ(first, (Rows{"1|20", "3|30"}));
  EXPECT_EQ(sorted(run(statement)), first);
  EXPECT_EQ(statement.RowsAffected, 2);
}

TEST_P(SelectExecutionTest, EachExecutionTakesItsParameterValues) {
  TQueryStatement& statement = newStatement();
  statement.Prepare("SELECT a.x, b.y FROM a, b WHERE a.x = b.x AND b.y > ?");
  TFieldDescriptor parameter = NewFieldDescriptor(1, "p", edtInteger);
  parameter.offset = 0;
  parameter.physicalSize = 4;
  for (const auto& [limit, expected] : std::vector<std::pair<int32_t, Rows>>{
           {5, {"1|10", "1|20", "3|30"}}, {15, {"1|20", "3|30"}}, {30, {}}}) {
    uint8_t data[5] = {1};
    EncodeFixed32(data + 1, static_cast<uint32_t>(limit));
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 1, &parameter, data, false, plan);
    EXPECT_EQ(sorted(ResultRows(cursor)), expected) << limit;
  }
}

// A condition typed when the statement was prepared is typed again with each execution's
// parameter values: a Float compares as a Float, and a value that cannot be compared is refused.
TEST_P(SelectExecutionTest, ConditionsAreCheckedAgainWithEachExecutionsParameters) {
  TQueryStatement& statement = newStatement();
  statement.Prepare("SELECT a.x, b.y FROM a, b WHERE a.x = b.x AND b.y > ?");
  auto execute = [&statement](TFieldDescriptor parameter, const void* value) {
    parameter.offset = 0;
    uint8_t data[32] = {1};
    std::memcpy(data + 1, value, static_cast<size_t>(parameter.physicalSize));
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 1, &parameter, data, false, plan);
    return sorted(ResultRows(cursor));
  };
  TFieldDescriptor floating = NewFieldDescriptor(1, "p", edtFloat);
  floating.physicalSize = 8;
  const double bound = 19.5;
  EXPECT_EQ(execute(floating, &bound), (Rows{"1|20", "3|30"}));
  TFieldDescriptor text = NewFieldDescriptor(1, "p", edtString, 4);
  text.physicalSize = 4;
  std::string message;
  try {
    execute(text, "abc");
  } catch (const EKuraEngineError& error) {
    message = error.MessageText();
  }
  EXPECT_NE(message.find("but instead found ? in SELECT"), std::string::npos) << message;
  TFieldDescriptor integer = NewFieldDescriptor(1, "p", edtInteger);
  integer.physicalSize = 4;
  const int32_t limit = 25;
  EXPECT_EQ(execute(integer, &limit), (Rows{"3|30"}));
}

TEST_P(SelectExecutionTest, AnAbortHandsOutNoResultAndNoError) {
  TQueryStatement& statement = newStatement();
  statement.SetOnQueryProgress(nullptr, [](void*, int, bool& abort) { abort = true; });
  statement.Prepare("SELECT y FROM c");
  TDataCursor* cursor = nullptr;
  std::string plan;
  EXPECT_NO_THROW(statement.Execute(cursor, 0, nullptr, nullptr, false, plan, true));
  EXPECT_EQ(cursor, nullptr);
}

// The walk over the source rows holds the tables' read locks a few milliseconds at a time; it
// hands them back when it ends, also when its progress callback stops it.
TEST_P(SelectExecutionTest, ASelectLeavesItsTableFreeForWriters) {
  if (remote()) GTEST_SKIP() << "the writer is a second session of this process";
  std::vector<std::vector<int32_t>> rows;
  for (int32_t i = 0; i < 300; ++i) rows.push_back({i, i % 7});
  makeTable("m", {"k", "g"});
  addRows("m", rows);
  TDataSession& other = engine_.CreateSession();
  other.SetLockRetryCount(0);
  other.SetLockWaitTime(0);
  TDataCursor& writer = other.OpenDatabase("other", "c:\\db").CreateCursor();
  writer.SetTableName("m");
  writer.OpenTable();
  auto append = [&writer] {
    std::vector<uint8_t> record(writer.RecordSize(), 0);
    writer.InitRecord(record.data());
    writer.AppendRecord(record.data());
  };

  // Stopped by the callback, with and without a filter built before the walk.
  for (const char* text : {"SELECT k, g FROM m", "SELECT k, g FROM m WHERE g <= 5"}) {
    SCOPED_TRACE(text);
    TQueryStatement& statement = newStatement();
    statement.SetOnQueryProgress(nullptr,
                                 [](void*, int percent, bool& abort) { abort = percent > 0; });
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_NO_THROW(append());
    delete &statement;
  }

  EXPECT_EQ(select("SELECT k FROM m WHERE g = 3 ORDER BY k").size(), 43u);
  EXPECT_NO_THROW(append());
  EXPECT_EQ(select("SELECT a.k FROM m a, m b WHERE a.k = b.k AND a.g = 2").size(), 43u);
  EXPECT_NO_THROW(append());
  // A filter that passes no record: the walk ends at once.
  EXPECT_EQ(select("SELECT k FROM m WHERE g = 99").size(), 0u);
  EXPECT_NO_THROW(append());
}

TEST_P(SelectExecutionTest, NoResultFileIsLeftWhenTheStatementIsFreed) {
  if (remote()) GTEST_SKIP() << "the result files of a remote statement are the server's";
  auto files = [this] {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.DriveC() / "private"))
      if (entry.path().filename() != "kura.lck") names += entry.path().filename().string() + " ";
    return names;
  };
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("SELECT DISTINCT x FROM b");
  EXPECT_EQ(run(*statement).size(), 2u);
  delete statement;
  EXPECT_EQ(files(), "");
}

TEST_P(SelectExecutionTest, SetOperationsCompareTheVisibleColumns) {
  EXPECT_EQ(select("SELECT x FROM a UNION SELECT x FROM b"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(sorted(select("SELECT x FROM a UNION ALL SELECT x FROM b")),
            (Rows{"1", "1", "1", "2", "3", "3"}));
  EXPECT_EQ(select("SELECT x FROM b INTERSECT SELECT x FROM a"), (Rows{"1", "3"}));
  EXPECT_EQ(sorted(select("SELECT x FROM b INTERSECT ALL SELECT x FROM a")), (Rows{"1", "3"}));
  EXPECT_EQ(sorted(select("SELECT x FROM b EXCEPT ALL SELECT x FROM a")), (Rows{"1"}));
  EXPECT_EQ(select("SELECT x FROM a EXCEPT SELECT x FROM b"), (Rows{"2"}));
  EXPECT_EQ(select("SELECT x FROM a INTERSECT SELECT x FROM b UNION SELECT x FROM b"),
            (Rows{"1", "3"}));
  EXPECT_EQ(select("SELECT AVG(x) FROM a UNION SELECT AVG(x) FROM a"), (Rows{"2"}));
  EXPECT_EQ(select("SELECT x FROM a UNION SELECT x FROM b ORDER BY x DESC TOP 2"),
            (Rows{"3", "2"}));
}

}  // namespace
}  // namespace kura