// Filters checked against each other: on 5,000 generated rows (about a tenth of the values NULL)
// random filters of every comparison, NULL, out-of-range, fractional and overlong constants,
// prefixes, LIKE, IN, BETWEEN with reversed bounds, TEXTSEARCH with prefixes and stop words, NOT,
// and AND/OR three deep must select the same records, with the same FilteredCount, through the
// session under test (indexes used) and a local cursor that evaluates every record. On the rows
// without a NULL, SQLite must agree too ("=" as IS, "<>" as IS NOT).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/library/civil_date.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/filter_table.h"

namespace kura {
namespace {

using kiwa_test::TGoodsRow;

// One generated filter: the engine's text, SQLite's text, and whether SQLite's three-valued
// logic gives the same answer on rows without NULLs.
struct TFilterText {
  std::string engine;
  // Each text built here is wrapped in its own parentheses, so NOT, AND and OR can be put around
  // it without changing its meaning. It stays empty for TEXTSEARCH, and a filter holding such an
  // atom must not be sent to SQLite.
  std::string sql;
  // Once false for an atom it stays false for the whole filter: NOT keeps the flag of its operand,
  // AND and OR need it from both sides.
  bool comparable = true;
};

// All draws come from one generator in a fixed order, so the seed decides the whole series of
// filters. Adding, removing or moving a pick changes every filter after it.
class TFilterGenerator {
 public:
  explicit TFilterGenerator(uint32_t seed) : random_(seed) {}

  // Starting at depth 3 allows three levels of operators above the atoms, so a filter holds at
  // most 2 * 2 * 2 = 8 atoms.
  TFilterText Next() { return expression(3); }

 private:
  // Both bounds are included, so pick(1, 12) == 1 holds about once in twelve draws.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  static std::string dateText(int32_t day) {
    const auto date = civil::DateFromDayNumber(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date.year),
                  static_cast<int>(date.month), static_cast<int>(date.day));
    return text;
  }
  // Seconds are dropped, so callers pass whole minutes. For 85500000 ms the hour is 85500000 /
  // 3600000 = 23 and the minute 1425 % 60 = 45, giving "23:45".
  static std::string timeText(int32_t ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", ms / 3600000, ms / 60000 % 60);
    return text;
  }

