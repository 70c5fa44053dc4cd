// Generated SELECTs run on this engine (live and canned) and on SQLite, compared as row
// multisets. Each condition is written twice: in this engine's SQL and in the SQLite form that
// means the same (NULL equals NULL, an ordering with a NULL is false unless both are NULL, LIKE
// case-sensitive, IN (SELECT ...) matching a NULL with a NULL).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// A condition in both dialects.
struct TPair {
  std::string ours;
  std::string theirs;
};

class SelectDifferentialTest : public SqlTest {
 protected:
  SelectDifferentialTest() : random_(20261212) {
    EXPECT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
    exec("PRAGMA case_sensitive_like=1");
    makeTables();
  }
  ~SelectDifferentialTest() override { sqlite3_close(lite_); }

  void exec(const std::string& text) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(lite_, text.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << text << ": " << (error != nullptr ? error : "");
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // t1 (a, b Integer, s String), t2 (a, c Integer): small values, about one in six NULL.
  void makeTables() {
    static const char* texts[] = {"ab", "abc", "b", "ba", "c", "cab"};
    TTableDefinition one;
    one.tableName = "t1";
    one.fields.push_back(NewFieldDescriptor(1, "a", edtInteger));
    one.fields.push_back(NewFieldDescriptor(2, "b", edtInteger));
    one.fields.push_back(NewFieldDescriptor(3, "s", edtString));
    one.fields.back().size = 8;
    makeTable(one);
    makeTable("t2", {"a", "c"});
    exec("CREATE TABLE t1 (a INTEGER, b INTEGER, s TEXT)");
    exec("CREATE TABLE t2 (a INTEGER, c INTEGER)");
    std::vector<std::vector<int32_t>> rows1, rows2;
    std::vector<int> strings;
    for (int i = 0; i < 40; ++i) {
      rows1.push_back({value(), value()});
      strings.push_back(pick(7) - 1);
      rows2.push_back({value(), value()});
    }
    addRows("t2", rows2);
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName("t1");
    cursor.OpenTable();
    for (size_t i = 0; i < rows1.size(); ++i) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      for (int f = 0; f < 2; ++f) {
        const int32_t v = rows1[i][static_cast<size_t>(f)];
        cursor.SetFieldValue(f + 1, record.data(), false, false,
                             v < 0 ? nullptr : reinterpret_cast<const uint8_t*>(&v));
      }
      std::vector<uint8_t> text(16, 0);
      if (strings[i] >= 0) std::strcpy(reinterpret_cast<char*>(text.data()), texts[strings[i]]);
      cursor.SetFieldValue(3, record.data(), false, false, strings[i] < 0 ? nullptr : text.data());
      cursor.AppendRecord(record.data());
      exec("INSERT INTO t1 VALUES (" + lit(rows1[i][0]) + ", " + lit(rows1[i][1]) + ", " +
           (strings[i] < 0 ? std::string("NULL") : "'" + std::string(texts[strings[i]]) + "'") +
           ")");
    }
    database_->FreeCursor(&cursor);
    for (const auto& row : rows2)
      exec("INSERT INTO t2 VALUES (" + lit(row[0]) + ", " + lit(row[1]) + ")");
  }

  int32_t value() { return pick(6) == 0 ? -1 : pick(8); }
  static std::string lit(int32_t v) { return v < 0 ? "NULL" : std::to_string(v); }

  // An operand of table t1 or t2 (table "t2" only when joined).
  std::string column(bool joined) {
    static const char* ones[] = {"t1.a", "t1.b"};
    static const char* twos[] = {"t2.a", "t2.c"};
    return joined && pick(2) == 0 ? twos[pick(2)] : ones[pick(2)];
  }

