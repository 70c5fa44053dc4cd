// End-to-end tests of SQL statements on the real kurasrv program: two clients running statements
// on one database at once, each with a memory table "MEMORY\TEMP" of its own; the checks of the
// statement and cursor handles a client sends, and of its parameter sizes; the private folder a
// session's statements use, gone with the session.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_requests.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

// Runs text on database and answers the rows of a SELECT (none for other statements).
std::vector<std::string> runSql(TDataDirectory& database, const std::string& text) {
  TQueryStatement statement(database);
  statement.Prepare(text);
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  return ResultRows(cursor);
}

class RemoteStatementsTest : public ::testing::Test {
 protected:
  RemoteStatementsTest() : server_(folder_.Path(), false) {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    TDataSession& local = engine_.CreateSession();
    TDataDirectory& data =
        local.OpenDatabase("data", ForwardToBackSlashes((folder_.Path() / "data").string()));
    runSql(data, "CREATE TABLE n (x INTEGER)");
    for (int i = 1; i <= 20; ++i) runSql(data, "INSERT INTO n VALUES (" + std::to_string(i) + ")");
    local.CloseDatabase(&data);
  }

  // A session of engine logged in to the server, with the database "demo" open.
  TDataDirectory& connect(TDataEngine& engine) {
    TDataSession& session = engine.CreateSession();
    session.RemoteTimeout = 10;
    kiwa_test::LoginAsDemo(session, server_.Port());
    return session.OpenDatabase("demo", "");
  }

  // Sends request code with the items write writes and checks the reply: the error it raises,
  // or none.
  static void rawRequest(TDataSession& session, uint16_t code,
                         const std::function<void(TRemoteMessage&)>& write) {
    TRemoteLock lock(session);
    session.SetRequestCode(code);
    session.BeginRequest();
    write(session.Request());
    session.PackRequest();
    session.Execute();
    session.CheckReply();
  }

  // A statement of database that ran text (asking for a live result or not), with its result in
  // cursor; the caller deletes it.
  static TQueryStatement* runKept(TDataDirectory& database, const std::string& text, bool live,
                                  TDataCursor*& cursor) {
    auto* statement = new TQueryStatement(database);
    statement->RequestLive = live;
    statement->Prepare(text);
    std::string plan;
    statement->Execute(cursor, 0, nullptr, nullptr, false, plan);
    return statement;
  }

  static std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EKuraEngineError& error) {
      return std::to_string(error.ErrorCode()) + " " + error.MessageText();
    }
    return "";
  }

  kiwa_test::TempFolder folder_;
  kiwa_test::ServerProcess server_;
  TDataEngine engine_;
};