  // A constant for field f: engine text, SQLite text; null set for NULL.
  void constant(int f, std::string& engine, std::string& sql, bool& null) {
    null = pick(1, 12) == 1;
    if (null) {
      engine = sql = "NULL";
      return;
    }
    // For plain integers both engines take the same text, so one call fills both.
    auto number = [&](long long v) { engine = sql = std::to_string(v); };
    switch (f) {
      case 1: {
        const int kind = pick(1, 10);
        std::string text;
        if (kind == 1) {
          text = "abababababababababab";  // longer than the field
        } else {
          // Few letters in both cases and at most three of them make equal values and shared
          // beginnings frequent, and show up a comparison that ignores case.
          const char letters[] = "abABc";
          for (int i = pick(1, 3); i > 0; --i) text += letters[pick(0, 4)];
        }
        engine = sql = "'" + text + "'";
        return;
      }
      case 2:
        // The second draw happens when the first fails, so about one constant in eight is
        // fractional and about one in eleven is 3000000000, which is above the largest signed
        // 32-bit integer.
        if (pick(1, 8) == 1) {
          engine = sql = "2.5";
        } else if (pick(1, 10) == 1) {
          number(3000000000LL);
        } else {
          number(pick(-60, 60));
        }
        return;
      case 3:
        // Multiples of a half are exact in binary, so the six decimals of std::to_string lose
        // nothing: -7 * 0.5 becomes "-3.500000". The other constant, 0.25, lies between two such
        // multiples.
        engine = sql = pick(1, 6) == 1 ? "0.25" : std::to_string(pick(-44, 44) * 0.5);
        return;
      case 4: {
        // The engine reads a quoted date while SQLite gets the bare day number, the form in which
        // loadSqlite stores the column. The range begins two days before GoodsFirstDay.
        const int32_t day = kiwa_test::GoodsFirstDay() + pick(-2, 62);
        engine = "'" + dateText(day) + "'";
        sql = std::to_string(day);
        return;
      }
      case 5:
        engine = pick(0, 1) ? "TRUE" : "FALSE";
        sql = engine == "TRUE" ? "1" : "0";
        return;
      case 6:
        if (pick(1, 10) == 1)
          number(100000);
        else
          number(pick(-120, 120));
        return;
      case 7:
        // The product reaches 1000000007000 in size, so the factor is widened before the
        // multiplication, which would overflow a 32-bit int.
        number(static_cast<long long>(pick(-1000, 1000)) * 1000000007LL);
        return;
      case 8: {
        const int32_t day = kiwa_test::GoodsFirstDay() + pick(0, 9);
        const int32_t ms = pick(0, 23) * 3600000;
        engine = "'" + dateText(day) + " " + timeText(ms) + "'";
        // A timestamp is days times 86400000 plus the milliseconds of the day, widened first
        // because the product does not fit in 32 bits. Such whole numbers are exact in the REAL
        // column that holds them.
        sql = std::to_string(static_cast<long long>(day) * 86400000LL + ms);
        return;
      }
      case 9: {
        // Quarter hours from 00:00 to 95 * 900000 = 85500000 ms, which is 23:45, so the text
        // without seconds loses nothing.
        const int32_t ms = pick(0, 95) * 900000;
        engine = "'" + timeText(ms) + "'";
        sql = std::to_string(ms);
        return;
      }
      default:
        // One constant in ten is -1 or 70000, both outside the range 0 to 65535.
        if (pick(1, 10) == 1)
          number(pick(0, 1) ? -1 : 70000);
        else
          number(pick(0, 320));
        return;
    }
  }

  // Joins one to three words, repeats allowed, and uses the result either bare or compared with a
  // boolean. The list mixes whole words, prefixes in either case, stop words and a "*" inside a
  // word.
  TFilterText textSearch() {
    static const char* words[] = {"data", "data*", "base", "BAS*", "the",    "th*",
                                  "of",   "alpha", "x*y*", "d*",   "theory", "nothing"};
    std::string search;
    for (int i = pick(1, 3); i > 0; --i)
      search += std::string(search.empty() ? "" : " ") + words[pick(0, 11)];
    static const char* forms[] = {"", " = TRUE", " = FALSE", " <> TRUE", " <> FALSE"};
    TFilterText t;
    t.engine = "TEXTSEARCH('" + search + "', Note)" + forms[pick(0, 4)];
    t.comparable = false;  // SQLite has no TEXTSEARCH
    return t;
  }