  TPair atom(bool joined, int depth) {
    const std::string x = column(joined);
    const std::string y = pick(2) == 0 ? column(joined) : std::to_string(pick(8));
    switch (pick(depth > 0 ? 8 : 7)) {
      case 0:
        return {x + " = " + y, x + " IS " + y};
      case 1:
        return {x + " <> " + y, x + " IS NOT " + y};
      case 2:
      case 3: {
        const char* op = pick(2) == 0 ? "<" : ">";
        return {x + " " + op + " " + y, "COALESCE(" + x + " " + op + " " + y + ", 0)"};
      }
      case 4: {
        const char* op = pick(2) == 0 ? "<=" : ">=";
        return {x + " " + op + " " + y, "(COALESCE(" + x + " " + op + " " + y + ", 0) OR (" + x +
                                            " IS NULL AND " + y + " IS NULL))"};
      }
      case 5: {
        static const char* patterns[] = {"a%", "%b", "_a%", "ab", "%a%"};
        const std::string p = patterns[pick(5)];
        return {"t1.s LIKE '" + p + "'", "COALESCE(t1.s LIKE '" + p + "', 0)"};
      }
      case 6: {
        const std::string a = std::to_string(pick(8)), b = std::to_string(pick(8));
        return {x + " IN (" + a + ", " + b + ")",
                "(" + x + " IS " + a + " OR " + x + " IS " + b + ")"};
      }
      default: {
        const std::string k = std::to_string(pick(8));
        return {x + " IN (SELECT c FROM t2 WHERE c > " + k + ")",
                "EXISTS (SELECT 1 FROM t2 AS u WHERE COALESCE(u.c > " + k + ", 0) AND u.c IS " + x +
                    ")"};
      }
    }
  }

  TPair condition(bool joined, int depth) {
    if (depth == 0 || pick(3) == 0) return atom(joined, depth);
    switch (pick(3)) {
      case 0: {
        TPair l = condition(joined, depth - 1), r = condition(joined, depth - 1);
        return {"(" + l.ours + " AND " + r.ours + ")", "(" + l.theirs + " AND " + r.theirs + ")"};
      }
      case 1: {
        TPair l = condition(joined, depth - 1), r = condition(joined, depth - 1);
        return {"(" + l.ours + " OR " + r.ours + ")", "(" + l.theirs + " OR " + r.theirs + ")"};
      }
      default: {
        TPair c = condition(joined, depth - 1);
        return {"NOT (" + c.ours + ")", "NOT (" + c.theirs + ")"};
      }
    }
  }

  // The rows of text on SQLite, sorted unless ordered.
  std::vector<std::string> theirRows(const std::string& text, bool ordered) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lite_, text.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << text << ": " << sqlite3_errmsg(lite_);
    if (statement == nullptr) return rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += "|";
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_INTEGER:
            row += std::to_string(sqlite3_column_int64(statement, i));
            break;
          default:
            row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    if (!ordered) std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::string> ourRows(const std::string& text, bool live, bool ordered) {
    TQueryStatement& statement = newStatement();
    statement.RequestLive = live;
    TDataCursor* cursor = nullptr;
    std::string plan;
    try {
      statement.Prepare(text);
      statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    } catch (const EKuraEngineError& error) {
      ADD_FAILURE() << text << ": " << error.MessageText();
    }
    std::vector<std::string> rows = ResultRows(cursor);
    if (!ordered) std::sort(rows.begin(), rows.end());
    statement.FreeResources();
    return rows;
  }

  // Each query gives SQLite's rows (more than three), as a canned and, with lives, a live result.
  template <size_t n>
  void expectTheirRows(const TPair (&queries)[n], std::initializer_list<bool> lives) {
    for (const TPair& query : queries) {
      const std::vector<std::string> expected = theirRows(query.theirs, false);
      EXPECT_GT(expected.size(), 3u) << query.theirs;
      for (bool live : lives) EXPECT_EQ(ourRows(query.ours, live, false), expected) << query.ours;
    }
  }

  sqlite3* lite_ = nullptr;
  std::mt19937 random_;
};

