// Walks of SELECTs over an encrypted table that read only the leading fields of its records (the
// records are then deciphered only as far as those fields): they give the rows a plain table of
// the same records gives, and leave every record whole for what reads the table afterwards (the
// same statement again, other columns, changes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

constexpr const char* kWalkPassword = "walk password";
// More records than a table's data cache holds, so that a walk reads them in runs from the file.
constexpr int kWalkRows = 400;

class EncipheredWalkTest : public kiwa_test::SqlTest {
 protected:
  EncipheredWalkTest() {
    session_->AddPassword(kWalkPassword);
    for (const bool encrypted : {false, true}) {
      TTableDefinition definition;
      definition.tableName = encrypted ? "e" : "p";
      definition.fields.push_back(NewFieldDescriptor(1, "k", edtInteger));
      definition.fields.push_back(NewFieldDescriptor(2, "g", edtInteger));
      definition.fields.push_back(NewFieldDescriptor(3, "t", edtString));
      definition.fields.back().size = 200;
      definition.encrypted = encrypted;
      if (encrypted) definition.password = kWalkPassword;
      makeTable(definition);
      fill(definition.tableName);
    }
  }

  // Rows k = 1..kWalkRows with g = k % 7 and t = "text <k>"; rows 100..139 deleted again, so
  // that the table has free slots among its records.
  void fill(const std::string& table) {
    for (int k = 1; k <= kWalkRows; ++k) {
      exec("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + std::to_string(k % 7) +
           ", 'text " + std::to_string(k) + "')");
    }
    exec("DELETE FROM " + table + " WHERE k >= 100 AND k < 140");
  }

  void exec(const std::string& text) {
    TQueryStatement statement(*database_);
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  }

  // The rows of the SELECT text on table (its name stands for each "$" in text).
  std::vector<std::string> select(std::string text, const std::string& table) {
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at))
      text.replace(at, 1, table);
    TQueryStatement statement(*database_);
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    return ResultRows(cursor);
  }

  // Each statement gives on e the rows it gives on p, at least one; once more after a change of
  // records the walks read (the next walks read the changed records).
  void expectPlainRows(const std::vector<std::string>& statements) {
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : statements) {
        SCOPED_TRACE(text);
        const std::vector<std::string> rows = select(text, "e");
        EXPECT_EQ(rows, select(text, "p"));
        EXPECT_FALSE(rows.empty());
      }
      exec("UPDATE e SET g = g + 1, t = 'changed' WHERE k < 100");
      exec("UPDATE p SET g = g + 1, t = 'changed' WHERE k < 100");
    }
  }
};

TEST_F(EncipheredWalkTest, WalksGiveThePlainTablesRowsAndLeaveTheRecordsWhole) {
  const std::vector<std::string> statements = {
      // Grouped over the leading fields: the records are deciphered as far as g alone.
      "SELECT g, COUNT(*), SUM(k) FROM $ GROUP BY g",
      "SELECT g, COUNT(g) AS c FROM $ GROUP BY g HAVING c > 50 ORDER BY g DESC",
      // Grouped over the last field: the whole records.
      "SELECT t, COUNT(*) FROM $ GROUP BY t",
      // Every column, after walks that left records of the cache enciphered.
      "SELECT k, g, t FROM $",
  };
  expectPlainRows(statements);
}

// Joins read each table's records only as far as the fields the statement reads of that table:
// the driver's walk and the rows a key search finds alike.
TEST_F(EncipheredWalkTest, JoinsGiveThePlainTablesRowsAndLeaveTheRecordsWhole) {
  for (const std::string table : {"e", "p"}) {
    exec("CREATE UNIQUE INDEX ik ON " + table + " (k)");
    exec("CREATE INDEX ig ON " + table + " (g)");
  }
  const std::vector<std::string> statements = {
      // By key, both sides read as far as k and g (the driver's range comes from its index).
      "SELECT a.k, b.k FROM $ a, $ b WHERE a.k = b.k AND a.g >= 2 AND a.g < 4",
      // The row found reads its last field: that side's records whole.
      "SELECT a.k, b.t FROM $ a, $ b WHERE a.k = b.k AND a.k < 60",
      // A key computed from the driver's row, grouped over both sides.
      "SELECT a.g AS ag, b.g AS bg, COUNT(*) FROM $ a, $ b WHERE b.k = a.k + 1 AND a.k < 150 GROUP "
      "BY ag, bg",
      // Rows without a match (the deleted ones, and past the last) read as NULL.
      "SELECT a.k, b.k FROM $ a LEFT OUTER JOIN $ b ON b.k = a.k * 3 WHERE a.k > 30 AND a.k < 80",
      // The key search checks one more condition on the row found.
      "SELECT a.k, b.g FROM $ a, $ b WHERE a.k = b.k + 7 AND b.g = a.g AND a.k < 120",
      // Not by key: the target is walked under a filter of the join.
      "SELECT a.k, b.k FROM $ a, $ b WHERE a.g = b.g AND a.k < 5 AND b.k < 30",
      // Ordered by a field of the driver.
      "SELECT a.g AS ag, a.k, b.k FROM $ a, $ b WHERE a.k = b.k AND a.g = 3 ORDER BY ag",
      // Every column, after joins that left records of the cache enciphered.
      "SELECT k, g, t FROM $",
  };
  expectPlainRows(statements);
}

}  // namespace
}  // namespace kura