  // After one text search in ten, the form decides: 1 to 7 compare, 8 is LIKE for Name, 8 to 10
  // are IN for the other fields, and 11 and 12 are BETWEEN. Name reaches IN through 9 and 10.
  TFilterText atom() {
    if (pick(1, 10) == 1) return textSearch();
    // The position in this list is the field number that constant switches on, so the two must
    // stay in step. Entry 0 is a filler, as fields count from 1.
    static const char* names[] = {"",      "Name", "Qty", "Price", "Day", "Flag",
                                  "Small", "Big",  "At",  "Tm",    "W"};
    const int f = pick(1, 10);
    const std::string column = names[f];
    TFilterText t;
    std::string a, sa, b, sb;
    bool nullA = false, nullB = false;
    const int form = pick(1, 12);
    if (form <= 7) {
      // The two equality operators must stay first: the limit for booleans, the prefix branch and
      // the choice of IS or IS NOT all go by position.
      static const char* ops[] = {"=", "<>", ">", "<", ">=", "<="};
      // Booleans compare only for equality.
      const int op = pick(0, f == 5 ? 1 : 5);
      constant(f, a, sa, nullA);
      if (f == 1 && op < 2 && !nullA && pick(1, 3) == 1) {
        // A prefix: the text up to its last character, then "*".
        const std::string text = a.substr(1, a.size() - 2);
        // The constant arrives in quotes, which the line above strips. From 'abA' the prefix is
        // "ab", giving Name = 'ab*' here and substr(Name, 1, 2) IS 'ab' in SQLite; a single letter
        // is kept whole.
        const std::string prefix = text.substr(0, std::max<size_t>(1, text.size() - 1));
        t.engine = column + " " + ops[op] + " '" + prefix + "*'";
        t.sql = "(substr(Name, 1, " + std::to_string(prefix.size()) + ") " +
                (op == 0 ? "IS" : "IS NOT") + " '" + prefix + "')";
        return t;
      }
      t.engine = column + " " + ops[op] + " " + a;
      // IS and IS NOT answer true or false even against NULL, where = and <> would give unknown
      // and lose the row under a NOT as well.
      const std::string sqlOp = op == 0 ? "IS" : op == 1 ? "IS NOT" : ops[op];
      t.sql = "(" + column + " " + sqlOp + " " + sa + ")";
      // An ordering comparison with NULL is unknown in SQLite and stays unknown under NOT, so its
      // rows cannot be held against the engine's.
      if (nullA && op >= 2) t.comparable = false;
      return t;
    }
    if (form == 8 && f == 1) {
      static const char* patterns[] = {"ab%", "a%", "A_%", "%b", "b%"};
      const std::string pattern = patterns[pick(0, 4)];
      const bool negated = pick(0, 1) == 1;
      t.engine = std::string("Name ") + (negated ? "NOT " : "") + "LIKE '" + pattern + "'";
      t.sql = "(Name " + std::string(negated ? "NOT " : "") + "LIKE '" + pattern + "')";
      return t;
    }
    if (form <= 10) {
      const bool negated = pick(1, 4) == 1;
      std::string list, sqlList;
      for (int i = pick(1, 4); i > 0; --i) {
        constant(f, a, sa, nullA);
        // With a NULL in the list, SQLite answers unknown instead of false for a value that
        // matches nothing, which turns NOT IN into no rows at all.
        if (nullA) t.comparable = false;
        list += (list.empty() ? "" : ", ") + a;
        sqlList += (sqlList.empty() ? "" : ", ") + sa;
      }
      t.engine = column + (negated ? " NOT IN (" : " IN (") + list + ")";
      t.sql = "(" + column + (negated ? " NOT IN (" : " IN (") + sqlList + "))";
      return t;
    }
    // Flag has no ordering and so no BETWEEN. The whole atom is drawn anew, which may give another
    // form as well as another field.
    if (f == 5) return atom();
    const bool negated = pick(1, 4) == 1;
    // The bounds are drawn independently and left in the order they come, so Qty BETWEEN 40 AND -3
    // occurs; SQLite selects nothing for it, and every non-NULL value when it is negated.
    constant(f, a, sa, nullA);
    constant(f, b, sb, nullB);
    if (nullA || nullB) t.comparable = false;
    t.engine = column + (negated ? " NOT BETWEEN " : " BETWEEN ") + a + " AND " + b;
    t.sql = "(" + column + (negated ? " NOT BETWEEN " : " BETWEEN ") + sa + " AND " + sb + ")";
    return t;
  }

  TFilterText expression(int depth) {
    // At depth 0 an atom is forced, which ends the recursion. Above it, of six draws two give an
    // atom, one NOT, one AND and two OR.
    const int form = depth > 0 ? pick(1, 6) : 1;
    if (form <= 2) return atom();
    if (form == 3) {
      TFilterText inner = expression(depth - 1);
      inner.engine = "NOT (" + inner.engine + ")";
      inner.sql = "(NOT " + inner.sql + ")";
      return inner;
    }
    // As separate declarators the left side is built completely before the right one, which keeps
    // the order of draws fixed; as operands of one expression their order would be open.
    TFilterText l = expression(depth - 1), r = expression(depth - 1);
    const char* op = form <= 4 ? " AND " : " OR ";
    TFilterText t;
    t.engine = "(" + l.engine + ")" + op + "(" + r.engine + ")";
    t.sql = "(" + l.sql + op + r.sql + ")";
    t.comparable = l.comparable && r.comparable;
    return t;
  }