TEST_F(SelectDifferentialTest, GeneratedSelectsGiveSQLitesRows) {
  int compared = 0;
  int withRows = 0;
  for (int i = 0; i < 160; ++i) {
    const int shape = pick(8);
    const bool joined = shape >= 3 && shape <= 5;
    const TPair where = condition(joined, 2);
    std::string ours, theirs;
    bool ordered = false;
    switch (shape) {
      case 0:
        ours = "SELECT t1.a, t1.b, t1.s FROM t1 WHERE " + where.ours;
        theirs = "SELECT t1.a, t1.b, t1.s FROM t1 WHERE " + where.theirs;
        break;
      case 1:
        ours = "SELECT DISTINCT t1.a, t1.s FROM t1 WHERE " + where.ours;
        theirs = "SELECT DISTINCT t1.a, t1.s FROM t1 WHERE " + where.theirs;
        break;
      case 2:
        ours =
            "SELECT t1.a, COUNT(*), COUNT(t1.b), SUM(t1.b), MIN(t1.s), MAX(t1.b) FROM t1 WHERE " +
            where.ours + " GROUP BY t1.a";
        theirs =
            "SELECT t1.a, COUNT(*), COUNT(t1.b), SUM(t1.b), MIN(t1.s), MAX(t1.b) FROM t1 WHERE " +
            where.theirs + " GROUP BY t1.a";
        break;
      case 3:
        ours = "SELECT t1.a, t1.b, t2.c FROM t1 INNER JOIN t2 ON t1.a = t2.a WHERE " + where.ours;
        theirs = "SELECT t1.a, t1.b, t2.c FROM t1 JOIN t2 ON t1.a IS t2.a WHERE " + where.theirs;
        break;
      case 4:
        ours =
            "SELECT t1.b, t2.a, t2.c FROM t1 LEFT OUTER JOIN t2 ON t1.b = t2.c WHERE " + where.ours;
        theirs =
            "SELECT t1.b, t2.a, t2.c FROM t1 LEFT JOIN t2 ON t1.b IS t2.c WHERE " + where.theirs;
        break;
      case 5:
        ours = "SELECT t1.a, t2.c FROM t1, t2 WHERE t1.b = t2.a AND " + where.ours;
        theirs = "SELECT t1.a, t2.c FROM t1, t2 WHERE t1.b IS t2.a AND " + where.theirs;
        break;
      default: {
        // Ordered on every selected column: rows that tie are equal, so the order is one.
        const std::string order =
            pick(2) == 0 ? " ORDER BY t1.a, t1.b" : " ORDER BY t1.b DESC, t1.a";
        const std::string top = std::to_string(1 + pick(10));
        ours = "SELECT t1.a, t1.b FROM t1 WHERE " + where.ours + order + " TOP " + top;
        theirs = "SELECT t1.a, t1.b FROM t1 WHERE " + where.theirs + order + " LIMIT " + top;
        ordered = true;
        break;
      }
    }
    const std::vector<std::string> expected = theirRows(theirs, ordered);
    withRows += expected.empty() ? 0 : 1;
    for (bool live : {false, true}) {
      EXPECT_EQ(ourRows(ours, live, ordered), expected) << ours << "\n" << theirs;
      ++compared;
    }
    if (HasFailure()) break;
  }
  EXPECT_EQ(compared, 320);
  EXPECT_GT(withRows, 100);  // the conditions select rows, not mostly nothing
}

// Groups keyed by columns of one or two tables, NULL keys among them, a key from the target of a
// LEFT OUTER join that has no partner, a plain column beside the keys, and a text key.
TEST_F(SelectDifferentialTest, GroupsOverJoinsGiveSQLitesRows) {
  const TPair queries[] = {
      {"SELECT t1.a, t1.b, COUNT(*), SUM(t1.b) FROM t1 GROUP BY t1.a, t1.b",
       "SELECT t1.a, t1.b, COUNT(*), SUM(t1.b) FROM t1 GROUP BY t1.a, t1.b"},
      {"SELECT t2.c, COUNT(*), COUNT(t2.a), MAX(t1.a) FROM t1 LEFT OUTER JOIN t2 ON t1.b = t2.c "
       "GROUP BY t2.c",
       "SELECT t2.c, COUNT(*), COUNT(t2.a), MAX(t1.a) FROM t1 LEFT JOIN t2 ON t1.b IS t2.c "
       "GROUP BY t2.c"},
      {"SELECT t1.b, t2.c, COUNT(*) FROM t1 INNER JOIN t2 ON t1.a = t2.a GROUP BY t2.c, t1.b",
       "SELECT t1.b, t2.c, COUNT(*) FROM t1 JOIN t2 ON t1.a IS t2.a GROUP BY t2.c, t1.b"},
      // t2.a equals t1.a on every row of a group: the plain column has one value per group.
      {"SELECT t1.a, t2.a, COUNT(*), MIN(t2.c) FROM t1, t2 WHERE t1.a = t2.a GROUP BY t1.a",
       "SELECT t1.a, t2.a, COUNT(*), MIN(t2.c) FROM t1, t2 WHERE t1.a IS t2.a GROUP BY t1.a"},
      {"SELECT t1.s, COUNT(*), SUM(t1.a) FROM t1 GROUP BY t1.s",
       "SELECT t1.s, COUNT(*), SUM(t1.a) FROM t1 GROUP BY t1.s"},
  };
  expectTheirRows(queries, {false});
}

