// kurasrv gives every client session the path policy of its database folders: the SQL of a
// session reaches those folders and nothing else, and neither do the files its statements and
// requests open, create, delete or rename, through links in the folders that lead out of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/path_policy.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_identity.h"
#include "server/request_handler.h"
#include "server/server_config.h"
#include "server/session_registry.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kura::server {
namespace {

TEST(SessionPathPolicyTest, AConnectedSessionReachesOnlyTheDatabaseFolders) {
  kiwa_test::TempFolder folder;
  std::filesystem::create_directories(folder.DriveC() / "data");
  TDataEngine engine;
  TServerConfig config;
  config.databases["demo"] = "c:\\data";
  TSessionRegistry registry(engine);
  TRequestHandler handler(engine, config, registry);

  TRemoteMessage request;
  request.Begin();
  request.WriteInt64(kRemoteClientVersion);
  request.WriteUInt8(0);
  request.WriteString("client");
  request.WriteUInt32(1);
  request.Pack(engine, handler.Signature(), REQUEST_CONNECTPARAMS, 0, 0, nullptr);
  ASSERT_EQ(request.Unpack(engine, nullptr, kDefaultMessageCap), TUnpackResult::kOk);
  TConnection connection;
  connection.id = 1;
  TRemoteMessage reply;
  ASSERT_EQ(handler.Handle(connection, request, reply), TAfterRequest::kReply);
  ASSERT_NE(connection.session, nullptr);

  const TDataSession& session = connection.session->engineSession;
  ASSERT_NE(session.PathPolicy(), nullptr);
  session.CheckPath("c:\\data", TPathKind::kFolder);
  session.CheckPath("C:\\DATA\\new.txt", TPathKind::kFile);
  // The session has a private folder of its own and reaches it; the system's temporary folder
  // that holds it is shared by all clients and stays out of reach, as does another session's.
  ASSERT_NE(session.PrivateDirSetting(), "");
  session.CheckPath(session.PrivateDirSetting() + "result.dat", TPathKind::kFile);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { session.CheckPath(GetTempDir(), TPathKind::kFolder); }),
            KURA_OSEACCES);
  TServerSession other(engine);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] {
              session.CheckPath(other.engineSession.PrivateDirSetting(), TPathKind::kFolder);
            }),
            KURA_OSEACCES);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { session.CheckPath("c:\\other", TPathKind::kFolder); }),
            KURA_OSEACCES);
  EXPECT_EQ(
      kiwa_test::ErrorCodeOf([&] { session.CheckPath("c:\\data\\..\\x", TPathKind::kFolder); }),
      KURA_OSEACCES);
}

namespace fs = std::filesystem;

// Runs text on database; the rows of a SELECT.
std::vector<std::string> runSql(TDataDirectory& database, const std::string& text) {
  TQueryStatement statement(database);
  statement.Prepare(text);
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  return ResultRows(cursor);
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The real server with the database "demo" in FOLDER/data, a table of the same make outside it,
// and links in the database folder: the files of table "l" lead to the table outside, "e.txt"
// and "r.dat" lead to files outside not yet made, and "sub" to a folder inside.
class LinkedFilesTest : public ::testing::Test {
 protected:
  LinkedFilesTest() : server_(folder_.Path(), false) {
    fs::create_directories(data_ / "inner");
    fs::create_directories(outside_);
    engine_.Startup("kura.lck");
    TDataSession& local = engine_.CreateSession();
    for (const fs::path& folder : {data_, outside_, data_ / "inner"}) {
      TDataDirectory& database =
          local.OpenDatabase(folder.filename().string(), ForwardToBackSlashes(folder.string()));
      runSql(database, "CREATE TABLE t (a INTEGER, PRIMARY KEY (a))");
      runSql(database, "INSERT INTO t VALUES (1)");
      local.CloseDatabase(&database);
    }
    for (const char* extension : {".dat", ".idx"}) {
      fs::create_symlink(outside_ / (std::string("t") + extension),
                         data_ / (std::string("l") + extension));
    }
    fs::create_symlink(outside_ / "e.txt", data_ / "e.txt");
    fs::create_symlink(outside_ / "r.dat", data_ / "r.dat");
    fs::create_directory_symlink("inner", data_ / "sub");
    fs::create_symlink("inner/made.txt", data_ / "in.txt");
    outsideBefore_ = outsideFiles();
    session_.RemoteTimeout = 10;
    kiwa_test::LoginAsDemo(session_, server_.Port());
  }

  // Every file outside the database folder with the size and a hash of its contents.
  std::map<std::string, std::string> outsideFiles() const {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(outside_)) {
      const std::string contents = contentsOf(entry.path());
      files[entry.path().filename().string()] = std::to_string(contents.size()) + " " +
                                                std::to_string(std::hash<std::string>{}(contents));
    }
    return files;
  }

  // A name in the database folder as a statement names it.
  std::string inData(const std::string& name) const {
    return ForwardToBackSlashes((data_ / name).string());
  }

  kiwa_test::TempFolder folder_;
  kiwa_test::ServerProcess server_;
  const fs::path data_ = folder_.Path() / "data";
  const fs::path outside_ = folder_.Path() / "outside";
  std::map<std::string, std::string> outsideBefore_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
};

TEST_F(LinkedFilesTest, LinksThatLeadOutOfTheDatabaseFolderAreRefusedAndNothingOutsideChanges) {
  TDataDirectory& demo = session_.OpenDatabase("demo", "");
  const std::string statements[] = {
      "SELECT * FROM l",        "INSERT INTO l VALUES (2)",
      "DELETE FROM l",          "EMPTY TABLE l",
      "DROP TABLE l",           "EXPORT TABLE t TO \"" + inData("e.txt") + "\"",
      "SELECT * INTO r FROM t",
  };
  for (const std::string& text : statements) {
    SCOPED_TRACE(text);
    EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { runSql(demo, text); }), KURA_OSEACCES);
  }
  // Cursors that open the table and export a table as client requests.
  TDataCursor& cursor = demo.CreateCursor();
  cursor.SetTableName("l");
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.OpenTable(); }), KURA_OSEACCES);
  cursor.SetTableName("t");
  cursor.OpenTable();
  TTextTransfer transfer;
  transfer.fileName = "e.txt";
  transfer.fields = cursor.CursorFields();
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.ExportTable(transfer); }), KURA_OSEACCES);
  demo.FreeCursor(&cursor);
  EXPECT_EQ(outsideFiles(), outsideBefore_);
  EXPECT_TRUE(fs::is_symlink(data_ / "l.dat"));
  // The database's own tables are reached as before.
  EXPECT_EQ(runSql(demo, "SELECT * FROM t"), std::vector<std::string>{"1"});
}

TEST_F(LinkedFilesTest, LinksThatStayInsideTheDatabaseFolderAreFollowed) {
  TDataDirectory& demo = session_.OpenDatabase("demo", "");
  EXPECT_EQ(runSql(demo, "SELECT * FROM \"" + inData("sub") + "\\t\""),
            std::vector<std::string>{"1"});
  runSql(demo, "INSERT INTO \"" + inData("sub") + "\\t\" VALUES (2)");
  runSql(demo, "EXPORT TABLE t TO \"" + inData("in.txt") + "\"");
  EXPECT_EQ(contentsOf(data_ / "inner" / "made.txt"), "1\r\n");
  runSql(demo, "SELECT * INTO \"" + inData("sub") + "\\copy\" FROM t");
  EXPECT_TRUE(fs::exists(data_ / "inner" / "copy.dat"));
  EXPECT_EQ(outsideFiles(), outsideBefore_);
}

}  // namespace
}  // namespace kura::server
