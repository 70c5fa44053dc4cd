// No request runs twice: a remote session whose connection is cut after kurasrv ran a request and
// before the reply arrived reconnects, sends the request again and gets the reply the server
// kept; a request cut on its way runs once the connection is back. A proxy between client and
// server (cutting_proxy.h) does the cutting, on plain and on encrypted connections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/server/cutting_proxy.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

class RequestResendTest : public ::testing::TestWithParam<bool> {
 protected:
  RequestResendTest() : server_(folder_.Path(), false), proxy_(server_.Port()) {
    fs::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    kiwa_test::CreateBook(local());
    session_.SetRemoteEncryption(GetParam());
    session_.RemoteTimeout = 10;
    kiwa_test::LoginAsDemo(session_, proxy_.Port());
  }
  TDataDirectory& local() {
    return prober_.OpenDatabase("data", ForwardToBackSlashes((folder_.Path() / "data").string()));
  }
  // The records of the book table, as a local session reads them from the file.
  uint32_t storedRecords() {
    TDataCursor& cursor = kiwa_test::OpenBook(local());
    uint32_t count = cursor.Table()->DataFile()->Header().activeRecordCount;
    local().FreeCursor(&cursor);
    return count;
  }
  bool exists(const std::string& file) const { return fs::exists(folder_.Path() / "data" / file); }

  kiwa_test::TempFolder folder_;
  kiwa_test::ServerProcess server_;
  kiwa_test::CuttingProxy proxy_;
  TDataEngine engine_;
  TDataSession& prober_ = engine_.CreateSession();  // local
  TDataSession& session_ = engine_.CreateSession();
};

INSTANTIATE_TEST_SUITE_P(Encryption, RequestResendTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(RequestResendTest, AnAppendWhoseReplyIsLostStoresItsRecordOnce) {
  TDataDirectory& database = session_.OpenDatabase("demo", "");
  TDataCursor& cursor = kiwa_test::OpenBook(database);
  int32_t id = session_.SessionId();

  // Run twice, the append would meet its own record in the unique index and fail.
  std::vector<uint8_t> alpha = kiwa_test::NewBook(cursor, "Alpha");
  proxy_.CutReply();
  cursor.AppendRecord(alpha.data());
  EXPECT_EQ(proxy_.Cuts(), 1);
  EXPECT_EQ(session_.SessionId(), id);
  EXPECT_EQ(storedRecords(), 1u);
  EXPECT_EQ(cursor.GetRecordCount(), 1u);
  std::vector<uint8_t> read(cursor.RecordSize(), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, read, 1), "Alpha");

  // An append cut on its way to the server runs once the connection is back.
  std::vector<uint8_t> beta = kiwa_test::NewBook(cursor, "Beta");
  proxy_.CutRequest();
  cursor.AppendRecord(beta.data());
  EXPECT_EQ(proxy_.Cuts(), 2);
  EXPECT_EQ(storedRecords(), 2u);

  // The ends still agree on the replies: the next lost reply is made good again.
  std::vector<uint8_t> gamma = kiwa_test::NewBook(cursor, "Gamma");
  proxy_.CutReply();
  cursor.AppendRecord(gamma.data());
  EXPECT_EQ(proxy_.Cuts(), 3);
  EXPECT_EQ(storedRecords(), 3u);
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
}

TEST_P(RequestResendTest, AnInsertWhoseReplyIsLostAddsItsRowOnce) {
  TDataDirectory& database = session_.OpenDatabase("demo", "");
  TQueryStatement statement(database);
  // Run twice, the INSERT would meet its own row in the unique index and fail.
  statement.Prepare("INSERT INTO book (Name) VALUES ('Alpha')");
  TDataCursor* cursor = nullptr;
  std::string plan;
  proxy_.CutReply();
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  EXPECT_EQ(proxy_.Cuts(), 1);
  EXPECT_EQ(statement.RowsAffected, 1);
  EXPECT_EQ(storedRecords(), 1u);

  // Inside a transaction the row is there once as well, and the commit keeps it.
  TQueryStatement start(database);
  start.Prepare("START TRANSACTION");
  start.Execute(cursor, 0, nullptr, nullptr, false, plan);
  statement.Prepare("INSERT INTO book (Name) VALUES ('Beta')");
  proxy_.CutReply();
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  EXPECT_EQ(statement.RowsAffected, 1);
  TQueryStatement commit(database);
  commit.Prepare("COMMIT");
  commit.Execute(cursor, 0, nullptr, nullptr, false, plan);
  EXPECT_EQ(proxy_.Cuts(), 2);
  EXPECT_EQ(storedRecords(), 2u);
}

// The query-progress callback of a client whose connection is cut while a writing statement
// reports on its rows, well after its first intermediate commits.
struct TCutWhileWriting {
  kiwa_test::CuttingProxy& proxy;
  bool cut = false;
  static void Report(void* owner, int percent, bool&) {
    auto& self = *static_cast<TCutWhileWriting*>(owner);
    if (!self.cut && percent >= 40) {
      self.cut = true;
      self.proxy.CutReply();  // the next callback, and the connection with it
    }
  }
};