// Joins on the whole of a unique key of their target, which find the target's row by a key
// search: keys with and without partner, NULL driver keys (NULL equals NULL) and LEFT OUTER rows
// without partner; a partial key and an extra condition on the target go by the join filter.
TEST_F(SelectDifferentialTest, JoinsOnAUniqueKeyGiveSQLitesRows) {
  TTableDefinition three;
  three.tableName = "t3";
  for (int16_t f = 1; f <= 3; ++f)
    three.fields.push_back(NewFieldDescriptor(f, std::string(1, "kvw"[f - 1]), edtInteger));
  TIndexDescriptor key;
  key.unique = 1;
  key.keyFieldCount = 2;
  key.fieldNumbers[0] = 1;
  key.fieldNumbers[1] = 2;
  three.indexes = {key};
  makeTable(three);
  exec("CREATE TABLE t3 (k INTEGER, v INTEGER, w INTEGER)");
  std::vector<std::vector<int32_t>> rows;
  // More rows than t1, which stays the driver; keys 3 and 7 have no row.
  for (int k = 0; k < 30; ++k)
    if (k % 4 != 3)
      for (int v = 0; v < 6; v += 2) rows.push_back({k, v, 10 * k + v});
  addRows("t3", rows);
  for (const auto& row : rows)
    exec("INSERT INTO t3 VALUES (" + lit(row[0]) + ", " + lit(row[1]) + ", " + lit(row[2]) + ")");
  const TPair queries[] = {
      {"SELECT t1.a, t1.b, t3.w FROM t1, t3 WHERE t1.a = t3.k AND t1.b = t3.v",
       "SELECT t1.a, t1.b, t3.w FROM t1, t3 WHERE t1.a IS t3.k AND t1.b IS t3.v"},
      {"SELECT t1.a, t1.b, t3.w FROM t1 LEFT OUTER JOIN t3 ON t3.v = t1.a AND t3.k = t1.b",
       "SELECT t1.a, t1.b, t3.w FROM t1 LEFT JOIN t3 ON t3.v IS t1.a AND t3.k IS t1.b"},
      {"SELECT t1.a, t1.b, t3.w FROM t1 LEFT OUTER JOIN t3 ON t1.a = t3.k AND t1.b = t3.v "
       "AND t3.w > 20",
       "SELECT t1.a, t1.b, t3.w FROM t1 LEFT JOIN t3 ON t1.a IS t3.k AND t1.b IS t3.v "
       "AND t3.w > 20"},
      {"SELECT t1.a, t1.b, t3.w FROM t1 LEFT OUTER JOIN t3 ON t1.a = t3.k",
       "SELECT t1.a, t1.b, t3.w FROM t1 LEFT JOIN t3 ON t1.a IS t3.k"},
      {"SELECT t1.a, t1.b, t3.w FROM t1, t3 WHERE t1.a = t3.k AND t1.b = t3.v AND t3.w < 50",
       "SELECT t1.a, t1.b, t3.w FROM t1, t3 WHERE t1.a IS t3.k AND t1.b IS t3.v AND t3.w < 50"},
  };
  expectTheirRows(queries, {false, true});
}