TEST_F(RemoteStatementsTest, TwoClientsRunStatementsAtOnceEachWithItsOwnMemoryTables) {
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::atomic<int> ready{0};
  auto client = [&](int number) {
    TDataEngine engine;
    engine.Startup("kura.lck");
    try {
      TDataDirectory& database = connect(engine);
      const int base = 1000 * (number + 1);
      const std::string own =
          "x >= " + std::to_string(base) + " AND x < " + std::to_string(base + 1000);
      ++ready;
      while (ready < 2) std::this_thread::yield();
      for (int i = 0; i < 15; ++i) {
        runSql(database, "INSERT INTO n VALUES (" + std::to_string(base + i) + ")");
        const auto count = runSql(database, "SELECT COUNT(*) FROM n WHERE " + own);
        // Both clients fill "MEMORY\TEMP" at the same time: each reads only its own rows.
        runSql(database, "SELECT x INTO \"MEMORY\\TEMP\" FROM n WHERE " + own + " OR x = 1");
        const auto temp = runSql(database, "SELECT x FROM \"MEMORY\\TEMP\" ORDER BY x");
        std::vector<std::string> expected{"1"};
        for (int k = 0; k <= i; ++k) expected.push_back(std::to_string(base + k));
        if (count != std::vector<std::string>{std::to_string(i + 1)} || temp != expected) {
          std::lock_guard<std::mutex> lock(failuresMutex);
          failures.push_back("client " + std::to_string(number) + " round " + std::to_string(i));
        }
      }
      database.Session().Logout();
    } catch (const EKuraEngineError& error) {
      std::lock_guard<std::mutex> lock(failuresMutex);
      failures.push_back("client " + std::to_string(number) + ": " + error.MessageText());
    }
  };
  std::thread first(client, 0);
  std::thread second(client, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  TDataDirectory& database = connect(engine_);
  EXPECT_EQ(runSql(database, "SELECT COUNT(*) FROM n"), std::vector<std::string>{"50"});
  // A third session has an in-memory database of its own: the others' tables are not in it.
  EXPECT_NE(errorOf([&] { runSql(database, "SELECT x FROM \"MEMORY\\TEMP\""); }), "");
}

TEST_F(RemoteStatementsTest, HandlesAClientSendsAreChecked) {
  TDataDirectory& database = connect(engine_);
  TDataSession& session = database.Session();
  EXPECT_EQ(errorOf([&] {
              rawRequest(session, REQUEST_PREPARESTMT, [](TRemoteMessage& request) {
                request.WriteUInt32(999);
                request.WriteUInt32(6);
                request.WriteString("COMMIT");
                request.WriteUInt8(0);
                request.WriteUInt32(0);
              });
            }),
            "11950 SQL execution error - Unknown statement handle 999");
  // A refused SQL text names its fault once behind the error's own words.
  TQueryStatement refused(database);
  refused.Prepare("SELECT x FROM n");
  for (const auto& [length, expected] : std::vector<std::pair<uint32_t, std::string>>{
           {kMaxStatementTextLength + 1, "The SQL text is too long"},
           {99, "The SQL text is not as long as announced"}}) {
    EXPECT_EQ(errorOf([&, length = length] {
                rawRequest(session, REQUEST_PREPARESTMT, [&](TRemoteMessage& request) {
                  request.WriteUInt32(static_cast<uint32_t>(refused.RemoteHandle));
                  request.WriteUInt32(length);
                  request.WriteString("COMMIT");
                  request.WriteUInt8(0);
                  request.WriteUInt32(0);
                });
              }),
              "11950 SQL execution error - " + expected);
  }
  // A statement only goes on a database the client opened.
  EXPECT_EQ(errorOf([&] {
              rawRequest(session, REQUEST_CREATESTMT,
                         [](TRemoteMessage& request) { request.WriteUInt32(2); });
            }).substr(0, 5),
            "11010");
  // A freed statement's result cursors are gone with it: the client's later close of one meets an
  // unknown handle, live or canned.
  for (bool live : {false, true}) {
    TDataCursor* cursor = nullptr;
    TQueryStatement* statement = runKept(database, "SELECT x FROM n WHERE x < 3", live, cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ResultRows(cursor), (std::vector<std::string>{"1", "2"}));
    const uint32_t handle = cursor->ServerHandle();
    // While the statement lives, the client's close leaves its result alone.
    rawRequest(session, REQUEST_CLOSECURSOR,
               [&](TRemoteMessage& request) { request.WriteUInt32(handle); });
    EXPECT_EQ(ResultRows(cursor), (std::vector<std::string>{"1", "2"}));
    delete statement;
    EXPECT_EQ(errorOf([&] {
                rawRequest(session, REQUEST_CLOSECURSOR,
                           [&](TRemoteMessage& request) { request.WriteUInt32(handle); });
              }).substr(0, 5),
              "11010");
  }
  EXPECT_EQ(runSql(database, "SELECT COUNT(*) FROM n"), std::vector<std::string>{"20"});
}

// A freed statement lets go of what it held before the client's next request runs: a live result
// on a memory table no longer stands in the way of dropping the table, and a statement freed just
// before its database closes, or its session ends, is freed once.
TEST_F(RemoteStatementsTest, AFreedStatementIsGoneBeforeTheNextRequest) {
  TDataDirectory* database = &connect(engine_);
  TDataSession& session = database->Session();
  const std::string fill = "SELECT x INTO \"MEMORY\\HELD\" FROM n WHERE x < 4";
  runSql(*database, fill);
  for (int round = 0; round < 3; ++round) {
    TDataCursor* cursor = nullptr;
    TQueryStatement* statement = runKept(*database, "SELECT x FROM \"MEMORY\\HELD\"", true, cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ResultRows(cursor), (std::vector<std::string>{"1", "2", "3"}));
    delete statement;
    if (round == 0) {
      EXPECT_EQ(errorOf([&] { runSql(*database, "DROP TABLE \"MEMORY\\HELD\""); }), "");
      runSql(*database, fill);
    } else if (round == 1) {
      session.CloseDatabase(database);
      database = &session.OpenDatabase("demo", "");
      runSql(*database, fill);
    }
  }
  session.Logout();
  // The server lives on.
  EXPECT_EQ(runSql(connect(engine_), "SELECT COUNT(*) FROM n"), std::vector<std::string>{"20"});
}

// The server opens a statement's canned result while the prepare's reply travels. Until the
// client's open request takes it up, the result answers as the closed one it was: a request before
// the open finds it closed, and the open that follows still shows its rows.
TEST_F(RemoteStatementsTest, AResultOpenedAheadIsClosedUntilTheClientOpensIt) {
  TDataDirectory& database = connect(engine_);
  TDataSession& session = database.Session();
  rawRequest(session, REQUEST_CREATESTMT,
             [&](TRemoteMessage& request) { request.WriteUInt32(database.ServerHandle()); });
  const uint32_t statement = session.GetReplyBuffer().ReadUInt32();
  const std::string text = "SELECT x FROM n WHERE x < 4";
  rawRequest(session, REQUEST_PREPARESTMT, [&](TRemoteMessage& request) {
    request.WriteUInt32(statement);
    request.WriteUInt32(static_cast<uint32_t>(text.size()));
    request.WriteString(text);
    request.WriteUInt8(0);
    request.WriteUInt32(0);
  });
  TRemoteMessage& reply = session.GetReplyBuffer();
  for (int i = 0; i < 4; ++i) reply.ReadUInt8();  // kind, live, source cursor, star
  reply.ReadUInt32();                             // parameters
  const uint32_t result = reply.ReadUInt32();
  const std::string name = reply.ReadString();
  const bool exclusive = reply.ReadBool();
  const std::string closed = errorOf([&] {
    rawRequest(session, REQUEST_SETTOBEGIN,
               [&](TRemoteMessage& request) { request.WriteUInt32(result); });
  });
  EXPECT_EQ(closed.substr(0, 5), "11010");
  rawRequest(session, REQUEST_OPENCURSOR, [&](TRemoteMessage& request) {
    request.WriteUInt32(result);
    request.WriteString(name);
    request.WriteUInt8(exclusive ? 1 : 0);
    request.WriteUInt8(0);
  });
  EXPECT_EQ(errorOf([&] {
              rawRequest(session, REQUEST_SETTOBEGIN,
                         [&](TRemoteMessage& request) { request.WriteUInt32(result); });
            }),
            "");
  rawRequest(session, REQUEST_FREESTMT,
             [&](TRemoteMessage& request) { request.WriteUInt32(statement); });
  EXPECT_EQ(runSql(database, "SELECT COUNT(*) FROM n WHERE x < 4"), std::vector<std::string>{"3"});
}

// A cursor made but not opened has no table: a request that reads from it, moves it or filters
// it, however well formed, is refused as one naming no cursor (11010), and the session goes on.
TEST_F(RemoteStatementsTest, RequestsOnACursorNotOpenAreRefused) {
  TDataDirectory& database = connect(engine_);
  TDataSession& session = database.Session();
  rawRequest(session, REQUEST_CREATECURSOR,
             [&](TRemoteMessage& request) { request.WriteUInt32(database.ServerHandle()); });
  const uint32_t cursor = session.GetReplyBuffer().ReadUInt32();
  // The cursor and its positioned items (key, BOF, EOF), as a client cursor sends them; with an
  // empty record for the record requests.
  auto positioned = [&](TRemoteMessage& request) {
    request.WriteUInt32(cursor);
    std::vector<uint8_t> key(kMaxIndexKeySize, 0);
    request.WriteItem(key.data(), kMaxIndexKeySize);
    request.WriteUInt8(0);
    request.WriteUInt8(0);
  };
  auto withRecord = [&](TRemoteMessage& request) {
    positioned(request);
    request.WriteItem(nullptr, 0);
  };
  const struct {
    uint16_t code;
    std::function<void(TRemoteMessage&)> write;
  } requests[] = {
      {REQUEST_GETCURRECORD,
       [&](TRemoteMessage& request) {
         withRecord(request);
         request.WriteUInt8(0);  // not for edit
       }},
      {REQUEST_DELETERECORD, withRecord},
      {REQUEST_SETTOBEGIN, [&](TRemoteMessage& request) { request.WriteUInt32(cursor); }},
      {REQUEST_OPENBLOB,
       [&](TRemoteMessage& request) {
         request.WriteUInt32(cursor);
         request.WriteUInt16(1);
         request.WriteItem(nullptr, 0);
         for (int i = 0; i < 3; ++i) request.WriteUInt8(0);  // mode, table fields, temporary
       }},
      {REQUEST_ADDCALLBACKFILTER,
       [&](TRemoteMessage& request) {
         request.WriteUInt32(cursor);
         request.WriteUInt8(0);  // apply after others
         request.WriteUInt8(0);  // estimate costs
       }},
      {REQUEST_REFRESH, positioned},
      {REQUEST_UNLOCKRECORD,
       [&](TRemoteMessage& request) {
         positioned(request);
         request.WriteUInt32(1);  // the record
       }},
      {REQUEST_LOADFROMSTREAM,
       [&](TRemoteMessage& request) {
         positioned(request);
         request.WriteUInt32(0);  // an empty stream
         request.WriteItem(nullptr, 0);
         request.WriteUInt8(0);  // mode
       }},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(errorOf([&] { rawRequest(session, r.code, r.write); }).substr(0, 5), "11010");
    EXPECT_EQ(runSql(database, "SELECT COUNT(*) FROM n"), std::vector<std::string>{"20"});
  }
}

TEST_F(RemoteStatementsTest, ALiveResultWithComputedColumnsShowsThemOnTheClient) {
  TDataDirectory& database = connect(engine_);
  TQueryStatement statement(database);
  statement.RequestLive = true;
  statement.Prepare("SELECT x * 2 AS d, x FROM n WHERE x < 4");
  EXPECT_TRUE(statement.LiveResult);
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(ResultRows(cursor), (std::vector<std::string>{"2|1", "4|2", "6|3"}));
  // Executed again, the same cursor shows the rows anew.
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  EXPECT_EQ(ResultRows(cursor), (std::vector<std::string>{"2|1", "4|2", "6|3"}));
}

// A canned result stands at its beginning once executed, and only its statement holds it: the
// SetToBegin that follows asks the server nothing, yet the rows come from the first. Later
// SetToBegins ask (rows already read, a live result). A statement executed again is read from its
// first row, nothing of what was read ahead for the earlier execution.
TEST_F(RemoteStatementsTest, AResultIsReadFromItsFirstRowAfterEachExecution) {
  TDataDirectory& database = connect(engine_);
  TDataSession& session = database.Session();
  int setToBegins = 0;
  session.RemoteTrace = true;
  session.SetRemoteTraceHook([&](const TTraceRecord& record) {
    if (record.kind == TTraceKind::kRequest && record.requestCode == REQUEST_SETTOBEGIN)
      ++setToBegins;
  });
  // The first count rows read forward (after SetToBegin when asked).
  auto read = [](TDataCursor& cursor, int count, bool fromBegin) {
    if (fromBegin) cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    std::vector<std::string> rows;
    while (static_cast<int>(rows.size()) < count && cursor.GetNextRecord(record.data()) == 0) {
      rows.push_back(
          ResultValueText(cursor, *cursor.FieldValues().GetTableFieldDefinition(1), record.data()));
    }
    return rows;
  };
  const std::vector<std::string> firstThree{"1", "2", "3"};
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    setToBegins = 0;
    TQueryStatement statement(database);
    statement.RequestLive = live;
    statement.Prepare("SELECT x FROM n WHERE x < 10");
    ASSERT_EQ(statement.LiveResult, live);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(cursor, nullptr);
    cursor->SetRemoteReadSize(100);
    EXPECT_EQ(read(*cursor, 3, true), firstThree);
    EXPECT_EQ(setToBegins, live ? 1 : 0);
    EXPECT_EQ(read(*cursor, 3, true), firstThree);
    EXPECT_EQ(setToBegins, live ? 2 : 1);
    // Three rows read of the nine the server sent at once; executed again, the result starts
    // anew, with or without a SetToBegin.
    read(*cursor, 3, false);
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(read(*cursor, 3, false), firstThree);
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(read(*cursor, 9, true).size(), 9u);
  }
}

