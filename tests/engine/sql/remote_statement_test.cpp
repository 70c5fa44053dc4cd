// The client side of statements on a database server where a real server does not lead it: the
// items that older server versions send and expect, the callbacks served while a statement runs
// and their answers, and the one retry after a lost connection, each against a scripted fake
// server on a loopback port.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_kind.h"
#include "engine/sql/statement_requests.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "tests/engine/storage/support/fake_remote_server.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::FakeConnection;
using kiwa_test::FakeRemoteServer;

// The script hands out these two handles, and the client must send them back in its later
// requests. They differ, so a request carrying the wrong one fails its comparison.
constexpr uint32_t kDatabaseHandle = 3;
constexpr uint32_t kStatementHandle = 77;

// The connect exchange as a server of version, the open of the database and the creation of the
// statement; false when the client did not ask for them.
bool serveStatement(FakeConnection& connection, int64_t version) {
  // The first request is taken whatever its code; the answer states the version that decides which
  // items the client sends and reads from here on.
  if (!connection.Receive()) return false;
  connection.AnswerConnect(41, version);
  if (!connection.Expect(REQUEST_OPENDATADIR)) return false;
  connection.Reply(0, [](TRemoteMessage& reply) {
    reply.WriteUInt32(kDatabaseHandle);
    reply.WriteUInt8(0);
  });
  if (!connection.Expect(REQUEST_CREATESTMT)) return false;
  // A wrong handle is recorded as a failure but the script goes on, so the client still gets its
  // reply and the test can run to its end.
  EXPECT_EQ(connection.Request().ReadUInt32(), kDatabaseHandle);
  connection.Reply(0, [](TRemoteMessage& reply) { reply.WriteUInt32(kStatementHandle); });
  return true;
}

// Answers every further request (freeing the statement, closing the database) with success.
void serveRest(FakeConnection& connection) {
  while (connection.Receive()) connection.Reply(0);
}

// Reads the prepare request's fixed items; false when the request is not one.
bool readPrepare(FakeConnection& connection, std::string& text) {
  // Items are read by position, so the order here must match the order of sending. The request is
  // left just after the fixed items, where the caller finds whatever a version adds.
  if (!connection.Expect(REQUEST_PREPARESTMT)) return false;
  TRemoteMessage& request = connection.Request();
  EXPECT_EQ(request.ReadUInt32(), kStatementHandle);
  // The length travels as an item of its own ahead of the string, and the two must agree.
  const uint32_t length = request.ReadUInt32();
  text = request.ReadString();
  EXPECT_EQ(text.size(), length);
  // These two are read only to move past them; otherwise they would count as leftover items in the
  // AtEnd check of PrepareGateTest.
  request.ReadUInt8();   // RequestLive
  request.ReadUInt32();  // MaxRowCount
  return true;
}

// Common ground of the tests here. Each one deletes its statement, closes the database and
// disconnects before it joins the server, because serveRest goes on until Receive fails. Locals
// that the script fills are compared after Join, when it no longer writes to them.
class RemoteStatementTest : public ::testing::Test {
 protected:
  RemoteStatementTest() { engine_.Startup("kura.lck"); }

  // A remote session connected to server, its database "db" open and a statement made on it.
  TQueryStatement& connect(const FakeRemoteServer& server) {
    session_ = &engine_.CreateSession();
    // Type, port and timeout have to be in place before Connect, which uses them to reach the fake
    // server.
    session_->SetSessionType(stRemote);
    session_->RemotePort = server.Port();
    session_->RemoteTimeout = 5;
    session_->Connect();
    database_ = &session_->OpenDatabase("db", "");
    // The statement is on the heap and belongs to the caller, who deletes it before closing
    // database_, on which it was made.
    return *new TQueryStatement(*database_);
  }

  // The session is created by the engine and the database is opened by the session; the two
  // pointers below only refer to them.
  TDataEngine engine_;
  TDataSession* session_ = nullptr;
  TDataDirectory* database_ = nullptr;
};

// ---- version gates ----