// Joins whose WHERE holds terms that name no table (true or false) beside single-table conditions,
// in any order, against a table smaller than t1, with and without an index on its columns: the
// join ordering may put it first, and every single-table condition still counts.
TEST_F(SelectDifferentialTest, ConstantTermsBesideJoinConditionsGiveSQLitesRows) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "plain");
    TTableDefinition four;
    four.tableName = "t4";
    four.fields.push_back(NewFieldDescriptor(1, "a", edtInteger));
    four.fields.push_back(NewFieldDescriptor(2, "c", edtInteger));
    makeTable(four);
    if (indexed) {
      TQueryStatement& index = newStatement();
      index.Prepare("CREATE INDEX ByC ON t4 (c)");
      TDataCursor* cursor = nullptr;
      std::string plan;
      index.Execute(cursor, 0, nullptr, nullptr, false, plan);
    }
    exec("DROP TABLE IF EXISTS t4");
    exec("CREATE TABLE t4 (a INTEGER, c INTEGER)");
    std::vector<std::vector<int32_t>> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({value(), value()});
    addRows("t4", rows);
    for (const auto& row : rows)
      exec("INSERT INTO t4 VALUES (" + lit(row[0]) + ", " + lit(row[1]) + ")");
    static const char* const kConstants[] = {"1 = 1", "2 > 1", "0 <= 0", "1 = 0"};
    static const char* const kColumns[] = {"t1.a", "t1.b", "t4.a", "t4.c"};
    static const char* const kOps[] = {" = ", " < ", " > ", " <= ", " >= ", " <> "};
    int withRows = 0;
    for (int i = 0; i < 150; ++i) {
      std::vector<TPair> terms;
      // Mostly true constants: a false one leaves nothing to compare.
      terms.push_back({kConstants[pick(7) == 0 ? 3 : pick(3)], ""});
      terms.back().theirs = terms.back().ours;
      for (int n = 1 + pick(3); n > 0; --n) {
        const std::string x = kColumns[pick(4)];
        const std::string op = kOps[pick(6)];
        const std::string k = std::to_string(pick(8));
        // NULL = k is false and NULL <> k true here; NULL ordered against k false.
        const std::string theirs = op == " = "    ? x + " IS " + k
                                   : op == " <> " ? x + " IS NOT " + k
                                                  : "COALESCE(" + x + op + k + ", 0)";
        terms.push_back({x + op + k, theirs});
      }
      if (pick(2) == 0) terms.push_back({kConstants[pick(3)], kConstants[0]});
      std::shuffle(terms.begin(), terms.end(), random_);
      TPair where;
      for (const TPair& term : terms) {
        where.ours += (where.ours.empty() ? "(" : " AND (") + term.ours + ")";
        where.theirs += (where.theirs.empty() ? "(" : " AND (") + term.theirs + ")";
      }
      const bool outer = pick(4) == 0;
      const std::string ours = "SELECT t1.a, t1.b, t4.c FROM t1 " +
                               std::string(outer ? "LEFT OUTER" : "INNER") +
                               " JOIN t4 ON t1.a = t4.a WHERE " + where.ours;
      const std::string theirs = "SELECT t1.a, t1.b, t4.c FROM t1 " +
                                 std::string(outer ? "LEFT" : "") +
                                 " JOIN t4 ON t1.a IS t4.a WHERE " + where.theirs;
      const std::vector<std::string> expected = theirRows(theirs, false);
      withRows += expected.empty() ? 0 : 1;
      EXPECT_EQ(ourRows(ours, false, false), expected) << ours << "\n" << theirs;
      if (HasFailure()) return;
    }
    EXPECT_GT(withRows, 40);
    TQueryStatement& drop = newStatement();
    drop.Prepare("DROP TABLE t4");
    TDataCursor* cursor = nullptr;
    std::string plan;
    drop.Execute(cursor, 0, nullptr, nullptr, false, plan);
  }
}