TEST_P(RequestResendTest, AStatementCutWhileItReportsItsRowsWritesThemOnce) {
  TDataDirectory& database = session_.OpenDatabase("demo", "");
  auto run = [&](const std::string& text, TCutWhileWriting* cutter) {
    TQueryStatement statement(database);
    if (cutter != nullptr) statement.SetOnQueryProgress(cutter, TCutWhileWriting::Report);
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan, cutter != nullptr);
    return cutter != nullptr ? std::vector<std::string>{std::to_string(statement.RowsAffected)}
                             : ResultRows(cursor);
  };
  run("CREATE TABLE src (x INTEGER)", nullptr);
  run("CREATE TABLE dst (x INTEGER)", nullptr);
  run("INSERT INTO src VALUES (1)", nullptr);
  for (int i = 0; i < 11; ++i) run("INSERT INTO src SELECT x FROM src", nullptr);  // 2,048 rows

  // Run again after the cut, the INSERT would add the rows after its last intermediate commit
  // to those committed before.
  TCutWhileWriting insertCut{proxy_};
  EXPECT_EQ(run("INSERT INTO dst SELECT x FROM src COMMIT INTERVAL 100", &insertCut),
            std::vector<std::string>{"2048"});
  EXPECT_TRUE(insertCut.cut);
  EXPECT_EQ(proxy_.Cuts(), 1);
  EXPECT_EQ(run("SELECT COUNT(*), SUM(x) FROM dst", nullptr),
            std::vector<std::string>{"2048|2048"});

  // Run again, the UPDATE would add 1 twice to the rows committed before the cut.
  TCutWhileWriting updateCut{proxy_};
  EXPECT_EQ(run("UPDATE dst SET x = x + 1 COMMIT INTERVAL 100", &updateCut),
            std::vector<std::string>{"2048"});
  EXPECT_TRUE(updateCut.cut);
  EXPECT_EQ(proxy_.Cuts(), 2);
  EXPECT_EQ(run("SELECT COUNT(*), SUM(x) FROM dst", nullptr),
            std::vector<std::string>{"2048|4096"});

  // Cut at its first report, after the first intermediate commits, while the client still
  // waits for the request's first message.
  TCutWhileWriting reported{proxy_, true};
  proxy_.CutReply();
  EXPECT_EQ(run("INSERT INTO dst SELECT x FROM src COMMIT INTERVAL 50", &reported),
            std::vector<std::string>{"2048"});
  EXPECT_EQ(proxy_.Cuts(), 3);
  EXPECT_EQ(run("SELECT COUNT(*), SUM(x) FROM dst", nullptr),
            std::vector<std::string>{"4096|6144"});
}

TEST_P(RequestResendTest, TableRequestsWhoseRepliesAreLostRunOnce) {
  // Each would fail when run again: the table exists already, or no longer.
  TDataDirectory& database = session_.OpenDatabase("demo", "");
  proxy_.CutReply();
  kiwa_test::CreateBook(database, "other");
  EXPECT_TRUE(exists("other.dat"));

  TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName("other");
  proxy_.CutReply();
  cursor.RenameTable("novel");
  EXPECT_TRUE(exists("novel.dat"));
  EXPECT_FALSE(exists("other.dat"));

  cursor.SetTableName("novel");
  cursor.SetExclusive(true);
  proxy_.CutReply();
  cursor.DeleteTable();
  EXPECT_FALSE(exists("novel.dat"));
  EXPECT_EQ(proxy_.Cuts(), 3);
}

TEST_P(RequestResendTest, ARequestWhoseCallbackMadeARequestOfItsOwnIsSentAgainItself) {
  TTableDefinition definition = kiwa_test::BookDefinition("safe");
  definition.encrypted = true;
  definition.password = "pw-7";
  prober_.AddPassword("pw-7");
  TDataCursor& maker = local().CreateCursor();
  maker.SetExclusive(true);
  maker.CreateTable(definition, false);
  local().FreeCursor(&maker);

  TDataDirectory& database = session_.OpenDatabase("demo", "");
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName("safe");
  int asked = 0;
  session_.SetPasswordHook([&] {
    ++asked;
    session_.AddPassword("pw-7");
    return true;
  });
  // The server asks for the password, the hook adds it (a request and its reply), the server
  // opens the table, and its final reply is lost: the open itself is sent again and answered
  // with the cursor's state.
  proxy_.CutReply(3);
  cursor.OpenTable();
  EXPECT_EQ(proxy_.Cuts(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  std::vector<uint8_t> alpha = kiwa_test::NewBook(cursor, "Alpha");
  cursor.AppendRecord(alpha.data());
  EXPECT_EQ(cursor.GetRecordCount(), 1u);
}

}  // namespace
}  // namespace kura
