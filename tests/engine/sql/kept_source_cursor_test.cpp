// The cursor of a statement's source table is kept, closed, by its database for the next statement
// on the table. Nothing of it may show: whatever another session, another process or this session
// does to the table between two statements (its columns, indexes, rows) is what the next statement
// sees, two statements on one table at once each work on a cursor of their own, and what one
// statement did on the cursor (its filter, its index, its position) does not reach the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/record_checks.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;
using KeptRows = std::vector<std::string>;

class KeptSourceCursorTest : public SqlTest {
 protected:
  KeptSourceCursorTest() {
    makeTable("t", {"num", "val"});
    addRows("t", {{1, 30}, {2, 10}, {3, 20}});
  }

  // A statement of database run to its end (its result, if any, still open).
  static TQueryStatement& start(TDataDirectory& database, const std::string& text,
                                TDataCursor*& result) {
    auto* statement = new TQueryStatement(database);
    statement->Prepare(text);
    std::string plan;
    result = nullptr;
    statement->Execute(result, 0, nullptr, nullptr, false, plan);
    return *statement;
  }

  // The column names and then the rows of text's result, the statement freed again.
  static KeptRows select(TDataDirectory& database, const std::string& text) {
    TDataCursor* result = nullptr;
    TQueryStatement& statement = start(database, text, result);
    KeptRows rows;
    std::string names;
    for (const TFieldDescriptor& d : result->CursorFields())
      if (d.hidden == 0) names += (names.empty() ? "" : "|") + d.name;
    rows.push_back(names);
    for (const std::string& row : ResultRows(result)) rows.push_back(row);
    delete &statement;
    return rows;
  }

  static void run(TDataDirectory& database, const std::string& text) {
    TDataCursor* result = nullptr;
    delete &start(database, text, result);
  }

  // The cursor the first source table of statement reads through.
  static TDataCursor* sourceCursor(TQueryStatement& statement) {
    return statement.Query->SourceTables.front()->Cursor;
  }

  std::string folder() const { return ForwardToBackSlashes((folder_.DriveC() / "db").string()); }
};

// Each change is made between two statements of this session that read the table the same way;
// the first statement's cursor is the one the second takes back. The change is made by this
// session, by another session of this process or by another process (the program "sql_writer").
TEST_F(KeptSourceCursorTest, AChangeOfTheTableBetweenTwoStatementsIsSeenByTheNext) {
  enum class TBy { kThisSession, kOtherSession, kOtherProcess };
  struct TCase {
    const char* change;
    TBy by;
    KeptRows after;  // of "SELECT * FROM t ORDER BY num"
  };
  const TCase cases[] = {
      {"ALTER TABLE t ADD COLUMN extra INTEGER",
       TBy::kOtherSession,
       {"num|val|extra", "1|30|NULL", "2|10|NULL", "3|20|NULL"}},
      {"ALTER TABLE t DROP COLUMN val", TBy::kOtherSession, {"num", "1", "2", "3"}},
      {"ALTER TABLE t REDEFINE COLUMN val FLOAT",
       TBy::kOtherSession,
       {"num|val", "1|30", "2|10", "3|20"}},
      {"ALTER TABLE t ADD COLUMN extra INTEGER",
       TBy::kOtherProcess,
       {"num|val|extra", "1|30|NULL", "2|10|NULL", "3|20|NULL"}},
      {"ALTER TABLE t DROP COLUMN num", TBy::kThisSession, {"val", "30", "10", "20"}},
      {"EMPTY TABLE t", TBy::kOtherSession, {"num|val"}},
      {"EMPTY TABLE t", TBy::kOtherProcess, {"num|val"}},
      {"DELETE FROM t WHERE num = 2", TBy::kOtherProcess, {"num|val", "1|30", "3|20"}},
      {"INSERT INTO t VALUES (0, 5)",
       TBy::kOtherSession,
       {"num|val", "0|5", "1|30", "2|10", "3|20"}},
      {"UPDATE t SET val = val + 1", TBy::kThisSession, {"num|val", "1|31", "2|11", "3|21"}},
  };
  TDataSession& other = engine_.CreateSession();
  TDataDirectory& otherDatabase = other.OpenDatabase("other", "c:\\db");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.change);
    run(*database_, "DROP TABLE t");
    makeTable("t", {"num", "val"});
    addRows("t", {{1, 30}, {2, 10}, {3, 20}});
    // Ordered by num, unless the change drops it.
    const std::string text = c.after.front().find("num") == std::string::npos
                                 ? "SELECT * FROM t"
                                 : "SELECT * FROM t ORDER BY num";
    EXPECT_EQ(select(*database_, text), (KeptRows{"num|val", "1|30", "2|10", "3|20"}));
    switch (c.by) {
      case TBy::kThisSession:
        run(*database_, c.change);
        break;
      case TBy::kOtherSession:
        run(otherDatabase, c.change);
        break;
      case TBy::kOtherProcess:
        ASSERT_EQ(kiwa_test::WaitHelper(kiwa_test::SpawnHelper(
                      "sql_writer", {folder(), c.change, folder() + "\\ready", "101"})),
                  0);
        break;
    }
    EXPECT_EQ(select(*database_, text), c.after);
  }
}