struct PrepareGate {
  // One server version and the optional items that go with it. The script uses the flags to build
  // its reply, and the test uses them for what it expects of the client.
  int64_t version;
  bool position;    // line and column are sent
  bool paramCount;  // the parameter count is read
  bool tableName;   // the table name is read
};

class PrepareGateTest : public RemoteStatementTest,
                        public ::testing::WithParamInterface<PrepareGate> {};

TEST_P(PrepareGateTest, ThePrepareItemsFollowTheServerVersion) {
  const PrepareGate& gate = GetParam();
  // Written by the script and compared after Join; stays false if the script ends early.
  bool sentPosition = false;
  int32_t line = 0;
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    std::string text;
    if (!serveStatement(connection, gate.version) || !readPrepare(connection, text)) return;
    EXPECT_EQ(text, "DELETE FROM t WHERE a = ? OR b = ?");
    TRemoteMessage& request = connection.Request();
    // Anything left after the fixed items must be the position. Only the line is read from it,
    // which is enough to tell 12 from the column's 3.
    sentPosition = !request.AtEnd();
    if (sentPosition) line = static_cast<int32_t>(request.ReadUInt32());
    connection.Reply(0, [&](TRemoteMessage& reply) {
      reply.WriteUInt8(skDelete);
      for (int flag = 0; flag < 3; ++flag) reply.WriteUInt8(0);
      // The optional items keep this order: the count, then the table name. The 2 matches the two
      // question marks in the text.
      if (gate.paramCount) reply.WriteUInt32(2);
      if (gate.tableName) reply.WriteString("t");
    });
    serveRest(connection);
  });
  TQueryStatement& statement = connect(server);
  // 9 is neither the 2 that the server may send nor a plausible default, so finding it after
  // Prepare proves that the client left the count alone.
  statement.ParamCount = 9;
  statement.Prepare("DELETE FROM t WHERE a = ? OR b = ?", 12, 3);
  EXPECT_EQ(statement.StatementKind, skDelete);
  EXPECT_EQ(statement.ParamCount, gate.paramCount ? 2 : 9);  // an older server leaves it
  EXPECT_EQ(statement.TableName, gate.tableName ? "t" : "");
  delete &statement;
  session_->CloseDatabase(database_);
  session_->Disconnect();
  server.Join();
  EXPECT_EQ(sentPosition, gate.position);
  if (gate.position) {
    EXPECT_EQ(line, 12);
  }
}

// 40300 and 40301 are neighbours and pin the parameter count to its exact first version. The table
// name is bracketed by 40000 and 40100, the position more loosely by 40301 and 40900.
INSTANTIATE_TEST_SUITE_P(Versions, PrepareGateTest,
                         ::testing::Values(PrepareGate{40000, false, false, false},
                                           PrepareGate{40100, false, false, true},
                                           PrepareGate{40300, false, false, true},
                                           PrepareGate{40301, false, true, true},
                                           PrepareGate{40900, true, true, true}),
                         [](const auto& info) { return std::to_string(info.param.version); });

class ExecuteGateTest : public RemoteStatementTest,
                        public ::testing::WithParamInterface<int64_t> {};

