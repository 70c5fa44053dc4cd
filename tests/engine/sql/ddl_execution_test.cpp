// Execution of the table, index and maintenance statements: IF EXISTS and IF NOT EXISTS, the
// counts of EMPTY and OPTIMIZE, a unique index over duplicate keys with and without data-lost
// callbacks, DROP INDEX of the primary index, EXPORT with a column list, VERIFY and REPAIR, and
// ALTER TABLE that would lose values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

class DdlExecutionTest : public kiwa_test::SqlSessionTest {
 protected:
  // Prepares and executes text on a statement that is freed afterwards (a prepared statement
  // keeps its tables open); answers RowsAffected.
  int32_t run(const std::string& text) {
    std::unique_ptr<TQueryStatement> statement(&newStatement());
    statement->Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement->Execute(cursor, 0, nullptr, nullptr, false, plan);
    return statement->RowsAffected;
  }
  uint16_t errorOf(const std::string& text) {
    return kiwa_test::ErrorCodeOf([&] { run(text); });
  }
  uint32_t recordCount(const std::string& name) {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    const uint32_t count = cursor.GetRecordCount();
    database_->FreeCursor(&cursor);
    return count;
  }
  void hundredRows(const std::string& name) {
    makeTable(name, {"a", "b"});
    std::vector<std::vector<int32_t>> rows;
    for (int32_t i = 0; i < 100; ++i) rows.push_back({i % 10, i});
    addRows(name, rows);
  }
};

INSTANTIATE_SQL_SESSIONS(DdlExecutionTest);

TEST_P(DdlExecutionTest, CreateAndDropHonourTheirExistenceClauses) {
  run("CREATE TABLE t (a INTEGER, b VARCHAR(20), PRIMARY KEY (a))");
  EXPECT_TRUE(database_->TableExists("t"));
  EXPECT_EQ(errorOf("CREATE TABLE t (a INTEGER)"), KURA_TABLEEXISTS);
  run("CREATE TABLE IF NOT EXISTS t (c INTEGER)");
  run("INSERT INTO t VALUES (1, 'x')");
  EXPECT_EQ(recordCount("t"), 1u);
  run("RENAME TABLE t TO u");
  EXPECT_FALSE(database_->TableExists("t"));
  run("DROP TABLE u");
  EXPECT_FALSE(database_->TableExists("u"));
  run("DROP TABLE IF EXISTS u");
  run("EMPTY TABLE IF EXISTS u");
  EXPECT_NE(errorOf("DROP TABLE u"), 0);
}

TEST_P(DdlExecutionTest, EmptyAndOptimizeCountTheRecords) {
  hundredRows("t");
  EXPECT_EQ(run("OPTIMIZE TABLE t NOBACKUP"), 100);
  EXPECT_EQ(recordCount("t"), 100u);
  EXPECT_EQ(run("EMPTY TABLE t"), 100);
  EXPECT_EQ(recordCount("t"), 0u);
}

void continueAlways(void* owner, TDataLossCause, const std::string&, bool& continueOn, bool&) {
  ++*static_cast<int*>(owner);
  continueOn = true;
}

TEST_P(DdlExecutionTest, AUniqueIndexOverDuplicatesStopsUnlessTheCallerLetsItGoOn) {
  hundredRows("t");
  // Without data-lost callbacks the build stops: no index, no row lost.
  try {
    run("CREATE UNIQUE INDEX ia ON t (a)");
    ADD_FAILURE() << "index made";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_KEYVIOL);
    EXPECT_EQ(error.Context().indexName, "ia");
  }
  EXPECT_EQ(recordCount("t"), 100u);
  run("CREATE INDEX IF NOT EXISTS ib ON t (b)");
  run("CREATE INDEX IF NOT EXISTS ib ON t (a)");  // the name exists: nothing happens
  run("DROP INDEX t.ib");
  run("DROP INDEX IF EXISTS t.ib");
  EXPECT_NE(errorOf("DROP INDEX t.ib"), 0);
  // The caller's answer goes on: the duplicates leave the table.
  TQueryStatement& statement = newStatement();
  int asked = 0;
  statement.SetOnDataLost(&asked, continueAlways);
  statement.Prepare("CREATE UNIQUE INDEX ia ON t (a)");
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan, false, true);
  EXPECT_EQ(asked, 90);
  EXPECT_EQ(recordCount("t"), 10u);
}

