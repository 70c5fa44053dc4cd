// The data module on the real engine: connecting by run mode, the read helpers, and the write
// helpers' one transaction with its rollback, each locally on a folder and remotely against the
// real server on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/app_errors.h"
#include "app/core/basic_settings.h"
#include "app/core/string_helpers.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_query.h"
#include "engine/components/kura_session.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

// Each test runs on a local session and on a remote one; the parameter decides which of the two
// the base fixture sets up.
class DataModuleTest : public ::testing::WithParamInterface<kura::TSessionType>,
                       public AppDataTest {
 protected:
  DataModuleTest() : AppDataTest(GetParam() == kura::stRemote) {}
  bool remote() const { return GetParam() == kura::stRemote; }
  // Connects and makes the table t (k, s).
  void connectWithTable() {
    // A failed ASSERT in a helper leaves only the helper, so the calling test would go on without
    // its table.
    ASSERT_TRUE(ad4_->Connect());
    ad4_->NonComitSQLExec("CREATE TABLE t (k INTEGER, s VARCHAR(30))");
  }
  // The rows of t as "k|s" in key order.
  std::vector<std::string> rows() { return AppDataTest::rows("SELECT k, s FROM t ORDER BY k"); }
  bool connected() { return ad4_->KuraDatabase1->Connected(); }
};

TEST_P(DataModuleTest, ConnectsByRunModeAndMakesThePrivateFolder) {
  connectWithTable();
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "root" / "c" / "temp"));
  EXPECT_EQ(ad4_->KuraSession1->SessionType(), GetParam());
  // Both runs find the table's file in the test's own data folder, the remote one too.
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "data" / "t.dat"));
  // Connecting again (a data set switched) works on the active session.
  EXPECT_TRUE(ad4_->Connect());
  EXPECT_TRUE(ad4_->SQLExec("INSERT INTO t VALUES (1, 'a')"));
  EXPECT_EQ(rows(), std::vector<std::string>{"1|a"});
}

// A refused login is reported as false, not as an exception, and does not spoil a later attempt
// with the right settings.
TEST_P(DataModuleTest, AFailedConnectionAnswersFalse) {
  if (!remote()) GTEST_SKIP() << "only the server edition logs in";
  kiwa::SettingsText =
      "[定義]\r\nremoteuser=demo\r\nremotepassword=wrong\r\nremotedatabase=demo\r\n";
  EXPECT_FALSE(ad4_->Connect());
  setenv("KIWA3_REMOTE_PORT", "12x", 1);
  EXPECT_FALSE(ad4_->Connect());
  kiwa::SettingsText =
      "[定義]\r\nremoteuser=demo\r\nremotepassword=secret\r\nremotedatabase=demo\r\n";
  // The port sits in the environment of the whole process, so the real one must replace the bad
  // text before connecting can succeed.
  setenv("KIWA3_REMOTE_PORT", std::to_string(server_->Port()).c_str(), 1);
  EXPECT_TRUE(ad4_->Connect());
}

