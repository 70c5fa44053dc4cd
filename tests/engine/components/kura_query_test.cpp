// The query component on a local session and on a remote one against the real server: scripts
// cut into statements, results, parameters, the error handler, the script's own transaction, and
// what a query leaves behind when it closes or the engine stops.
#include "engine/components/kura_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "engine/library/engine_error.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/sys_exceptions.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/server/server_process.h"
#include "tests/support/error_code_of.h"

namespace kiwa_test {
namespace {

using kura::TAbortAction;
using kura::TKuraQuery;

// The message raised when Open or ExecSQL should leave a result but the last statement gave none.
constexpr const char* kTableHandle = "Error creating table handle";

// Holds one session "q" with one database "qdb" and a fresh table t for each test. Queries made by
// query() find both by these names, so a test needs no pointers to them. The same test bodies run
// for a local folder and for a server, and remote() is the only switch between the two.
class QueryTest : public ComponentsTest, public ::testing::WithParamInterface<kura::TSessionType> {
 protected:
  // The server is started first because the session needs its port. The database component is
  // owned by session_ and is freed with it, and the closing CREATE TABLE is the first statement to
  // run through the whole chain.
  QueryTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    if (remote()) server_ = std::make_unique<ServerProcess>(folder_.Path(), false);
    session_ = new kura::TKuraSession(nullptr);
    session_->SetSessionName("q");
    if (remote()) {
      session_->SetSessionType(kura::stRemote);
      session_->SetRemotePort(int32_t(server_->Port()));
      session_->SetRemoteUser("demo");
      session_->SetRemotePassword("secret");
    }
    database_ = new kura::TKuraDatabase(session_);
    database_->SetDatabaseName("qdb");
    if (remote()) {
      database_->SetRemoteDatabase("demo");
    } else {
      database_->SetDirectory(folderPath("data"));
    }
    exec("CREATE TABLE t (k INTEGER, s VARCHAR(20))");
  }
  // The queries have no owner and are attached to the session's database, so they are freed before
  // the session. The member server_ is destroyed after this body, once the session is gone.
  ~QueryTest() override {
    queries_.clear();
    kura::FreeComponent(session_);
  }
  bool remote() const { return GetParam() == kura::stRemote; }