// Statements that read nothing of a table but integer key fields of one of its indexes walk that
// index's keys instead of its records: groups on a key with NULL and negative values, aggregates
// of the key, the primary key walked for a result that orders itself, and a two-field key with a
// descending SmallInt and a LargeInt. Beside them the statements that must read the records: a
// text key, a column outside the key, a WHERE on such a column, a key field in an expression
// with another column. Each runs twice, as the second execution starts where the first left
// the cursor.
TEST_F(SelectDifferentialTest, WalksOverIndexKeysGiveSQLitesRows) {
  TTableDefinition five;
  five.tableName = "t5";
  five.fields.push_back(NewFieldDescriptor(1, "id", edtInteger));
  five.fields.push_back(NewFieldDescriptor(2, "kk", edtInteger));
  five.fields.push_back(NewFieldDescriptor(3, "nn", edtSmallInt));
  five.fields.push_back(NewFieldDescriptor(4, "gg", edtLargeInt));
  five.fields.push_back(NewFieldDescriptor(5, "vv", edtInteger));
  five.fields.push_back(NewFieldDescriptor(6, "ss", edtString));
  five.fields.back().size = 8;
  TIndexDescriptor primary;
  primary.unique = 1;
  primary.keyFieldCount = 1;
  primary.fieldNumbers[0] = 1;
  TIndexDescriptor byK;
  byK.name = "ByK";
  byK.keyFieldCount = 1;
  byK.fieldNumbers[0] = 2;
  TIndexDescriptor byNG;
  byNG.name = "ByNG";
  byNG.keyFieldCount = 2;
  byNG.fieldNumbers[0] = 3;
  byNG.fieldNumbers[1] = 4;
  byNG.descending = 1;
  byNG.fieldDescending[0] = 1;
  TIndexDescriptor byS;
  byS.name = "ByS";
  byS.keyFieldCount = 1;
  byS.fieldNumbers[0] = 6;
  byS.caseInsensitive = 1;
  five.indexes = {primary, byK, byNG, byS};
  makeTable(five);
  exec("CREATE TABLE t5 (id INTEGER, kk INTEGER, nn INTEGER, gg INTEGER, vv INTEGER, ss TEXT)");
  static const char* texts[] = {"'ab'", "'AB'", "'b'", "NULL"};
  auto maybe = [&](const std::string& value) { return pick(7) == 0 ? std::string("NULL") : value; };
  for (int id = 1; id <= 60; ++id) {
    const std::string row = "(" + std::to_string(id) + ", " + maybe(std::to_string(pick(9) - 4)) +
                            ", " + maybe(std::to_string(pick(7) * 9000 - 30000)) + ", " +
                            maybe(std::to_string((pick(5) - 2) * 3000000000LL)) + ", " +
                            maybe(std::to_string(pick(5))) + ", " + texts[pick(4)] + ")";
    const std::string insert = "INSERT INTO t5 (id, kk, nn, gg, vv, ss) VALUES " + row;
    exec(insert);
    TQueryStatement& statement = newStatement();
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Prepare(insert);
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    statement.FreeResources();
  }
  const TPair queries[] = {
      {"SELECT kk, COUNT(*) FROM t5 GROUP BY kk ORDER BY kk",
       "SELECT kk, COUNT(*) FROM t5 GROUP BY kk ORDER BY kk"},
      {"SELECT kk, COUNT(*), COUNT(kk), SUM(kk), MIN(kk) FROM t5 GROUP BY kk HAVING "
       "COUNT(*) > "
       "1",
       "SELECT kk, COUNT(*), COUNT(kk), SUM(kk), MIN(kk) FROM t5 GROUP BY kk HAVING "
       "COUNT(*) > "
       "1"},
      {"SELECT id FROM t5 ORDER BY id DESC", "SELECT id FROM t5 ORDER BY id DESC"},
      {"SELECT nn, gg, COUNT(*) FROM t5 GROUP BY nn, gg",
       "SELECT nn, gg, COUNT(*) FROM t5 GROUP BY nn, gg"},
      {"SELECT nn, COUNT(*), SUM(nn), MAX(nn) FROM t5 GROUP BY nn",
       "SELECT nn, COUNT(*), SUM(nn), MAX(nn) FROM t5 GROUP BY nn"},
      {"SELECT kk FROM t5 WHERE kk > 0", "SELECT kk FROM t5 WHERE kk > 0"},
      {"SELECT kk, COUNT(*) FROM t5 GROUP BY kk ORDER BY kk DESC TOP 4",
       "SELECT kk, COUNT(*) FROM t5 GROUP BY kk ORDER BY kk DESC LIMIT 4"},
      // Must read the records.
      {"SELECT ss, COUNT(*) FROM t5 GROUP BY ss", "SELECT ss, COUNT(*) FROM t5 GROUP BY ss"},
      {"SELECT kk, vv, COUNT(*) FROM t5 GROUP BY kk, vv",
       "SELECT kk, vv, COUNT(*) FROM t5 GROUP BY kk, vv"},
      {"SELECT kk, COUNT(*) FROM t5 WHERE vv > 1 GROUP BY kk",
       "SELECT kk, COUNT(*) FROM t5 WHERE vv > 1 GROUP BY kk"},
      {"SELECT id, id + vv FROM t5 ORDER BY id DESC",
       "SELECT id, id + vv FROM t5 ORDER BY id DESC"},
  };
  for (const TPair& query : queries) {
    std::vector<std::string> expected = theirRows(query.theirs, false);
    EXPECT_GT(expected.size(), 3u) << query.theirs;
    TQueryStatement& statement = newStatement();
    statement.Prepare(query.ours);
    for (int run = 0; run < 2; ++run) {
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
      std::vector<std::string> rows = ResultRows(cursor);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected) << query.ours << " (execution " << run + 1 << ")";
    }
    statement.FreeResources();
  }
}

}  // namespace
}  // namespace kura