TEST_P(ExecuteGateTest, ThePlanAndTheWantedCallbacksTravelFrom41100) {
  const int64_t version = GetParam();
  // Decides both sides: whether the reply carries a plan and whether the request must carry the
  // flags.
  const bool plan = version >= kVersionStatementPlan;
  std::vector<uint8_t> flags;
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    std::string text;
    if (!serveStatement(connection, version) || !readPrepare(connection, text)) return;
    connection.Reply(0, [&](TRemoteMessage& reply) {
      reply.WriteUInt8(skUpdate);
      for (int flag = 0; flag < 3; ++flag) reply.WriteUInt8(0);
      // Count and table name are written without a condition, since both versions tested here are
      // beyond the gates of the prepare test.
      reply.WriteUInt32(0);
      reply.WriteString("t");
    });
    if (!connection.Expect(REQUEST_EXECUTESTMT)) return;
    TRemoteMessage& request = connection.Request();
    EXPECT_EQ(request.ReadUInt32(), kStatementHandle);
    // For the older version the request must end after this count; every byte that follows is
    // collected in flags.
    EXPECT_EQ(request.ReadUInt16(), 0);  // no parameters
    while (!request.AtEnd()) flags.push_back(request.ReadUInt8());
    connection.Reply(0, [&](TRemoteMessage& reply) {
      // The execution time travels as the bits of a double inside an int64. A numeric conversion
      // instead of the copy would turn 0.5 into 0.
      const double seconds = 0.5;
      int64_t bits = 0;
      std::memcpy(&bits, &seconds, sizeof bits);
      reply.WriteInt64(bits);
      reply.WriteUInt32(3);
      if (plan) {
        // The length goes ahead of the text: four letters, a carriage return and a line feed make
        // 6.
        reply.WriteUInt32(6);
        reply.WriteString("plan\r\n");
      }
    });
    serveRest(connection);
  });
  TQueryStatement& statement = connect(server);
  statement.Prepare("UPDATE t SET a = 1");
  TDataCursor* cursor = nullptr;
  // Starts as "old" to show that Execute clears the plan text even when the server is too old to
  // send one.
  std::string planText = "old";
  statement.Execute(cursor, 0, nullptr, nullptr, true, planText, true, false, true);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(statement.RowsAffected, 3);
  EXPECT_EQ(statement.ExecutionTime, 0.5);
  EXPECT_EQ(planText, plan ? "plan\r\n" : "");
  delete &statement;
  session_->CloseDatabase(database_);
  session_->Disconnect();
  server.Join();
  // The four bytes match the bool arguments of Execute taken in order: true, true, false, true. An
  // older server must get none of them.
  EXPECT_EQ(flags, plan ? (std::vector<uint8_t>{1, 1, 0, 1}) : std::vector<uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(Versions, ExecuteGateTest, ::testing::Values(41000, 41100),
                         [](const auto& info) { return std::to_string(info.param); });

class LiveResultGateTest : public RemoteStatementTest,
                           public ::testing::WithParamInterface<int64_t> {};

TEST_P(LiveResultGateTest, ALiveResultNamesItsDatabaseHandleFrom42400) {
  const int64_t version = GetParam();
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    std::string text;
    if (!serveStatement(connection, version) || !readPrepare(connection, text)) return;
    connection.Reply(0, [&](TRemoteMessage& reply) {
      reply.WriteUInt8(skSelect);
      for (int flag = 0; flag < 3; ++flag) reply.WriteUInt8(1);  // live, source cursor, star
      reply.WriteUInt32(0);
      reply.WriteString("other");
      // The database handle sits between the database's name and the cursor's handle. A client
      // that took the wrong side of the gate would read the following items out of step and open a
      // cursor other than 5.
      if (version >= kVersionLiveResultDatabase) reply.WriteUInt32(9);
      reply.WriteUInt32(5);  // the result cursor: handle, table name, four flags
      reply.WriteString("t");
      for (uint8_t flag : {0, 0, 1, 1}) reply.WriteUInt8(flag);
    });
    // The cursor's open is refused: what the prepare read stays to be looked at.
    if (!connection.Expect(REQUEST_OPENCURSOR)) return;
    EXPECT_EQ(connection.Request().ReadUInt32(), 5u);
    EXPECT_EQ(connection.Request().ReadString(), "t");
    connection.Reply(KURA_REMOTEINVREQUEST);
    serveRest(connection);
  });
  TQueryStatement& statement = connect(server);
  statement.RequestLive = true;
  EXPECT_EQ(ErrorCodeOf([&] { statement.Prepare("SELECT * FROM other\\t"); }),
            KURA_REMOTEINVREQUEST);
  // A fatal check, because the lines below go through this pointer.
  ASSERT_NE(statement.RemoteResultDirectory, nullptr);
  EXPECT_EQ(statement.RemoteResultName, "other");
  EXPECT_EQ(statement.RemoteResultDirectory->Name(), "other");
  // Without a handle in the reply the directory is still made, with 0 as its server handle.
  EXPECT_EQ(statement.RemoteResultDirectory->ServerHandle(),
            version >= kVersionLiveResultDatabase ? 9u : 0u);
  // The result that did not open takes no execution.
  TDataCursor* cursor = nullptr;
  std::string plan;
  // The script has no refusal for an execute request, so KURA_SQLEXEC arises in the client.
  EXPECT_EQ(ErrorCodeOf([&] { statement.Execute(cursor, 0, nullptr, nullptr, false, plan); }),
            KURA_SQLEXEC);
  delete &statement;
  session_->CloseDatabase(database_);
  session_->Disconnect();
  server.Join();
}

