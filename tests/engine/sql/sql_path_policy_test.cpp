// A session with a folder path policy (as the database server gives its client sessions): SQL
// reaches tables, result tables and IMPORT and EXPORT files inside the allowed folders, the
// session's private folder and the in-memory database, and nothing else, whatever the spelling;
// a session without a policy reaches every path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/database/path_policy.h"
#include "platform/os_paths.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

class SqlPathPolicyTest : public kiwa_test::SqlTest {
 protected:
  SqlPathPolicyTest() {
    makeTable("t", {"a"});
    addRows("t", {{1}, {2}});
    // A table outside the allowed folder, one in a folder whose name only begins like it, and a
    // link inside the allowed folder that leads out.
    for (const char* folder : {"outside", "dbx"}) {
      fs::create_directories(folder_.DriveC() / folder);
      TDataDirectory& other = session_->OpenDatabase(folder, std::string("c:\\") + folder);
      TDataCursor& cursor = other.CreateCursor();
      TTableDefinition definition;
      definition.tableName = "o";
      definition.fields.push_back(NewFieldDescriptor(1, "a", edtInteger));
      cursor.SetExclusive(true);
      cursor.CreateTable(definition, false);
      other.FreeCursor(&cursor);
    }
    fs::create_directory_symlink(folder_.DriveC() / "outside", folder_.DriveC() / "db" / "link");
    // Links in the allowed folder to files outside that do not exist yet.
    fs::create_symlink(folder_.DriveC() / "outside" / "d.txt", folder_.DriveC() / "db" / "d.txt");
    fs::create_symlink(folder_.DriveC() / "outside" / "d.dat", folder_.DriveC() / "db" / "d.dat");
    std::ofstream(folder_.DriveC() / "outside" / "in.txt") << "5\r\n";
  }
  void installPolicy() {
    session_->SetPathPolicy(
        std::make_shared<TFolderPathPolicy>(std::vector<std::string>{"c:\\db"}));
  }
  // Runs text; "" when it succeeds, else the code and message of its error.
  std::string run(const std::string& text) {
    std::unique_ptr<TQueryStatement> statement(&newStatement());
    try {
      statement->Prepare(text);
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement->Execute(cursor, 0, nullptr, nullptr, false, plan);
    } catch (const EKuraEngineError& error) {
      return std::to_string(error.ErrorCode()) + " " + error.MessageText();
    }
    return {};
  }
  // The Windows form of the Linux path of a file or folder under drive c:, "\"-rooted.
  std::string rooted(const std::string& below) const {
    return FromSystemPath((folder_.DriveC() / below).string());
  }
};

