// Statements that would run for minutes, on the real kurasrv program: a 3-way self-join of 2,048
// rows (8.6 billion combinations, none of which passes its condition). An abort answered at any
// moment stops it within a second; a statement whose client is gone ends once the session's grace
// time has passed without a reconnect, and a client that comes back after that learns how it
// ended. The limits on the tables of one query and on the SELECTs of a set operation refuse a
// statement before its planning could take that long.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/server/cutting_proxy.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kLongJoin = "SELECT a.x FROM n a, n b, n c WHERE a.x + b.x + c.x < 0";

std::vector<std::string> runSql(TDataDirectory& database, const std::string& text) {
  TQueryStatement statement(database);
  statement.Prepare(text);
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  return ResultRows(cursor);
}

// The processor time kurasrv has used, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The query-progress callback of a client that aborts once the statement has run for a while.
struct TAborter {
  TClock::time_point started = TClock::now();
  milliseconds after{1000};
  bool aborted = false;
  int reports = 0;
  static void Report(void* owner, int, bool& abort) {
    auto& self = *static_cast<TAborter*>(owner);
    ++self.reports;
    if (TClock::now() - self.started >= self.after) self.aborted = true;
    if (self.aborted) abort = true;
  }
};

class LongStatementsTest : public ::testing::Test {
 protected:
  explicit LongStatementsTest(const std::string& moreConfig = "")
      : server_(folder_.Path(), false, moreConfig), proxy_(server_.Port()) {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    TDataDirectory& data = local();
    runSql(data, "CREATE TABLE n (x INTEGER)");
    runSql(data, "INSERT INTO n VALUES (1)");
    runSql(data, "INSERT INTO n VALUES (2)");
    for (int i = 0; i < 10; ++i) runSql(data, "INSERT INTO n SELECT x FROM n");
  }

  TDataDirectory& local() {
    return local_.OpenDatabase("data", ForwardToBackSlashes((folder_.Path() / "data").string()));
  }
  // Logs session in through the proxy and opens the database "demo" on it.
  TDataDirectory& remote(TDataSession& session) {
    session.RemoteTimeout = 30;
    kiwa_test::LoginAsDemo(session, proxy_.Port());
    return session.OpenDatabase("demo", "");
  }

  struct TOutcome {
    uint16_t code = 0;
    std::string message;
  };

  // Runs the long join on session, whose connection is cut after a moment and whose reconnect
  // hook waits reconnectAfter before it lets the session reconnect (a negative wait: it never
  // does). Answers the error the client's execution ended with.
  TOutcome runCut(TDataSession& session, bool progressWanted, milliseconds reconnectAfter) {
    TDataDirectory& database = remote(session);
    session.SetRemoteReconnectHook([=](bool& continueOn, bool& stopAsking) {
      stopAsking = true;
      continueOn = reconnectAfter.count() >= 0;
      if (continueOn) std::this_thread::sleep_for(reconnectAfter);
    });
    TQueryStatement statement(database);
    TAborter never;
    never.after = std::chrono::hours(1);
    statement.SetOnQueryProgress(&never, TAborter::Report);
    statement.Prepare(kLongJoin);
    std::thread cutter([&] {
      std::this_thread::sleep_for(milliseconds(300));
      proxy_.CutNow();
    });
    TOutcome outcome;
    try {
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement.Execute(cursor, 0, nullptr, nullptr, false, plan, progressWanted);
      ADD_FAILURE() << "the execution ended without an error";
    } catch (const EKuraEngineError& error) {
      outcome = {error.ErrorCode(), error.MessageText()};
    } catch (...) {
      // A refused reconnect ends the execution silently.
    }
    cutter.join();
    return outcome;
  }

  kiwa_test::TempFolder folder_;
  kiwa_test::ServerProcess server_;
  kiwa_test::CuttingProxy proxy_;
  TDataEngine engine_;
  TDataSession& local_ = engine_.CreateSession();
};