INSTANTIATE_TEST_SUITE_P(Versions, LiveResultGateTest, ::testing::Values(42300, 42400),
                         [](const auto& info) { return std::to_string(info.param); });

// ---- callbacks ----

struct Calls {
  // One list for all kinds of callback, so the comparison covers their order across kinds as well
  // as their values.
  std::vector<std::string> seen;
};

void onQueryProgress(void* owner, int percent, bool& abort) {
  static_cast<Calls*>(owner)->seen.push_back("query " + std::to_string(percent));
  // 20 lets the statement go on and 60 aborts it, which gives the answers 0 and 1.
  abort = percent >= 50;
}
void onProgress(void* owner, int percent) {
  static_cast<Calls*>(owner)->seen.push_back("progress " + std::to_string(percent));
}
void onStep(void* owner, const std::string& step, int percent) {
  static_cast<Calls*>(owner)->seen.push_back(step + " " + std::to_string(percent));
}
void onLog(void* owner, const std::string& text) {
  static_cast<Calls*>(owner)->seen.push_back("log " + text);
}
void onDataLost(void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
                bool& stopAsking) {
  static_cast<Calls*>(owner)->seen.push_back("lost " + std::to_string(cause) + " " + context);
  // Turning the server's value over shows that the answer comes from the callback: a client that
  // merely echoed would send 1 back for 1, where 0 is expected.
  continueOn = !continueOn;
  stopAsking = true;
}

TEST_F(RemoteStatementTest, CallbacksAreServedAndTheirAnswersTravelBack) {
  std::vector<std::vector<uint8_t>> answers;
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    std::string text;
    if (!serveStatement(connection, kRemoteClientVersion) || !readPrepare(connection, text)) return;
    connection.Reply(0, [&](TRemoteMessage& reply) {
      reply.WriteUInt8(skInsert);
      for (int flag = 0; flag < 3; ++flag) reply.WriteUInt8(0);
      reply.WriteUInt32(0);
      reply.WriteString("t");
    });
    if (!connection.Expect(REQUEST_EXECUTESTMT)) return;
    // A callback is a reply to the pending execute with the code kCallback, the kind and then the
    // items of that kind. The client's Execute does not return until a reply with another code
    // arrives.
    auto callback = [&](uint16_t kind, const std::function<void(TRemoteMessage&)>& items) {
      connection.Reply(remote_error::kCallback, [&](TRemoteMessage& reply) {
        reply.WriteUInt16(kind);
        items(reply);
      });
    };
    auto answer = [&](int count) {
      // Leaves only this lambda. The answer is then absent from answers, and the comparison at the
      // end of the test fails.
      if (!connection.Expect(REQUEST_CALLBACKRESPONSE)) return;
      std::vector<uint8_t> bytes;
      for (int i = 0; i < count; ++i) bytes.push_back(connection.Request().ReadUInt8());
      // Nothing may follow the expected bytes, so an answer with too many items fails here.
      EXPECT_TRUE(connection.Request().AtEnd());
      answers.push_back(bytes);
    };
    for (uint16_t percent : {20, 60}) {
      callback(kCallbackQueryProgress, [&](TRemoteMessage& m) {
        m.WriteUInt16(percent);
        m.WriteUInt8(0);
      });
      answer(1);
    }
    // Progress, step and log callbacks get no answer, so the script sends the next one at once. A
    // response to one of them would be taken for the first data loss answer.
    callback(kCallbackProgress, [](TRemoteMessage& m) { m.WriteUInt16(30); });
    callback(kCallbackStepProgress, [](TRemoteMessage& m) {
      m.WriteString("step");
      m.WriteUInt16(40);
    });
    callback(kCallbackLog, [](TRemoteMessage& m) { m.WriteString("line"); });
    for (uint8_t continueOn : {1, 0}) {
      callback(kCallbackDataLoss, [&](TRemoteMessage& m) {
        // The cause, seen as the 1 in "lost 1 key"; the context, the proposed continue and the
        // proposed stop asking follow.
        m.WriteUInt8(1);
        m.WriteString("key");
        m.WriteUInt8(continueOn);
        m.WriteUInt8(0);
      });
      answer(2);
    }
    // Code 0 ends the callbacks and completes the execute. No plan was requested, so the reply
    // stops after the row count of 1.
    connection.Reply(0, [](TRemoteMessage& reply) {
      reply.WriteInt64(0);
      reply.WriteUInt32(1);
    });
    serveRest(connection);
  });
  TQueryStatement& statement = connect(server);
  Calls calls;
  statement.SetOnQueryProgress(&calls, onQueryProgress);
  statement.SetOnProgress(&calls, onProgress);
  statement.SetOnSteppedProgress(&calls, onStep);
  statement.SetOnLog(&calls, onLog);
  statement.SetOnDataLost(&calls, onDataLost);
  statement.Prepare("INSERT INTO t VALUES (1)");
  TDataCursor* cursor = nullptr;
  std::string plan;
  // The last three arguments ask for the callbacks; the functions themselves were registered
  // above.
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan, true, true, true);
  EXPECT_EQ(statement.RowsAffected, 1);
  delete &statement;
  session_->CloseDatabase(database_);
  session_->Disconnect();
  server.Join();
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"query 20", "query 60", "progress 30", "step 40",
                                                  "log line", "lost 1 key", "lost 1 key"}));
  // The abort of the second query progress; continue (turned over) before stop asking.
  EXPECT_EQ(answers, (std::vector<std::vector<uint8_t>>{{0}, {1}, {0, 1}, {1, 1}}));
}