TEST_P(DataModuleTest, AScriptWhoseSecondLineFailsIsRolledBackAsAWhole) {
  connectWithTable();
  ASSERT_TRUE(ad4_->SQLExec("INSERT INTO t VALUES (1, 'kept')"));
  // Runs the failing statement alone, outside the write helpers, to learn the engine's own
  // wording. The expected text is then the rollback prefix plus that message, with no engine text
  // written into the test.
  std::string engineMessage =
      MessageOf([&] { ad4_->NonComitSQLExec("INSERT INTO nosuch VALUES (2)"); });
  ASSERT_FALSE(engineMessage.empty());
  // The first line is valid and would add row 2 by itself; that row must be gone when the second
  // line fails.
  std::string script = "INSERT INTO t VALUES (2, 'first')\r\nINSERT INTO nosuch VALUES (2)";
  EXPECT_EQ(MessageOf([&] { ad4_->SQLExec(script); }), kiwa::kRolledBackPrefix + engineMessage);
  EXPECT_TRUE(connected());  // a failed write keeps its connection
  // A transaction left open here would take in the next write as well.
  EXPECT_FALSE(ad4_->KuraDatabase1->InTransaction());
  EXPECT_EQ(rows(), std::vector<std::string>{"1|kept"});
  // The same for the "|" script and the parameter statement, whose values may be missing.
  EXPECT_EQ(MessageOf([&] {
              ad4_->SqlallSave("INSERT INTO t VALUES (3, 'x')|INSERT INTO nosuch VALUES (2)");
            }),
            kiwa::kRolledBackPrefix + engineMessage);
  // Two names come with one value. Only the start of the message is compared, which is enough to
  // show that the rollback path was taken.
  EXPECT_EQ(MessageOf([&] {
              ad4_->ParamdataSave("INSERT INTO t VALUES (4, :a)", "a,b", {"only one"});
            }).rfind(kiwa::kRolledBackPrefix, 0),
            0u);
  EXPECT_EQ(rows(), std::vector<std::string>{"1|kept"});
  // The next write starts afresh.
  EXPECT_TRUE(ad4_->SQLExec("INSERT INTO t VALUES (5, 'after')"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|kept", "5|after"}));
}

// Each of the three write helpers is followed by a check that the connection is closed, and the
// rows are read at the end to show that the data was committed.
TEST_P(DataModuleTest, EverySuccessfulWriteLeavesTheDatabaseClosed) {
  connectWithTable();
  // The name holds both a quote and a bar. SQLExec splits its script at line breaks, so the bar
  // must pass through as plain text.
  const std::string name = "O'Neil|'s PC";
  // The line break at the end of the script adds no empty statement that could fail.
  EXPECT_TRUE(ad4_->SQLExec("INSERT INTO t VALUES (1, " + kiwa::QuotedText(name) +
                            ")\r\nINSERT INTO t VALUES (2, 'b')\r\n"));
  EXPECT_FALSE(connected());
  // "|" separates statements; one statement may span lines; a blank script commits nothing.
  EXPECT_TRUE(
      ad4_->SqlallSave("INSERT INTO t\r\nVALUES (3, 'c')|UPDATE t SET s = 'B' WHERE k = 2"));
  EXPECT_FALSE(connected());
  EXPECT_TRUE(ad4_->SqlallSave("  "));
  EXPECT_FALSE(connected());
  // The value travels as a parameter, so its quote needs no doubling and its bar does not split
  // the statement.
  EXPECT_TRUE(ad4_->ParamdataSave("INSERT INTO t VALUES (4, :a)", "a", {"x'|y"}));
  EXPECT_FALSE(connected());
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|" + name, "2|B", "3|c", "4|x'|y"}));
  // A quoted text finds its row again.
  std::string found = "none";
  // The variable would still hold none if no row matched, so 1 proves that the quoted text was
  // found.
  ad4_->SQLStrSyutoku2("SELECT k FROM t WHERE s = " + kiwa::QuotedText(name), "k", found);
  EXPECT_EQ(found, "1");
}

// Starts with an empty table, where the text helper leaves the caller's variable alone and the
// number helpers answer 0. A caller must therefore set its default before asking for a text.
TEST_P(DataModuleTest, ReadHelpers) {
  connectWithTable();
  std::string value = "kept";
  ad4_->SQLStrSyutoku2("SELECT s FROM t", "s", value);
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(ad4_->SQLNumSyutoku2("SELECT k FROM t", "k"), 0);
  EXPECT_EQ(ad4_->SQLidSyutoku("t", "k"), 0);
  EXPECT_FALSE(ad4_->SQLDataChk("SELECT * FROM t"));
  ASSERT_TRUE(
      ad4_->SQLExec("INSERT INTO t VALUES (3, 'c')\r\nINSERT INTO t VALUES (7, NULL)\r\n"
                    "INSERT INTO t VALUES (5, 'e')"));

  // A row was found but its field is Null, so the variable is emptied, unlike the case with no
  // row, which kept its old value.
  ad4_->SQLStrSyutoku2("SELECT s FROM t WHERE k = 7", "s", value);
  EXPECT_EQ(value, "");
  std::vector<std::string> values{"old"};
  // The values come in the order of the names asked for, not of the table's columns, and replace
  // what the list held.
  ad4_->SQLStrsitei_Syutoku("SELECT * FROM t WHERE k = 5", "s,k", values);
  EXPECT_EQ(values, (std::vector<std::string>{"e", "5"}));
  // Both 5 and 7 match; the first row in the given order counts.
  EXPECT_EQ(ad4_->SQLNumSyutoku2("SELECT k FROM t WHERE k > 4 ORDER BY k", "k"), 5);
  // The rows went in as 3, 7, 5, so 7 is the largest value and not the last one inserted.
  EXPECT_EQ(ad4_->SQLidSyutoku("t", "k"), 7);
  EXPECT_EQ(ad4_->SQLidSyutoku2("t", "k", ""), 7);
  // The third argument narrows the rows before the largest value is taken; an empty one takes the
  // whole table.
  EXPECT_EQ(ad4_->SQLidSyutoku2("t", "k", "s = " + kiwa::QuotedText("c")), 3);
  EXPECT_EQ(ad4_->SQLidSyutoku2("t", "k", "k > 100"), 0);
  EXPECT_EQ(ad4_->SQLCOUNT("SELECT * FROM t"), 3);
  EXPECT_EQ(ad4_->SQLCOUNT("SELECT * FROM t WHERE k > 100"), 0);
  EXPECT_TRUE(ad4_->SQLDataChk("SELECT * FROM t WHERE k = 3"));
  // A Null largest value is a conversion error, not 0.
  ad4_->NonComitSQLExec("CREATE TABLE n (v INTEGER)");
  ASSERT_TRUE(ad4_->SQLExec("INSERT INTO n VALUES (NULL)"));
  EXPECT_THROW(ad4_->SQLidSyutoku("n", "v"), kiwa::EConvertError);
  // The variant with a condition answers 0 for the same Null, so the two are not interchangeable.
  EXPECT_EQ(ad4_->SQLidSyutoku2("n", "v", ""), 0);
  // Errors of reads arrive unchanged.
  std::string message = MessageOf([&] { ad4_->SQLCOUNT("SELECT * FROM nosuch"); });
  EXPECT_FALSE(message.empty());
  // Searching backwards from position 0 looks only at the start of the text, so this says that the
  // rollback prefix is absent.
  EXPECT_EQ(message.rfind(kiwa::kRolledBackPrefix, 0), std::string::npos);
}

TEST_P(DataModuleTest, SwitchingTheFolderReachesAnotherDataSet) {
  if (remote()) GTEST_SKIP() << "the server edition has one database";
  connectWithTable();
  std::filesystem::create_directories(folder_.Path() / "program");
  // Changing the folder closes the connection, and the next statement opens it again on the new
  // folder.
  ad4_->dataphhenko(folderPath("program"));
  EXPECT_FALSE(connected());
  ad4_->NonComitSQLExec("CREATE TABLE mm_t (k INTEGER)");
  ASSERT_TRUE(ad4_->SQLExec("INSERT INTO mm_t VALUES (9)"));
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "program" / "mm_t.dat"));
  ad4_->dataphhenko(kiwa::DataPath);
  // An unknown table would raise an error, so a count of 0 shows that the first folder's empty t
  // is reached again.
  EXPECT_EQ(ad4_->SQLCOUNT("SELECT * FROM t"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "data" / "mm_t.dat"));
}

std::string sessionName(const ::testing::TestParamInfo<kura::TSessionType>& info) {
  return info.param == kura::stRemote ? "Remote" : "Local";
}

INSTANTIATE_TEST_SUITE_P(Sessions, DataModuleTest, ::testing::Values(kura::stLocal, kura::stRemote),
                         sessionName);

}  // namespace
}  // namespace kiwa_test