  // A query of the fixture's database, freed with the fixture.
  TKuraQuery& query(const std::string& sql = "") {
    // The vector holds owning pointers, so the reference returned here stays valid when later
    // calls make the vector grow.
    queries_.emplace_back(new TKuraQuery(nullptr));
    TKuraQuery& q = *queries_.back();
    q.SetSessionName("q");
    q.SetDatabaseName("qdb");
    if (!sql.empty()) q.SQL().SetText(sql);
    return q;
  }
  // Runs sql on a query made for it.
  void exec(const std::string& sql) { database_->Execute(sql); }
  // The rows of an open query, fields separated by "|", from its first record.
  static std::vector<std::string> rowsOf(TKuraQuery& q) {
    std::vector<std::string> rows;
    // First() rewinds, so the rows can be read again on the same open query. Afterwards the query
    // stands at its end, and a caller that wants a field has to go back to a record.
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (size_t i = 0; i < q.FieldCount(); ++i) {
        row += (i > 0 ? "|" : "") + q.Fields()[i]->AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> tableRows() {
    // A new query is used on each call, so the query under test is not disturbed. It is closed
    // again at once and therefore does not count in later checks of DataSetCount.
    TKuraQuery& q = query("SELECT k, s FROM t ORDER BY k");
    q.Open();
    std::vector<std::string> rows = rowsOf(q);
    q.Close();
    return rows;
  }

  // Stays null on a local session.
  std::unique_ptr<ServerProcess> server_;
  kura::TKuraSession* session_ = nullptr;
  kura::TKuraDatabase* database_ = nullptr;
  // Every query a test makes lives here until the fixture ends, closed or not.
  std::vector<kura::TOwned<TKuraQuery>> queries_;
};

using Rows = std::vector<std::string>;

TEST_P(QueryTest, ScriptsRunStatementByStatement) {
  struct Case {
    const char* name;
    const char* sql;
    bool open;         // ExecSQL leaves the query open on a result
    Rows result;       // the rows of that result
    Rows table;        // the rows of t afterwards
    int rowsAffected;  // a SELECT counts its rows
  };
  // RowsAffected adds up over the whole script: the three statements give 1 + 1 + 2 = 4, and the
  // SELECT in the middle adds its one row to two inserts for 3. An empty statement between two
  // semicolons ends the script, so the row (2, 'b') after it is not inserted.
  const Case cases[] = {
      {"one statement without a semicolon", "INSERT INTO t VALUES (1, 'a')", false, {}, {"1|a"}, 1},
      {"a SELECT ended by a semicolon and a line break",
       "SELECT COUNT(*) FROM t;\r\n  ",
       true,
       {"0"},
       {},
       1},
      {"three statements",
       "INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, 'b');\n"
       "UPDATE t SET s = 'c'",
       false,
       {},
       {"1|c", "2|c"},
       4},
      {"two semicolons end the script",
       "INSERT INTO t VALUES (1, 'a');;INSERT INTO t VALUES (2, 'b')",
       false,
       {},
       {"1|a"},
       1},
      {"a SELECT in the middle gives no result",
       "INSERT INTO t VALUES (1, 'a'); SELECT k FROM t; INSERT INTO t VALUES (2, 'b')",
       false,
       {},
       {"1|a", "2|b"},
       3},
      {"a SELECT last opens",
       "INSERT INTO t VALUES (1, 'a'); SELECT k, s FROM t",
       true,
       {"1|a"},
       {"1|a"},
       2},
      {"comments and blanks after a semicolon belong to it",
       "INSERT INTO t VALUES (1, 'a'); -- one\n /* two; */ \n SELECT s FROM t",
       true,
       {"a"},
       {"1|a"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one table, so each starts by emptying it.
    exec("DELETE FROM t");
    TKuraQuery& q = query(c.sql);
    q.ExecSQL();
    EXPECT_EQ(q.Active(), c.open);
    if (q.Active()) {
      EXPECT_EQ(rowsOf(q), c.result);
    }
    EXPECT_EQ(q.RowsAffected(), c.rowsAffected);
    // Close is called for cases without a result too; on a query that is not open it must do no
    // harm.
    q.Close();
    EXPECT_EQ(tableRows(), c.table);
  }
}

TEST_P(QueryTest, AfterAScriptTheQueryHoldsTheFirstStatementAndThePlanOfTheLast) {
  TKuraQuery& q = query(
      "INSERT INTO t VALUES (:k, 'a');\r\nINSERT INTO t VALUES (:k + 1, :s);\r\n"
      "SELECT k FROM t WHERE k > 0");
  // Before it runs, the query has parsed only the first statement, so Text() and the parameters
  // are those of that statement.
  const std::string first = q.Text();
  // The line break after the semicolon belongs to the statement.
  EXPECT_EQ(first, "INSERT INTO t VALUES (?, 'a')\r\n");
  q.SetPlanWanted(true);
  q.ParamByName("k")->SetAsInteger(5);
  // The handler is called for each statement with that statement's parameters. The parameter s
  // exists only in the second one, so FindParam is used, which answers null where ParamByName
  // would raise.
  q.OnGetParams = [](kura::TObject* sender) {
    auto* self = static_cast<TKuraQuery*>(sender);
    if (self->Params().FindParam("s") != nullptr) self->ParamByName("s")->SetAsString("b");
  };
  q.ExecSQL();
  // With k = 5 the first INSERT writes 5 and the second 5 + 1 = 6, and both come back through the
  // last SELECT.
  EXPECT_EQ(rowsOf(q), (Rows{"5", "6"}));
  ASSERT_EQ(q.PlanList().Count(), 1u);
  EXPECT_NE(q.PlanList()[0].find("t"), std::string::npos);
  // After the run the query is set back to the first statement with its one parameter and its
  // position, while the plan is still that of the SELECT.
  EXPECT_EQ(q.Text(), first);
  ASSERT_EQ(q.ParamCount(), 1u);
  EXPECT_EQ(q.ParamByName("k")->AsInteger(), 5);
  EXPECT_EQ(q.ScriptPosition().statementLine, 1);
  q.Close();
  EXPECT_EQ(tableRows(), (Rows{"5|a", "6|b"}));
}

TEST_P(QueryTest, ABoundParameterReachesEveryLaterStatementAndStays) {
  // The statements between name other parameters or none.
  TKuraQuery& q = query(
      "INSERT INTO t VALUES (:k, :s); DELETE FROM t WHERE k = :other; UPDATE t SET s = 'u' "
      "WHERE k = 99; SELECT k, s FROM t WHERE k = :k AND s = :s");
  // Both values are set on the first statement only. The DELETE does not name them and the UPDATE
  // has no parameters at all, yet the last SELECT must still find k = 7 and s = 'x'.
  q.ParamByName("k")->SetAsInteger(7);
  q.ParamByName("s")->SetAsString("x");
  q.OnGetParams = [](kura::TObject* sender) {
    auto* self = static_cast<TKuraQuery*>(sender);
    // No row has k = -1, so the DELETE runs with a bound value but removes nothing; the UPDATE on
    // k = 99 touches nothing either.
    if (kura::TKuraParam* other = self->Params().FindParam("other")) other->SetAsInteger(-1);
  };
  q.ExecSQL();
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(rowsOf(q), (Rows{"7|x"}));
  q.Close();
  // A second run takes the same values.
  EXPECT_EQ(q.ParamByName("k")->AsInteger(), 7);
  EXPECT_EQ(q.ParamByName("s")->AsString(), "x");
  q.ExecSQL();
  // The script inserts its row again on the second run, so the same SELECT now finds two.
  EXPECT_EQ(rowsOf(q), (Rows{"7|x", "7|x"}));
}

TEST_P(QueryTest, EachStatementKindRaisesItsOwnEvents) {
  exec("INSERT INTO t VALUES (1, 'a')");
  TKuraQuery& q = query();
  // A set keeps only which events came, as the number of progress steps is not fixed.
  std::set<std::string> seen;
  q.OnQueryProgress = [&](kura::TObject*, uint16_t, bool&) { seen.insert("query"); };
  q.OnVerifyProgress = [&](kura::TObject*, const std::string&, uint16_t) { seen.insert("verify"); };
  q.OnVerifyLog = [&](kura::TObject*, const std::string&) { seen.insert("verify log"); };
  q.OnRepairProgress = [&](kura::TObject*, const std::string&, uint16_t) { seen.insert("repair"); };
  q.OnIndexProgress = [&](kura::TObject*, uint16_t) { seen.insert("index"); };
  q.OnAlterProgress = [&](kura::TObject*, uint16_t) { seen.insert("alter"); };
  struct Case {
    const char* sql;
    std::set<std::string> events;
  };
  const Case cases[] = {
      {"SELECT k, COUNT(*) FROM t GROUP BY k", {"query"}},
      {"VERIFY TABLE t", {"verify", "verify log"}},
      {"REPAIR TABLE t", {"repair"}},
      {"CREATE INDEX byS ON t (s)", {"index"}},
      {"ALTER TABLE t ADD COLUMN n INTEGER", {"alter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The handlers stay on the one query for all cases, so the record has to be emptied before
    // each statement.
    seen.clear();
    q.SQL().SetText(c.sql);
    q.ExecSQL();
    q.Close();
    // Only events of the statement's kind; a kind may report fewer steps than it has events.
    for (const std::string& event : seen) EXPECT_EQ(c.events.count(event), 1u) << event;
    // The loop above passes when nothing was seen, so this makes sure at least one event of the
    // right kind arrived.
    EXPECT_FALSE(seen.empty());
  }
}

TEST_P(QueryTest, ParametersSetByNameReachTheRows) {
  TKuraQuery& insert = query("INSERT INTO t VALUES (:k, :s)");
  // The rows go in as 3, 1, 2 so that the sorted result below comes from ORDER BY and not from the
  // order of insertion.
  for (int k : {3, 1, 2}) {
    insert.ParamByName("k")->SetAsInteger(k);
    insert.ParamByName("s")->SetAsString("予定" + std::to_string(k));
    insert.ExecSQL();
    // The count starts anew with each ExecSQL: it is 1 each time, not 1, 2, 3.
    EXPECT_EQ(insert.RowsAffected(), 1);
  }
  TKuraQuery& select = query("SELECT k, s FROM t WHERE k >= :from ORDER BY k");
  select.ParamByName("from")->SetAsInteger(2);
  select.Open();
  EXPECT_EQ(rowsOf(select), (Rows{"2|予定2", "3|予定3"}));
  EXPECT_EQ(select.RecordCount(), 2);
  // rowsOf left the query at its end, so it returns to the first record before a field is read.
  select.First();
  EXPECT_EQ(select.FieldValues("s").AsString(), "予定2");
  EXPECT_NE(select.FindField("k"), nullptr);
  select.Close();
  EXPECT_EQ(MessageOf([&] { select.ParamByName("nope"); }), "パラメータ 'nope' が見つかりません");
}

// A parameter that the program has not set takes its value from the field of the same name in the
// master's current record. Here :k follows the master's field k.
TEST_P(QueryTest, UnboundParametersFollowTheMasterRecord) {
  exec("INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')");
  TKuraQuery& master = query("SELECT k FROM t ORDER BY k");
  master.Open();
  kura::TOwned<kura::TDataSource> masterSource(new kura::TDataSource(nullptr));
  masterSource->SetDataSet(&master);
  TKuraQuery& detail = query("SELECT s FROM t WHERE k = :k");
  detail.SetDataSource(masterSource.get());
  detail.Open();
  EXPECT_EQ(rowsOf(detail), Rows{"a"});
  // Moving the master from k = 1 to k = 2 runs the detail again by itself: it is still open and
  // now shows "b".
  master.Next();
  ASSERT_TRUE(detail.Active());
  EXPECT_EQ(rowsOf(detail), Rows{"b"});
  // A value taken from the master does not count as bound; otherwise the detail would stop
  // following after its first run.
  EXPECT_FALSE(detail.ParamByName("k")->Bound());
  // A bound parameter keeps the program's value.
  detail.Close();
  detail.ParamByName("k")->SetAsInteger(1);
  detail.Open();
  // The master still stands on k = 2, so "a" can only come from the value 1 set by the program.
  EXPECT_EQ(rowsOf(detail), Rows{"a"});
  kura::TOwned<kura::TDataSource> detailSource(new kura::TDataSource(nullptr));
  detailSource->SetDataSet(&detail);
  // The detail already depends on the master, so a link the other way would close a circle and is
  // refused.
  EXPECT_EQ(MessageOf([&] { master.SetDataSource(detailSource.get()); }),
            "Circular data links are not allowed");
  detail.Close();
  master.Close();
}

TEST_P(QueryTest, OpenAndExecSQLWithoutAResultFail) {
  TKuraQuery& q = query("SELECT k FROM t; INSERT INTO t VALUES (1, 'a')");
  // The script ends in an INSERT, which leaves nothing to open. The error comes only after the
  // run, so the row it inserted is in the table.
  EXPECT_EQ(MessageOf([&] { q.Open(); }), kTableHandle);
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(tableRows(), (Rows{"1|a"}));
  // A last SELECT that failed to run, its error taken by the handler.
  TKuraQuery& failing = query("INSERT INTO t VALUES (2, 'b'); SELECT k FROM t WHERE k = :untyped");
  failing.OnQueryError = [](kura::TObject*, const std::exception&, TAbortAction& action) {
    action = kura::aaContinue;
  };
  // The handler accepts the failed SELECT, but accepting an error does not produce a result, so
  // ExecSQL still raises.
  EXPECT_EQ(MessageOf([&] { failing.ExecSQL(); }), kTableHandle);
  EXPECT_FALSE(failing.Active());
  // A failed run must also detach the query from the database; neither of the two queries may
  // remain counted.
  EXPECT_EQ(database_->DataSetCount(), 0u);
  // An empty script.
  TKuraQuery& empty = query();
  EXPECT_EQ(MessageOf([&] { empty.ExecSQL(); }), "No SQL statement available");
}

TEST_P(QueryTest, ChangingTheTextClosesAndParsesAgain) {
  exec("INSERT INTO t VALUES (1, 'a')");
  TKuraQuery& q = query("SELECT k FROM t WHERE k = :a");
  q.ParamByName("a")->SetAsInteger(1);
  q.Open();
  ASSERT_TRUE(q.Prepared());
  // Any change of the text takes the same path: the query closes, gives up its prepared statement
  // and parses the new text, which is empty here and so has no parameters.
  q.SQL().Clear();
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.ParamCount(), 0u);
  q.SQL().Add("SELECT s FROM t WHERE s = :b");
  // Text added as a line ends in CR LF, unlike text given through SetText.
  EXPECT_EQ(q.Text(), "SELECT s FROM t WHERE s = ?\r\n");
  ASSERT_EQ(q.ParamCount(), 1u);
  q.ParamByName("b")->SetAsString("a");
  q.Open();
  EXPECT_EQ(rowsOf(q), (Rows{"a"}));
  q.SQL().SetText("SELECT k FROM t");
  EXPECT_FALSE(q.Active());
  // Changing the text was enough to leave the database, without a call of Close.
  EXPECT_EQ(database_->DataSetCount(), 0u);
}

TEST_P(QueryTest, AReadOnlyResultMakesTheQueryReadOnlyUntilTheProgramClearsIt) {
  exec("INSERT INTO t VALUES (1, 'a')");
  TKuraQuery& q = query("SELECT k FROM t");
  q.Open();
  EXPECT_FALSE(q.ReadOnly());
  q.Close();
  // A live result on a table whose files are marked read-only.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "data")) {
    // The table's files differ only in their extension, so the stem finds them all. The query was
    // closed before, and the next Open sees the new permissions.
    if (entry.path().stem() == "t") {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
    }
  }
  // Only a live result works on the table's own files and so takes over their read-only state.
  q.SetRequestLive(true);
  q.Open();
  EXPECT_TRUE(q.ReadOnly());
  EXPECT_FALSE(q.CanModify());
  // The flag cannot be changed while the query is open. After Close it keeps the value the result
  // gave it until the program clears it.
  EXPECT_EQ(MessageOf([&] { q.SetReadOnly(false); }),
            "データセットが開かれているため, この操作は実行できません");
  q.Close();
  EXPECT_TRUE(q.ReadOnly());
  q.SetReadOnly(false);
  EXPECT_FALSE(q.ReadOnly());
}

TEST_P(QueryTest, TheErrorHandlerContinuesRetriesOrAborts) {
  // The second statement fails because its table does not exist, so the rows 1 and 3 show whether
  // a run went past the failure.
  const std::string script =
      "INSERT INTO t VALUES (1, 'a'); INSERT INTO missing VALUES (2); "
      "INSERT INTO t VALUES (3, 'c')";
  {
    SCOPED_TRACE("continue");
    TKuraQuery& q = query(script);
    int calls = 0, afterExecute = 0;
    q.OnQueryError = [&](kura::TObject*, const std::exception& error, TAbortAction& action) {
      ++calls;
      EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos) << error.what();
      action = kura::aaContinue;
    };
    q.AfterExecute = [&](kura::TObject*) { ++afterExecute; };
    q.ExecSQL();
    EXPECT_EQ(calls, 1);
    // AfterExecute comes for all three statements, also for the one whose error was passed over.
    EXPECT_EQ(afterExecute, 3);
    EXPECT_EQ(tableRows(), (Rows{"1|a", "3|c"}));
  }
  exec("DELETE FROM t");
  {
    SCOPED_TRACE("retry until the table exists");
    TKuraQuery& q = query(script);
    int calls = 0;
    q.OnQueryError = [&](kura::TObject*, const std::exception&, TAbortAction& action) {
      // The first two retries fail again. The third call creates the table, through another query
      // on the same database, and the retry after it succeeds, which makes three calls in all.
      if (++calls == 3) exec("CREATE TABLE missing (n INTEGER)");
      action = kura::aaRetry;
    };
    q.ExecSQL();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(tableRows(), (Rows{"1|a", "3|c"}));
    TKuraQuery& count = query("SELECT COUNT(*) FROM missing");
    count.Open();
    // One row shows that the failed attempts left nothing behind in the new table.
    EXPECT_EQ(rowsOf(count), (Rows{"1"}));
    count.Close();
    // The table is dropped because the blocks below need the statement to fail again.
    exec("DROP TABLE missing");
  }
  exec("DELETE FROM t");
  {
    SCOPED_TRACE("abort rolls back the script's transaction");
    TKuraQuery& q = query("START TRANSACTION; " + script);
    q.OnQueryError = [](kura::TObject*, const std::exception&, TAbortAction& action) {
      action = kura::aaAbort;
    };
    EXPECT_THROW(q.ExecSQL(), kura::EAbort);
    EXPECT_FALSE(database_->InTransaction());
    // Row 1 was inserted inside the script's own transaction, so the abort removes it as well.
    EXPECT_EQ(tableRows(), Rows{});
    EXPECT_EQ(database_->DataSetCount(), 0u);
  }
  {
    SCOPED_TRACE("abort leaves the program's transaction open");
    database_->StartTransaction();
    exec("INSERT INTO t VALUES (9, 'p')");
    TKuraQuery& q = query(script);
    q.OnQueryError = [](kura::TObject*, const std::exception&, TAbortAction& action) {
      action = kura::aaAbort;
    };
    EXPECT_THROW(q.ExecSQL(), kura::EAbort);
    EXPECT_TRUE(database_->InTransaction());
    database_->Commit();
    // The transaction was started by the program, so the abort stops the script but rolls nothing
    // back. Both the program's row 9 and the script's row 1 are there after the commit, while row
    // 3 was never run.
    EXPECT_EQ(tableRows(), (Rows{"1|a", "9|p"}));
  }
}

TEST_P(QueryTest, AFailingStartTransactionLeavesTheProgramsTransactionAndItsWrites) {
  database_->StartTransaction();
  exec("INSERT INTO t VALUES (1, 'program')");
  // A second START TRANSACTION fails while one is active. Whether the error comes out directly or
  // the handler aborts, the script did not start the open transaction and so must not end it.
  for (bool handler : {false, true}) {
    SCOPED_TRACE(handler ? "aborted by the handler" : "without a handler");
    TKuraQuery& q = query("START TRANSACTION; INSERT INTO t VALUES (2, 'script')");
    if (handler) {
      q.OnQueryError = [](kura::TObject*, const std::exception&, TAbortAction& action) {
        action = kura::aaAbort;
      };
      EXPECT_THROW(q.ExecSQL(), kura::EAbort);
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { q.ExecSQL(); }), 11950);
    }
    EXPECT_TRUE(database_->InTransaction());
  }
  database_->Commit();
  // The script stopped at its first statement, so its own INSERT left no row.
  EXPECT_EQ(tableRows(), (Rows{"1|program"}));
  // Without a handler a failure after the script's own START TRANSACTION rolls it back; after
  // its COMMIT there is nothing of the script's to roll back.
  TKuraQuery& q = query(
      "START TRANSACTION; INSERT INTO t VALUES (2, 'kept'); COMMIT; START TRANSACTION; "
      "INSERT INTO t VALUES (3, 'dropped'); INSERT INTO missing VALUES (1)");
  EXPECT_NE(ErrorCodeOf([&] { q.ExecSQL(); }), 0);
  EXPECT_FALSE(database_->InTransaction());
  // Row 2 was committed by the script before the failure and stays; row 3 belongs to its second,
  // still open transaction and goes with the rollback.
  EXPECT_EQ(tableRows(), (Rows{"1|program", "2|kept"}));
}

TEST_P(QueryTest, TextErrorsNameTheLineAndColumnOfTheWholeScript) {
  TKuraQuery& q = query(
      "INSERT INTO t VALUES (1, 'a');\r\nINSERT INTO t VALUES (2, 'b');\r\n"
      "  SELECT k FROM t WHERE k = = 1");
  try {
    q.ExecSQL();
    FAIL() << "no error";
  } catch (const kura::EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11949);
    EXPECT_EQ(error.Context().line, 3) << error.what();
    EXPECT_EQ(error.Context().column, 29) << error.what();
    EXPECT_NE(std::string(error.what()).find("line 3, column 29"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(database_->DataSetCount(), 0u);
  // The first two statements ran outside a transaction, so their rows stay although the third
  // failed.
  EXPECT_EQ(tableRows(), (Rows{"1|a", "2|b"}));
}

TEST_P(QueryTest, ClosingLeavesTheDatabaseAndFreesTheStatement) {
  TKuraQuery& q = query("SELECT k FROM t");
  q.Open();
  ASSERT_NE(q.Statement(), nullptr);
  // The handle is copied now because Statement() is null after Close, and the lookup below still
  // needs it.
  const int32_t handle = q.Statement()->Handle;
  kura::TDataDirectory* engineDatabase = database_->EngineDatabase();
  ASSERT_NE(engineDatabase->FindStatement(handle), nullptr);
  EXPECT_EQ(database_->DataSetCount(), 1u);
  q.Close();
  EXPECT_EQ(database_->DataSetCount(), 0u);
  EXPECT_EQ(q.Statement(), nullptr);
  // Looking in the engine's own list shows that the statement was really freed and not just
  // forgotten by the query.
  EXPECT_EQ(engineDatabase->FindStatement(handle), nullptr);
  // ExecSQL without a result leaves at its end.
  TKuraQuery& insert = query("INSERT INTO t VALUES (1, 'a')");
  insert.ExecSQL();
  EXPECT_EQ(database_->DataSetCount(), 0u);
  EXPECT_FALSE(insert.Prepared());
  // A statement the program prepares holds the database until it is unprepared.
  TKuraQuery& prepared = query("SELECT s FROM t");
  // A program that prepares a query itself keeps it attached without opening it, and has to undo
  // that itself.
  prepared.SetPrepared(true);
  EXPECT_EQ(database_->DataSetCount(), 1u);
  prepared.SetPrepared(false);
  EXPECT_EQ(database_->DataSetCount(), 0u);
}

TEST_P(QueryTest, StoppingTheEngineWithAQueryOpenLeavesNoDanglingHandle) {
  exec("INSERT INTO t VALUES (1, 'a')");
  TKuraQuery& open = query("SELECT k FROM t");
  open.Open();
  TKuraQuery& prepared = query("SELECT s FROM t");
  prepared.SetPrepared(true);
  // Stopping the engine must reach both kinds of user, an open query and one that is only
  // prepared, and clear their pointers to the statement and the database.
  kura::Engine->SetActive(false);
  EXPECT_FALSE(open.Active());
  EXPECT_EQ(open.Statement(), nullptr);
  EXPECT_EQ(prepared.Statement(), nullptr);
  EXPECT_EQ(open.Database(), nullptr);
  EXPECT_EQ(prepared.Database(), nullptr);
  // Both run again on a restarted engine.
  open.Open();
  // Nothing here starts the engine again: Open alone brings it back, and the row written before
  // the stop is still there.
  EXPECT_EQ(rowsOf(open), (Rows{"1"}));
}

TEST_P(QueryTest, DatabaseExecuteRunsThroughAQuery) {
  kura::TKuraParams params;
  // Execute hands these values to the query it runs, where they reach both statements by name: the
  // second writes 4 + 1 = 5 with the same s.
  params.CreateParam(kura::ftInteger, "k")->SetAsInteger(4);
  params.CreateParam(kura::ftString, "s")->SetAsString("d");
  EXPECT_EQ(database_->Execute("INSERT INTO t VALUES (:k, :s); INSERT INTO t VALUES (:k + 1, :s)",
                               &params),
            2);
  TKuraQuery& q = query();
  // Given a query of the caller, Execute runs on that one and leaves its result open there; the
  // answer 2 is the number of rows selected.
  EXPECT_EQ(database_->Execute("SELECT k, s FROM t ORDER BY k", nullptr, &q), 2);
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(rowsOf(q), (Rows{"4|d", "5|d"}));
}

// The names Local and Remote become part of the test names, so one kind of session can be picked
// by a filter.
INSTANTIATE_TEST_SUITE_P(Sessions, QueryTest, ::testing::Values(kura::stLocal, kura::stRemote),
                         [](const auto& info) {
                           return info.param == kura::stLocal ? "Local" : "Remote";
                         });

}  // namespace
}  // namespace kiwa_test