  std::mt19937 random_;
};

class FilterDifferentialTest : public kiwa_test::BothSessionsTest {
 protected:
  // The RecordIDs the filter selects through cursor (empty with failed set when it is refused),
  // and its FilteredCount.
  static std::vector<uint32_t> select(TDataCursor& cursor, const std::string& text, uint32_t& count,
                                      bool& refused) {
    uint32_t handle = 0;
    refused = false;
    try {
      cursor.AddFilter(nullptr, text, handle, false, false, false, false, nullptr, true, nullptr);
    } catch (const EKuraEngineError&) {
      refused = true;
      return {};
    }
    // Errors from here on are not caught, so they fail the test instead of counting as a refusal.
    // The filter must be dropped before returning, as the same cursor gets the next one.
    cursor.ActivateFilter(handle);
    count = cursor.FilteredCount();
    std::vector<uint32_t> ids = kiwa_test::WalkIds(cursor);
    cursor.DropFilter(handle);
    // The cursor's own order does not matter to the test, but nullFreeOf needs ascending ids and
    // the results are compared element by element.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The rows in an in-memory SQLite table with the same values (dates as day numbers, times and
  // timestamps in milliseconds).
  void loadSqlite(const std::vector<TGoodsRow>& rows) {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // SQLite's LIKE ignores the case of ASCII letters by default, so 'a%' would also select names
    // that begin with "A".
    exec("PRAGMA case_sensitive_like = ON");
    exec(
        "CREATE TABLE goods (id INTEGER, Name TEXT, Qty INTEGER, Price REAL, Day INTEGER, "
        "Flag INTEGER, Small INTEGER, Big INTEGER, At REAL, Tm INTEGER, W INTEGER)");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO goods VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1,
                                 &insert, nullptr),
              SQLITE_OK);
    exec("BEGIN");
    for (size_t i = 0; i < rows.size(); ++i) {
      const TGoodsRow& r = rows[i];
      // Only the rows without a NULL take part in the comparison with SQLite.
      if (!r.name || !r.qty || !r.price || !r.day || !r.flag || !r.small || !r.big || !r.at ||
          !r.tm || !r.w) {
        continue;
      }
      // These ids are later compared with RecordIDs, so row i of the vector has to be record i + 1
      // of the engine's table.
      sqlite3_bind_int64(insert, 1, static_cast<int64_t>(i + 1));
      sqlite3_bind_text(insert, 2, r.name->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, *r.qty);
      sqlite3_bind_double(insert, 4, *r.price);
      sqlite3_bind_int64(insert, 5, *r.day);
      sqlite3_bind_int64(insert, 6, *r.flag ? 1 : 0);
      sqlite3_bind_int64(insert, 7, *r.small);
      sqlite3_bind_int64(insert, 8, *r.big);
      sqlite3_bind_double(insert, 9, *r.at);
      sqlite3_bind_int64(insert, 10, *r.tm);
      sqlite3_bind_int64(insert, 11, *r.w);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      // A statement that has been stepped refuses new bindings until it is reset. Old values
      // survive the reset, but all eleven are bound again for each row.
      sqlite3_reset(insert);
      // Row numbers are added in ascending order, which the set intersection in nullFreeOf depends
      // on.
      nullFree_.push_back(static_cast<uint32_t>(i + 1));
    }
    exec("COMMIT");
    sqlite3_finalize(insert);
  }
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  std::vector<uint32_t> sqliteIds(const std::string& where) {
    std::vector<uint32_t> ids;
    sqlite3_stmt* query = nullptr;
    const std::string sql = "SELECT id FROM goods WHERE " + where + " ORDER BY id";
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr), SQLITE_OK) << sql;
    // If the statement did not compile, query stays null: the failure is already recorded, the
    // loop is skipped, and finalizing a null statement does nothing.
    while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
      ids.push_back(static_cast<uint32_t>(sqlite3_column_int64(query, 0)));
    }
    sqlite3_finalize(query);
    return ids;
  }
  // Removes the rows SQLite was never given. With ids 1, 2, 5 and NULL-free rows 1, 5, 6 the
  // result is 1, 5.
  std::vector<uint32_t> nullFreeOf(const std::vector<uint32_t>& ids) const {
    std::vector<uint32_t> kept;
    std::set_intersection(ids.begin(), ids.end(), nullFree_.begin(), nullFree_.end(),
                          std::back_inserter(kept));
    return kept;
  }
  ~FilterDifferentialTest() override {
    if (db_ != nullptr) sqlite3_close(db_);
  }

  sqlite3* db_ = nullptr;
  std::vector<uint32_t> nullFree_;
};