// An index made or dropped by another session between two statements: the ordering of the next
// statement that names it follows it, and its plan uses the index only while it exists.
TEST_F(KeptSourceCursorTest, AnIndexMadeOrDroppedByAnotherSessionIsUsedOrNot) {
  TDataSession& other = engine_.CreateSession();
  TDataDirectory& otherDatabase = other.OpenDatabase("other", "c:\\db");
  const std::string text = "SELECT num, val FROM t WHERE val > 0 ORDER BY val";
  const KeptRows byVal{"num|val", "2|10", "3|20", "1|30"};
  EXPECT_EQ(select(*database_, text), byVal);
  run(otherDatabase, "CREATE INDEX ib ON t (val DESC)");
  EXPECT_EQ(select(*database_, text), byVal);
  EXPECT_EQ(select(*database_, "SELECT num, val FROM t ORDER BY val DESC"),
            (KeptRows{"num|val", "1|30", "3|20", "2|10"}));
  run(otherDatabase, "DROP INDEX t.ib");
  EXPECT_EQ(select(*database_, text), byVal);
  run(otherDatabase, "CREATE INDEX ib ON t (val)");
  EXPECT_EQ(select(*database_, "SELECT num, val FROM t WHERE val >= 20 ORDER BY val"),
            (KeptRows{"num|val", "3|20", "1|30"}));
}

// Two statements on one table at once: the second finds no kept cursor free and makes its own;
// once both are freed, a statement reading the table twice takes both back. What each statement
// did on its cursor (a filter, an index order, a position at the end) does not reach the next.
TEST_F(KeptSourceCursorTest, StatementsAtOnceOnOneTableEachHaveTheirOwnCursor) {
  TDataCursor* firstResult = nullptr;
  TQueryStatement& first =
      start(*database_, "SELECT num FROM t WHERE val > 15 ORDER BY num", firstResult);
  TDataCursor* secondResult = nullptr;
  TQueryStatement& second =
      start(*database_, "SELECT val FROM t WHERE num < 3 ORDER BY val DESC", secondResult);
  TDataCursor* const firstCursor = sourceCursor(first);
  TDataCursor* const secondCursor = sourceCursor(second);
  EXPECT_NE(firstCursor, secondCursor);
  EXPECT_EQ(ResultRows(firstResult), (KeptRows{"1", "3"}));
  EXPECT_EQ(ResultRows(secondResult), (KeptRows{"30", "10"}));
  firstCursor->SetToEnd();
  delete &first;
  delete &second;

  TDataCursor* joinResult = nullptr;
  TQueryStatement& join = start(
      *database_, "SELECT x.num, y.num FROM t x JOIN t y ON x.val < y.val ORDER BY x.num, y.num",
      joinResult);
  EXPECT_EQ(ResultRows(joinResult), (KeptRows{"2|1", "2|3", "3|1"}));
  const TDataCursor* taken[] = {join.Query->SourceTables[0]->Cursor,
                                join.Query->SourceTables[1]->Cursor};
  EXPECT_TRUE((taken[0] == firstCursor && taken[1] == secondCursor) ||
              (taken[0] == secondCursor && taken[1] == firstCursor));
  delete &join;

  // One cursor kept with the other's statement's work on it: each reads as new.
  for (const char* text : {"SELECT num, val FROM t", "SELECT num, val FROM t ORDER BY val"}) {
    TDataCursor* result = nullptr;
    TQueryStatement& statement = start(*database_, text, result);
    TDataCursor& cursor = *sourceCursor(statement);
    EXPECT_TRUE(&cursor == firstCursor || &cursor == secondCursor);
    EXPECT_TRUE(cursor.FilterHandles().empty());
    EXPECT_EQ(cursor.GetRecordCount(), 3u);
    EXPECT_EQ(ResultRows(result).size(), 3u) << text;
    delete &statement;
  }
  EXPECT_EQ(select(*database_, "SELECT num, val FROM t ORDER BY val"),
            (KeptRows{"num|val", "2|10", "3|20", "1|30"}));
}

}  // namespace
}  // namespace kura
