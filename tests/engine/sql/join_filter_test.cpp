// Join filters over tables of many records: the filter on the target is moved to each driver
// row's key and finds that key's records only. Keys repeat, some are NULL (NULL equals NULL) and
// some driver keys have no partner; the rows of an INNER and of a LEFT OUTER join are compared,
// in order, with a nested loop over the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlSessionTest;

// (key, n) rows; a key below 0 is NULL, n numbers the rows of a table from 0.
using TRows = std::vector<std::vector<int32_t>>;

class JoinFilterTest : public SqlSessionTest {
 protected:
  JoinFilterTest() {
    std::mt19937 random(26);
    // Keys 0..39 (a sixth NULL) over 200 driver rows and 300 target rows: most keys repeat, a
    // few have no partner on the other side.
    auto key = [&random](int spread) {
      const int k = std::uniform_int_distribution<int>(-spread / 5, spread - 1)(random);
      return k < 0 ? -1 : k;
    };
    for (int i = 0; i < 200; ++i) driver_.push_back({key(40), i});
    for (int i = 0; i < 300; ++i) target_.push_back({key(44), i});
    makeKeyed("a", false);
    makeKeyed("b", true);
    addRows("a", driver_);
    addRows("b", target_);
  }

  // Table name (k, n Integer); with an index on k when indexed.
  void makeKeyed(const std::string& name, bool indexed) {
    TTableDefinition definition;
    definition.tableName = name;
    definition.fields.push_back(NewFieldDescriptor(1, "k", edtInteger));
    definition.fields.push_back(NewFieldDescriptor(2, "n", edtInteger));
    if (indexed) {
      TIndexDescriptor byK;
      byK.name = "ByK";
      byK.keyFieldCount = 1;
      byK.fieldNumbers[0] = 1;
      definition.indexes = {DefaultPrimaryIndex(), byK};
    }
    makeTable(definition);
  }

  std::vector<std::string> select(const std::string& text) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan, false);
    return ResultRows(cursor);
  }

  // "a.n|b.n" of the driver rows whose n lies in [from, to), each with its partners in the
  // order of b.n; with outer, a driver row without partner once with NULL.
  std::vector<std::string> nestedLoop(int from, int to, bool outer) const {
    return nestedLoop(driver_, from, to, outer);
  }
  std::vector<std::string> nestedLoop(const TRows& driver, int from, int to, bool outer) const {
    std::vector<std::string> rows;
    for (const auto& a : driver) {
      if (a[1] < from || a[1] >= to) continue;
      bool matched = false;
      for (const auto& b : target_) {
        if (b[0] != a[0]) continue;  // NULL equals NULL in this dialect
        rows.push_back(std::to_string(a[1]) + "|" + std::to_string(b[1]));
        matched = true;
      }
      if (outer && !matched) rows.push_back(std::to_string(a[1]) + "|NULL");
    }
    return rows;
  }

  TRows driver_;
  TRows target_;
};

INSTANTIATE_SQL_SESSIONS(JoinFilterTest);

TEST_P(JoinFilterTest, EachDriverRowFindsExactlyItsPartners) {
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 200}, {120, 150}}) {
    SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
    const std::string range = "a.n >= " + std::to_string(from) + " AND a.n < " + std::to_string(to);
    EXPECT_EQ(
        select("SELECT a.n, b.n FROM a, b WHERE a.k = b.k AND " + range + " ORDER BY a.n, b.n"),
        nestedLoop(from, to, false));
    EXPECT_EQ(select("SELECT a.n, b.n FROM a LEFT OUTER JOIN b ON a.k = b.k WHERE " + range +
                     " ORDER BY a.n, b.n"),
              nestedLoop(from, to, true));
  }
}

// Driver rows in runs of one key (NULL, and a key without partner, among them) each find the
// partners of their key: a join filter whose value repeats keeps its records.
TEST_P(JoinFilterTest, DriverRowsRepeatingAKeyFindTheSamePartners) {
  const TRows runs = {{5, 0},  {5, 1}, {5, 2},  {7, 3},  {7, 4},  {-1, 5},
                      {-1, 6}, {5, 7}, {99, 8}, {99, 9}, {3, 10}, {3, 11}};
  makeKeyed("c", false);
  addRows("c", runs);
  EXPECT_EQ(select("SELECT c.n, b.n FROM c, b WHERE c.k = b.k ORDER BY c.n, b.n"),
            nestedLoop(runs, 0, 12, false));
  EXPECT_EQ(select("SELECT c.n, b.n FROM c LEFT OUTER JOIN b ON c.k = b.k ORDER BY c.n, b.n"),
            nestedLoop(runs, 0, 12, true));
}

}  // namespace
}  // namespace kura
