// Fixtures built by the fixture builder open with the data module: locally from the program
// folder, and through the real server on loopback for the server edition.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/file_helpers.h"
#include "tests/app/data_sets/data_set_fixture.h"
#include "tests/server/server_process.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

using FixtureTest = DataSetTest;

TEST_F(FixtureTest, ALocalFixtureOpensWithItsSettingsAndHoldsTheGeneratedRecords) {
  kiwa_fixture::TFixture fixture;
  fixture.computerName = "O'Brien";
  fixture.dataSets = {"家庭", "仕事"};
  fixture.lastDate = 20250301;
  fixture.days = 14;
  fixture.settings.key = "pakrult4";
  fixture.viewSettings = {{"日付読み", "2"}};
  fixture.startPassword = "Abc";
  kiwa_fixture::TBuilt built = kiwa_fixture::BuildFixture(fixture);
  EXPECT_EQ(built.dataFolder, "c:\\sorakaze\\kiwa3\\kiwa3data\\家庭");
  // Fourteen days of ten records each.
  EXPECT_EQ(built.records, 140);

  // What start-up reads: the settings file (opened by the second key) and Haset.ini.
  kiwa::ProgramFolder = "c:\\sorakaze\\kiwa3";
  // The program folder has to be set before this read, and kihonteigiset comes before the settings
  // are looked up with teigitostr.
  ASSERT_TRUE(kiwa::ReadBasicSettingsFile());
  EXPECT_EQ(kiwa::SettingsKey, "pakrult4");
  kiwa::kihonteigiset();
  EXPECT_EQ(kiwa::teigitostr("dataph"), "kiwa3data");
  EXPECT_EQ(kiwa::ReadIniValue("c:\\sorakaze\\kiwa3\\Haset.ini", "データ", "パス", ""), "家庭");
  kiwa::DataRoot = "c:\\sorakaze\\kiwa3\\kiwa3data";
  // The names do not come back in the order they were built in: 仕事 is listed before 家庭.
  EXPECT_EQ(kiwa::DataSetsWithFile("yotei_t.dat"), "仕事,家庭");

  kiwa::DataPath = built.dataFolder;
  // The quote in O'Brien has to survive the way into the table and back; the next query finds it
  // in column s. The local edition keeps the start password as a line of memo3.
  kiwa::ComputerName = fixture.computerName;
  ASSERT_TRUE(ad4().Connect());
  EXPECT_EQ(rows("SELECT s, memo3 FROM set_t WHERE key='定義設定'"),
            (std::vector<std::string>{"O'Brien|[設定]\r\n日付読み=2\r\nパスワード=Abc\r\n[END]"}));
  // Ten records a day, the newest on the last date (never in the trash), every seventh day back
  // from it in the trash, every second record of a day an alarm row.
  EXPECT_EQ(rows("SELECT MIN(timeline), MAX(timeline), COUNT(*) FROM yotei_t"),
            (std::vector<std::string>{"20250216|20250301|140"}));
  // Counting the last date as day 1, 23 February is day 7 and 16 February is day 14, so these two
  // days are in the trash.
  EXPECT_EQ(rows("SELECT timeline, COUNT(*) FROM yotei_t WHERE DELCHK=true GROUP BY timeline"),
            (std::vector<std::string>{"20250216|10", "20250223|10"}));
  // The thirteen days before hold records 1 to 130, so the last date starts at 131. The times go
  // up by an hour, from 900 to 1000.
  EXPECT_EQ(rows("SELECT idno, gikoku1, koumoku1, ArarmChk FROM yotei_t WHERE timeline=20250301 "
                 "AND idno<=132 ORDER BY idno"),
            (std::vector<std::string>{"131|900|item 131 field 0|False",
                                      "132|1000|item 132 field 0|True"}));

  // mm_t is read from the program folder, not from the data set. Once the database has moved
  // there, the data set's tables are no longer at hand, so this step comes last.
  ad4().dataphhenko(kiwa::ProgramFolder);
  EXPECT_EQ(rows("SELECT syu, chk FROM mm_t"), (std::vector<std::string>{"autobackup|False"}));
}

TEST_F(FixtureTest, AServerFixtureIsServedUnderTheRemoteDatabaseName) {
  kiwa_fixture::TFixture fixture;
  fixture.settings.serverEdition = true;
  fixture.computerName = "SERVER1";
  fixture.users = {{"abc", "佐藤"}, {"X'y", "鈴木"}};
  fixture.startPassword = "start";
  fixture.lastDate = 20250301;
  fixture.days = 2;
  kiwa_fixture::TBuilt built = kiwa_fixture::BuildFixture(fixture);
  EXPECT_EQ(built.records, 20);
  // The server edition writes no mm_t.dat into the program folder; the last query of this test
  // reads mm_t through the server instead.
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "sorakaze" / "kiwa3" / "mm_t.dat"));

  // The server is started with the database line the builder returned, and it must be up before
  // Connect. Its port is known only once it runs, so it is handed over through the environment.
  ServerProcess server(folder_.Path(), false, built.serverDatabaseLine + "\n");
  setenv("KIWA3_REMOTE_PORT", std::to_string(server.Port()).c_str(), 1);
  kiwa::ProgramFolder = "c:\\sorakaze\\kiwa3";
  ASSERT_TRUE(kiwa::ReadBasicSettingsFile());
  kiwa::kihonteigiset();
  EXPECT_TRUE(kiwa::IsServerEdition());
  // Run mode and address must be set before Connect, which otherwise would not go to the loopback
  // server.
  kiwa::RunMode = 2;
  kiwa::ServerAddress = "127.0.0.1";
  ASSERT_TRUE(ad4().Connect());
  // Users are numbered in the order they were given, in both idno and sortno. The second password
  // holds a quote to test the quoting.
  EXPECT_EQ(
      rows("SELECT idno, pass, koumoku1, sortno FROM hojo_t WHERE chk1=true ORDER BY sortno,IDNO"),
      (std::vector<std::string>{"1|abc|佐藤|1", "2|X'y|鈴木|2"}));
  // Here the start password is in s3 of the row for this computer name, unlike the local edition.
  EXPECT_EQ(rows("SELECT s3 FROM set_t WHERE key='定義設定' and s='SERVER1'"),
            (std::vector<std::string>{"start"}));
  EXPECT_EQ(rows("SELECT s FROM set_t WHERE key='サーバーインストール'"),
            (std::vector<std::string>{"インストール"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM yotei_t"), (std::vector<std::string>{"20"}));
  EXPECT_EQ(rows("SELECT syu FROM mm_t"), (std::vector<std::string>{"autobackup"}));
}

}  // namespace
}  // namespace kiwa_test