// ---- lost connections ----

class RetryTest : public RemoteStatementTest, public ::testing::WithParamInterface<int> {};

TEST_P(RetryTest, APrepareIsSentOnceMoreAfterAReconnectButNotTwice) {
  // The number of connections that close without answering the prepare. With 1, the second
  // connection answers it; with 2, both fail and the third serves only the cleanup.
  const int drops = GetParam();
  int prepares = 0;
  // After two drops the statement's free reconnects once more.
  FakeRemoteServer server(engine_, drops + 1, [&](FakeConnection& connection, int number) {
    if (number == 0) {
      if (!serveStatement(connection, 43800)) return;
    } else {
      // A later connection opens with a reconnect and repeats neither the database open nor the
      // statement creation. readPrepare therefore still expects handle 77 in the repeated request.
      if (!connection.Expect(REQUEST_RECONNECT)) return;
      connection.AnswerConnect(41, 43800);
      if (number == 2) return serveRest(connection);
    }
    std::string text;
    if (!readPrepare(connection, text)) return;
    // Counted before a possible drop, so a request that gets no reply counts too.
    ++prepares;
    if (number < drops) return;  // the connection closes before the reply
    connection.Reply(0, [](TRemoteMessage& reply) {
      reply.WriteUInt8(skCommit);
      for (int flag = 0; flag < 3; ++flag) reply.WriteUInt8(0);
      reply.WriteUInt32(0);
      reply.WriteString("");
    });
    serveRest(connection);
  });
  TQueryStatement& statement = connect(server);
  const uint16_t code = ErrorCodeOf([&] { statement.Prepare("COMMIT"); });
  // One drop stays hidden from the caller; after the second the loss is reported instead of a
  // third attempt.
  EXPECT_EQ(code, drops == 1 ? 0 : remote_error::kCommLost);
  if (code == 0) {
    EXPECT_EQ(statement.StatementKind, skCommit);
  }
  delete &statement;  // freeing never fails, even on a broken connection
  session_->CloseDatabase(database_);
  session_->Disconnect();
  server.Join();
  // 2 in both cases: with one drop the second prepare succeeds, with two it is the last one sent.
  EXPECT_EQ(prepares, 2);
}

INSTANTIATE_TEST_SUITE_P(Drops, RetryTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Once" : "Twice"; });

}  // namespace
}  // namespace kura