// The first records of a statement's own result are read while the execution's reply travels,
// as many as the session's last read asked for: they answer the client's first read when it asks
// for as many from the beginning, and anything else it asks first finds the result as the
// execution left it.
TEST_F(RemoteStatementsTest, RecordsReadAheadAnswerOnlyTheReadTheyMatch) {
  TDataDirectory& database = connect(engine_);
  // The rows read in reads of size records: forward, or backward from the end with prior; first
  // to the end and back to the beginning with moveFirst.
  auto read = [](TDataCursor& cursor, uint32_t size, bool prior, bool moveFirst) {
    cursor.SetRemoteReadSize(size);
    if (moveFirst) {
      cursor.SetToEnd();
      cursor.SetToBegin();
    }
    if (prior) cursor.SetToEnd();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    std::vector<std::string> rows;
    while ((prior ? cursor.GetPriorRecord(record.data()) : cursor.GetNextRecord(record.data())) ==
           0) {
      rows.push_back(
          ResultValueText(cursor, *cursor.FieldValues().GetTableFieldDefinition(1), record.data()));
    }
    return rows;
  };
  struct TCase {
    const char* name;
    uint32_t size;
    bool prior;
    bool moveFirst;
  };
  const TCase cases[] = {{"the same read", 4, false, false},
                         {"a read of another size", 3, false, false},
                         {"a read back from the end", 4, true, false},
                         {"a move to the end and back first", 4, false, true}};
  const std::vector<std::string> rows{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TQueryStatement statement(database);
    statement.Prepare("SELECT x FROM n WHERE x < 10 ORDER BY x");
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(read(*cursor, 4, false, false), rows);
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(read(*cursor, c.size, c.prior, c.moveFirst),
              c.prior ? std::vector<std::string>(rows.rbegin(), rows.rend()) : rows);
  }
}