TEST_F(SqlPathPolicyTest, OnlyTheAllowedFoldersThePrivateFolderAndMemoryAreReached) {
  installPolicy();
  const std::string denied =
      std::to_string(KURA_OSEACCES) + " Access denied to table or backup file";
  struct Case {
    std::string statement;
    bool allowed;
  };
  const Case cases[] = {
      // Tables read by a statement.
      {"SELECT * FROM t", true},
      {"SELECT * FROM \"c:\\db\\t\"", true},
      {"SELECT * FROM \"C:/DB/t\"", true},
      {"SELECT * FROM \"" + rooted("db") + "\\t\"", true},
      {"SELECT * FROM \"c:\\outside\\o\"", false},
      {"SELECT * FROM \"c:\\db\\..\\outside\\o\"", false},
      {"SELECT * FROM \"c:\\db\\nothing\\..\\..\\outside\\o\"", false},
      {"SELECT * FROM \"c:\\dbx\\o\"", false},
      {"SELECT * FROM \"c:\\db\\link\\o\"", false},
      {"SELECT * FROM \"" + rooted("outside") + "\\o\"", false},
      {"SELECT * FROM \"d:\\db\\t\"", false},
      {"SELECT * FROM \"outside\\o\"", false},
      {"SELECT * FROM t, \"c:\\outside\\o\" x", false},
      // Result tables: named ones, the in-memory database, the private folder (canned results).
      {"SELECT * INTO \"c:\\db\\r\" FROM t", true},
      {"SELECT * INTO \"MEMORY\\r\" FROM t", true},
      {"SELECT * INTO \"c:\\private\\r2\" FROM t", true},
      {"SELECT * INTO \"c:\\outside\\r\" FROM t", false},
      {"SELECT * INTO \"c:\\db\\link\\r\" FROM t", false},
      {"SELECT * INTO \"c:\\db\\d\" FROM t", false},
      // Table statements.
      {"CREATE TABLE \"c:\\outside\\n\" (a INTEGER)", false},
      {"DROP TABLE \"c:\\outside\\o\"", false},
      {"EMPTY TABLE \"c:\\dbx\\o\"", false},
      {"CREATE TABLE \"c:\\db\\n\" (a INTEGER)", true},
      // Files of EXPORT and IMPORT.
      {"EXPORT TABLE t TO \"c:\\db\\out.txt\"", true},
      {"EXPORT TABLE t TO \"c:\\outside\\out.txt\"", false},
      {"EXPORT TABLE t TO \"c:\\db\\..\\out.txt\"", false},
      {"EXPORT TABLE t TO \"c:\\db\\link\\out.txt\"", false},
      {"EXPORT TABLE t TO \"c:\\db\\d.txt\"", false},
      {"EXPORT TABLE t TO \"c:\\db\"", false},
      {"EXPORT TABLE t TO \"out.txt\"", false},
      {"IMPORT TABLE t FROM \"c:\\outside\\in.txt\"", false},
      {"IMPORT TABLE t FROM \"" + rooted("outside") + "\\in.txt\"", false},
      {"IMPORT TABLE t FROM \"c:\\db\\out.txt\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string error = run(c.statement);
    if (c.allowed) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.substr(0, denied.size()), denied);
    }
  }
  // Nothing outside was made, emptied or dropped.
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "outside" / "n.dat"));
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "outside" / "r.dat"));
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "outside" / "out.txt"));
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "out.txt"));
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "outside" / "d.txt"));
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "outside" / "d.dat"));
  EXPECT_TRUE(fs::exists(folder_.DriveC() / "outside" / "o.dat"));
  EXPECT_TRUE(fs::exists(folder_.DriveC() / "db" / "out.txt"));
}

// A folder that was checked once and is then replaced by a link leading out is refused: the
// answer kept for a folder holds only while its name reaches the same folder.
TEST_F(SqlPathPolicyTest, AFolderReplacedByALinkOutIsRefused) {
  fs::create_directories(folder_.DriveC() / "db" / "sub");
  EXPECT_EQ(run("SELECT * INTO \"c:\\db\\sub\\o\" FROM t"), "");
  installPolicy();
  EXPECT_EQ(run("SELECT * FROM \"c:\\db\\sub\\o\""), "");
  fs::remove_all(folder_.DriveC() / "db" / "sub");
  fs::create_directory_symlink(folder_.DriveC() / "outside", folder_.DriveC() / "db" / "sub");
  const std::string denied =
      std::to_string(KURA_OSEACCES) + " Access denied to table or backup file";
  EXPECT_EQ(run("SELECT * FROM \"c:\\db\\sub\\o\"").substr(0, denied.size()), denied);
}

TEST_F(SqlPathPolicyTest, TheRefusalNamesThePathAndASessionWithoutPolicyReachesEveryPath) {
  EXPECT_EQ(run("SELECT * INTO \"c:\\outside\\r\" FROM \"c:\\db\\link\\o\""), "");
  EXPECT_TRUE(fs::exists(folder_.DriveC() / "outside" / "r.dat"));
  installPolicy();
  EXPECT_EQ(run("SELECT * FROM \"c:\\outside\\r\""),
            std::to_string(KURA_OSEACCES) + " Access denied to table or backup file 'c:\\outside'");
  // Without a private folder set, canned results have nowhere to go but the current folder,
  // which lies outside. The current folder is one of the test's own while it runs, so that the
  // canned results leave nothing in the folder the tests were started from.
  struct TCurrentFolder {
    fs::path saved = fs::current_path();
    ~TCurrentFolder() { fs::current_path(saved); }
  } current;
  fs::current_path(folder_.DriveC() / "outside");
  session_->SetPrivateDir("");
  EXPECT_NE(run("SELECT * FROM t"), "");
  session_->SetPathPolicy(nullptr);
  EXPECT_EQ(run("SELECT * FROM \"c:\\outside\\r\""), "");
}

}  // namespace
}  // namespace kura