TEST_F(LongStatementsTest, AnAbortAnsweredAtAnyMomentStopsALongJoinWithinASecond) {
  for (bool onServer : {false, true}) {
    SCOPED_TRACE(onServer ? "remote" : "local");
    TDataDirectory& database = onServer ? remote(engine_.CreateSession()) : local();
    TQueryStatement statement(database);
    TAborter aborter;
    statement.SetOnQueryProgress(&aborter, TAborter::Report);
    statement.Prepare(kLongJoin);
    aborter.started = TClock::now();
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan, true);
    const auto stopped = TClock::now();
    ASSERT_TRUE(aborter.aborted);
    // From the moment the client wanted to stop: the abort waits for the next report.
    const auto took =
        std::chrono::duration_cast<milliseconds>(stopped - (aborter.started + aborter.after));
    std::cout << (onServer ? "remote" : "local") << " abort stopped the join after " << took.count()
              << " ms\n";
    EXPECT_LT(took, milliseconds(1000));
    // Reports kept coming while the join worked, not all before it.
    EXPECT_GE(aborter.reports, 3);
    EXPECT_EQ(cursor, nullptr);  // an aborted SELECT hands out no result
  }
}

TEST_F(LongStatementsTest, AStatementWhoseClientIsGoneEndsOnceTheGraceTimeHasPassed) {
  // With and without query-progress callbacks: the server finds the client gone either way.
  for (bool progressWanted : {false, true}) {
    SCOPED_TRACE(progressWanted ? "with callbacks" : "without callbacks");
    runCut(engine_.CreateSession(), progressWanted, milliseconds(-1));
    // The grace time is one second; the statement ends at its next progress point after it.
    std::this_thread::sleep_for(milliseconds(2000));
    const double before = cpuSeconds(server_.Pid());
    std::this_thread::sleep_for(milliseconds(1000));
    const double busy = cpuSeconds(server_.Pid()) - before;
    std::cout << "kurasrv used " << busy << " s of processor time in the second measured\n";
    EXPECT_LT(busy, 0.3);
  }
}

TEST_F(LongStatementsTest, TooManyTablesOrSetOperandsAreRefusedWhenPrepared) {
  auto joined = [](int tables) {
    std::string text = "SELECT t1.x FROM n t1";
    for (int i = 2; i <= tables; ++i) text += ", n t" + std::to_string(i);
    return text + " WHERE t1.x < 0";
  };
  auto chained = [](int selects) {
    std::string text = "SELECT x FROM e";
    for (int i = 2; i <= selects; ++i) text += " UNION ALL SELECT x FROM e";
    return text;
  };
  TDataDirectory& database = remote(engine_.CreateSession());
  runSql(database, "CREATE TABLE e (x INTEGER)");
  // At the limits the statements prepare and run.
  for (const std::string& text : {joined(64), chained(256)}) {
    TQueryStatement statement(database);
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(ResultRows(cursor).size(), 0u);
  }
  struct TCase {
    std::string text;
    std::string message;
  };
  const std::vector<TCase> cases = {
      {joined(65), "Too many tables in one query (at most 64)"},
      {joined(3000), "Too many tables in one query (at most 64)"},
      {"UPDATE n SET x = 1 WHERE x IN (" + joined(65) + ")",
       "Too many tables in one query (at most 64)"},
      {chained(257), "Too many SELECTs joined by UNION, INTERSECT or EXCEPT (at most 256)"},
      {chained(20000), "Too many SELECTs joined by UNION, INTERSECT or EXCEPT (at most 256)"},
  };
  for (const TCase& c : cases) {
    TQueryStatement statement(database);
    const auto started = TClock::now();
    try {
      statement.Prepare(c.text);
      ADD_FAILURE() << "prepared: " << c.text.substr(0, 60);
    } catch (const EKuraEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), KURA_SQLPARSE);
      EXPECT_NE(error.MessageText().find(c.message), std::string::npos) << error.MessageText();
    }
    EXPECT_LT(TClock::now() - started, std::chrono::seconds(2));
  }
}

// A grace time of two seconds, which gives a client that comes back late some room.
class LateReconnectTest : public LongStatementsTest {
 protected:
  LateReconnectTest() : LongStatementsTest("grace_seconds = 2\n") {}
};

TEST_F(LateReconnectTest, AClientBackAfterItsStatementWasEndedLearnsHowItEnded) {
  // The client comes back three seconds after the cut: its statement was ended after two, and
  // the session keeps that outcome for another two.
  TDataSession& session = engine_.CreateSession();
  TOutcome outcome = runCut(session, false, milliseconds(3000));
  EXPECT_EQ(outcome.code, KURA_REMOTEREQUESTENDED);
  EXPECT_NE(outcome.message.find("after 0 rows had been committed"), std::string::npos)
      << outcome.message;
  // The session goes on.
  EXPECT_EQ(runSql(session.OpenDatabase("demo", ""), "SELECT COUNT(*) FROM n"),
            std::vector<std::string>{"2048"});
}

}  // namespace
}  // namespace kura