INSTANTIATE_TEST_SUITE_P(Sessions, FilterDifferentialTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

// The local prober creates the table before either cursor opens it, and the same generated rows go
// to SQLite. Each filter then runs through both cursors, and through SQLite where its logic
// allows.
TEST_P(FilterDifferentialTest, IndexesEvaluationAndSqliteAgree) {
  // The whole table fits in the data cache: the test compares results, not cache misses.
  engine_.Settings().MaxTableDataBufferSize = 4u << 20;
  const std::vector<TGoodsRow> rows = kiwa_test::GenerateGoods(5000, 20);
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  kiwa_test::CreateGoods(local, rows);
  loadSqlite(rows);
  // The return type is spelled out because a deduced one would drop the reference and ask for a
  // copy of the cursor.
  auto openIn = [](TDataDirectory& database) -> TDataCursor& {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName("goods");
    cursor.SetRemoteReadSize(1000);
    cursor.OpenTable();
    return cursor;
  };
  // The cursor under test uses indexes (on the server for a remote session); the local reference
  // evaluates every record.
  TDataCursor& tested = openIn(open());
  TDataCursor& evaluated = openIn(local);
  evaluated.SetFilterIndexUse(false);
  // The seeds differ, so the local and the remote run try different series of filters, each
  // repeatable.
  TFilterGenerator generator(GetParam() == stRemote ? 11 : 12);
  // Refused and incomparable filters pass without checking any rows, so these counts keep the test
  // from succeeding on a series made mostly of them.
  int compared = 0, withSqlite = 0;
  for (int i = 0; i < 300; ++i) {
    const TFilterText filter = generator.Next();
    SCOPED_TRACE(filter.engine);
    uint32_t countTested = 0, countEvaluated = 0;
    bool refusedTested = false, refusedEvaluated = false;
    const std::vector<uint32_t> byEvaluation =
        select(evaluated, filter.engine, countEvaluated, refusedEvaluated);
    const std::vector<uint32_t> byTested =
        select(tested, filter.engine, countTested, refusedTested);
    // Refusal is a result too: both paths must accept or reject the same text. A filter rejected
    // by both has no rows to compare and never reaches SQLite.
    ASSERT_EQ(refusedTested, refusedEvaluated);
    if (refusedEvaluated) continue;
    ++compared;
    ASSERT_EQ(byTested, byEvaluation);
    ASSERT_EQ(countEvaluated, byEvaluation.size());
    ASSERT_EQ(countTested, byEvaluation.size());
    if (filter.comparable) {
      ++withSqlite;
      // One check against SQLite covers both cursors, since their ids were just found equal.
      ASSERT_EQ(nullFreeOf(byEvaluation), sqliteIds(filter.sql)) << filter.sql;
    }
  }
  // The generator must reach the cases: most filters are accepted and most compare with SQLite.
  EXPECT_GT(compared, 200);
  EXPECT_GT(withSqlite, 150);
}

}  // namespace
}  // namespace kura