TEST_P(DdlExecutionTest, DropIndexPrimary) {
  makeTable("t", {"a"});
  run("DROP INDEX IF EXISTS t.PRIMARY");  // the default primary index stays
  run("CREATE TABLE k (a INTEGER, PRIMARY KEY (a))");
  run("INSERT INTO k VALUES (3)");
  run("DROP INDEX k.primary");
  run("INSERT INTO k VALUES (3)");  // no key any more
  EXPECT_EQ(recordCount("k"), 2u);
}

TEST_P(DdlExecutionTest, ExportWritesTheListedColumnsInTheirOrder) {
  makeTable("t", {"a", "b"});
  addRows("t", {{1, 2}, {3, 4}});
  // Inside the database folder: a server refuses files anywhere else.
  EXPECT_EQ(run("EXPORT TABLE t TO \"c:\\db\\out.txt\" COLUMNS (b, a)"), 2);
  std::ifstream file(folder_.DriveC() / "db" / "out.txt");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "2,1\r\n4,3\r\n");
  makeTable("u", {"b", "a"});
  EXPECT_EQ(run("IMPORT TABLE u FROM \"c:\\db\\out.txt\""), 2);
  EXPECT_EQ(recordCount("u"), 2u);
}

void collectLog(void* owner, const std::string& line) {
  static_cast<std::vector<std::string>*>(owner)->push_back(line);
}

TEST_P(DdlExecutionTest, VerifyAndRepairReportThroughTheLog) {
  hundredRows("t");
  TQueryStatement& statement = newStatement();
  std::vector<std::string> log;
  statement.SetOnLog(&log, collectLog);
  statement.Prepare("VERIFY TABLE t");
  TDataCursor* cursor = nullptr;
  std::string plan;
  // The log is wanted: a server sends it only then.
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan, false, false, true);
  EXPECT_FALSE(log.empty());
  run("REPAIR TABLE t FORCEINDEXREBUILD");
  EXPECT_EQ(recordCount("t"), 100u);
}

TEST_P(DdlExecutionTest, AlterTableKeepsTheTableWhenAValueWouldBeLost) {
  makeTable("t", {"a", "b"});
  addRows("t", {{1, 2}, {300000, 4}});
  // Dropping a column the user names goes on without asking.
  run("ALTER TABLE t DROP COLUMN b");
  EXPECT_EQ(recordCount("t"), 2u);
  // A value that no longer fits stops the alteration: nothing lost, nothing changed.
  EXPECT_EQ(errorOf("ALTER TABLE t REDEFINE COLUMN a SMALLINT"), KURA_SQLEXEC);
  EXPECT_EQ(recordCount("t"), 2u);
  // With the caller's callback its answer decides: going on loses the value that does not fit.
  TQueryStatement& statement = newStatement();
  int asked = 0;
  statement.SetOnDataLost(&asked, continueAlways);
  statement.Prepare("ALTER TABLE t REDEFINE COLUMN a SMALLINT");
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan, false, true);
  delete &statement;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(recordCount("t"), 2u);
  run("ALTER TABLE t ADD COLUMN c INTEGER");
  run("INSERT INTO t VALUES (5, 6)");
  EXPECT_EQ(recordCount("t"), 3u);
  run("UPGRADE TABLE IF EXISTS missing");
  run("UPGRADE TABLE t");  // a table of the current format is only logged
}

}  // namespace
}  // namespace kura