TEST_F(RemoteStatementsTest, ParameterSizesAreChecked) {
  TDataDirectory& database = connect(engine_);
  TQueryStatement statement(database);
  statement.Prepare("SELECT x FROM n WHERE x = ?");
  struct Case {
    TEngineDataType type;
    uint16_t size;
    size_t bytes;
    const char* expected;
  };
  for (const Case& c : {Case{edtInteger, 2, 3, "has a value of the wrong size"},
                        Case{edtInteger, 4, 3, "has a value of the wrong size"},
                        Case{edtString, 0, 1, "has a value of the wrong size"},
                        Case{static_cast<TEngineDataType>(99), 4, 5, "has an unknown data type"},
                        Case{edtInteger, 4, 5, ""}}) {
    TFieldDescriptor d = NewFieldDescriptor(1, "p", c.type);
    d.physicalSize = c.size;
    std::vector<uint8_t> value(c.bytes, 0);
    value[0] = 1;
    if (c.bytes == 5) value[1] = 7;
    const std::string error = errorOf([&] {
      rawRequest(database.Session(), REQUEST_EXECUTESTMT, [&](TRemoteMessage& request) {
        request.WriteUInt32(static_cast<uint32_t>(statement.RemoteHandle));
        request.WriteUInt16(1);
        std::array<uint8_t, kFieldDescriptorSize> bytes{};
        EncodeFieldDescriptor(d, TDescriptorForm::Wire, bytes.data());
        request.WriteItem(bytes.data(), kFieldDescriptorSize);
        request.WriteItem(value.data(), static_cast<uint32_t>(value.size()));
      });
    });
    if (*c.expected == 0) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, std::string("11950 SQL execution error - Parameter 1 ") + c.expected);
    }
  }
}

TEST_F(RemoteStatementsTest, ASessionsPrivateFolderGoesWithTheSession) {
  // A folder of an earlier server process that had the same process id and was stopped before
  // it could remove it is no folder of this server: only folders made since the start count.
  const std::string prefix = "kurasrv-" + std::to_string(server_.Pid()) + "-";
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) found.insert(std::move(name));
    }
    return found;
  };
  const std::set<std::string> before = names();
  auto folders = [&] {
    int count = 0;
    for (const std::string& name : names()) count += before.count(name) == 0 ? 1 : 0;
    return count;
  };
  TDataDirectory& database = connect(engine_);
  EXPECT_EQ(folders(), 1);
  EXPECT_EQ(runSql(database, "SELECT DISTINCT x FROM n WHERE x < 3 ORDER BY x"),
            (std::vector<std::string>{"1", "2"}));
  database.Session().Logout();
  for (int wait = 0; wait < 100 && folders() != 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(folders(), 0);
}

}  // namespace
}  // namespace kura
