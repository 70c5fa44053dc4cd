// Differential test of the writing statements: random INSERT (VALUES and SELECT), UPDATE
// (expressions over several columns, the key column itself, columns the WHERE reads) and DELETE
// statements run on the engine and on SQLite, on a table without indexes and on one with indexes
// on every column, and the whole table compared after each round. A SET list never reads a column
// assigned before it in the same list (the engine's later assignments see the earlier ones' new
// values, SQLite's do not).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

const char* const kColumns[] = {"id", "a", "b"};

class DmlDifferentialTest : public kiwa_test::SqlTest {
 protected:
  DmlDifferentialTest() : random_(20261212) {
    makeTable("t", {"id", "a", "b"});
    // The same columns, each with an index that a WHERE on it goes through.
    makeTable("u", {"id", "a", "b"});
    for (const char* name : kColumns) {
      std::unique_ptr<TQueryStatement> statement(&newStatement());
      statement->Prepare(std::string("CREATE INDEX By") + name + " ON u (" + name + ")");
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement->Execute(cursor, 0, nullptr, nullptr, false, plan);
    }
    sqlite3_open(":memory:", &oracle_);
    oracleRun("CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER)");
    oracleRun("CREATE TABLE u (id INTEGER, a INTEGER, b INTEGER)");
  }
  ~DmlDifferentialTest() override { sqlite3_close(oracle_); }

  void oracleRun(const std::string& text) {
    char* message = nullptr;
    if (sqlite3_exec(oracle_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << text << ": " << (message != nullptr ? message : "");
      sqlite3_free(message);
    }
  }
  // Runs text on both; answers whether the counts of changed rows agree.
  void both(const std::string& text) {
    std::unique_ptr<TQueryStatement> statement(&newStatement());
    try {
      statement->Prepare(text);
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement->Execute(cursor, 0, nullptr, nullptr, false, plan);
    } catch (const EKuraEngineError& error) {
      ADD_FAILURE() << text << ": " << error.MessageText();
      return;
    }
    oracleRun(text);
    EXPECT_EQ(statement->RowsAffected, sqlite3_changes(oracle_)) << text;
    changed_ += statement->RowsAffected;
  }

  std::vector<std::string> engineRows() {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(table_);
    cursor.OpenTable();
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row;
      for (int field = 1; field <= 3; ++field) {
        bool isNull = false;
        uint8_t value[8] = {};
        cursor.FieldValues().GetTableFieldValue(field, record.data(), isNull, value);
        row += (isNull ? std::string("-")
                       : std::to_string(static_cast<int32_t>(DecodeFixed32(value)))) +
               ",";
      }
      rows.push_back(row);
    }
    database_->FreeCursor(&cursor);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::string> oracleRows() {
    std::vector<std::string> rows;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(oracle_, ("SELECT id, a, b FROM " + table_).c_str(), -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 3; ++i)
        row += (sqlite3_column_type(select, i) == SQLITE_NULL
                    ? std::string("-")
                    : std::to_string(sqlite3_column_int(select, i))) +
               ",";
      rows.push_back(row);
    }
    sqlite3_finalize(select);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string column() { return kColumns[pick(0, 2)]; }
  std::string constant() { return std::to_string(pick(-20, 20)); }
  std::string operand(const std::vector<std::string>& allowed) {
    return pick(0, 2) == 0
               ? constant()
               : allowed[static_cast<size_t>(pick(0, static_cast<int>(allowed.size()) - 1))];
  }
  std::string expression(const std::vector<std::string>& allowed) {
    static const char* const kOps[] = {" + ", " - ", " * "};
    std::string text = operand(allowed);
    const int terms = pick(0, 2);
    for (int i = 0; i < terms; ++i) {
      const std::string op = kOps[pick(0, 2)];
      // Products take small constants only, so that no value leaves the Integer range.
      text += op + (op == " * " ? std::to_string(pick(-2, 2)) : operand(allowed));
    }
    return text;
  }
  std::string condition(int depth = 0) {
    static const char* const kComparisons[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    const int kind = depth < 2 ? pick(0, 5) : 0;
    const std::vector<std::string> all{"id", "a", "b"};
    if (kind <= 2) return column() + kComparisons[pick(0, 5)] + expression(all);
    if (kind == 3) return "(" + condition(depth + 1) + " AND " + condition(depth + 1) + ")";
    if (kind == 4) return "(" + condition(depth + 1) + " OR " + condition(depth + 1) + ")";
    return "NOT (" + condition(depth + 1) + ")";
  }
  std::string update() {
    std::vector<std::string> readable{"id", "a", "b"};
    std::string text = "UPDATE " + table_ + " SET ";
    const int assignments = pick(1, 2);
    std::vector<std::string> free{"id", "a", "b"};
    for (int i = 0; i < assignments; ++i) {
      const size_t at = static_cast<size_t>(pick(0, static_cast<int>(free.size()) - 1));
      const std::string target = free[at];
      free.erase(free.begin() + static_cast<std::ptrdiff_t>(at));
      if (i > 0) text += ", ";
      text += target + " = " + expression(readable);
      // A later value never reads a column assigned before it.
      readable.erase(std::find(readable.begin(), readable.end(), target));
    }
    if (pick(0, 3) > 0) text += " WHERE " + condition();
    return text;
  }
  // An UPDATE whose SET changes a column its WHERE selects by, so that rows leave the selection
  // (or move within the order an index walks them in) as they are written.
  std::string movingUpdate() {
    static const char* const kComparisons[] = {" = ", " < ", " <= ", " > ", " >= "};
    const std::string target = column();
    const std::vector<std::string> all{"id", "a", "b"};
    std::string text = "UPDATE " + table_ + " SET " + target + " = " + expression(all) + " WHERE " +
                       target + kComparisons[pick(0, 4)] + constant();
    if (pick(0, 1) == 0) text += " AND " + condition(1);
    return text;
  }

  std::mt19937 random_;
  std::string table_ = "t";
  sqlite3* oracle_ = nullptr;
  int changed_ = 0;  // rows the statements reported changed
};

TEST_F(DmlDifferentialTest, RandomWritesLeaveTheSameTable) {
  for (const std::string table : {"t", "u"}) {
    SCOPED_TRACE(table);
    table_ = table;
    int written = 0;
    for (int round = 0; round < 40; ++round) {
      both("DELETE FROM " + table);
      const int rows = pick(0, 25);
      for (int i = 0; i < rows; ++i)
        both("INSERT INTO " + table + " (id, a, b) VALUES (" + std::to_string(i) + ", " +
             constant() + ", " + constant() + ")");
      changed_ = 0;
      for (int step = 0; step < 8; ++step) {
        const int kind = pick(0, 7);
        const std::vector<std::string> all{"id", "a", "b"};
        std::string text = kind >= 5 ? movingUpdate() : update();
        if (kind == 0) text = "DELETE FROM " + table + " WHERE " + condition();
        if (kind == 1)
          text = "INSERT INTO " + table + " (id, a, b) SELECT " + expression(all) + ", " +
                 expression(all) + ", " + expression(all) + " FROM " + table + " WHERE " +
                 condition();
        both(text);
        ASSERT_EQ(engineRows(), oracleRows()) << "round " << round << ": " << text;
      }
      written += changed_;
    }
    EXPECT_GT(written, 400);  // the statements did change rows
    both("UPDATE " + table + " SET id = id + 10");
    EXPECT_EQ(engineRows(), oracleRows());
  }
}

}  // namespace
}  // namespace kura
