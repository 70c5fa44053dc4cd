// kiwa3's start-up through the test driver on fixtures of the fixture builder: the local edition
// on data set folders, and the server edition against the real kurasrv on loopback. Each case
// gives the whole log (speech, boxes, answers, the driver's own lines) and the rows it left.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "tests/app/forms/formtest_driver.h"
#include "tests/server/server_process.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// One start-up on a fixture of its own: fixture is set up, then Build, then Start.
struct StartupScenario {
  // Builds the fixture (the local edition with the data set 家庭 of PC1 unless changed).
  void Build() { built = kiwa_fixture::BuildFixture(fixture); }
  // Runs one statement on the current data set, with string parameters when names are given.
  void OnDataSet(const std::string& sql, const std::string& names = "",
                 const std::vector<std::string>& values = {}) {
    kiwa_fixture::TFixtureDatabase database(built.dataFolder, fixture.settings.tablePassword);
    if (names.empty()) {
      database.Execute(sql);
    } else {
      database.ExecuteWithParameters(sql, names, values);
    }
  }
  // Serves the server edition's database on kurasrv; the driver reaches it through its port.
  void StartServer() {
    server = std::make_unique<ServerProcess>(folder.Path(), false, built.serverDatabaseLine + "\n");
    environment.push_back("KIWA3_REMOTE_PORT=" + std::to_string(server->Port()));
  }
  DriverRun Start(const std::string& computer, const std::string& script,
                  const std::vector<std::string>& dumps = {}) {
    std::vector<std::string> arguments = {"--startup", "--computer", computer};
    for (const std::string& dump : dumps) {
      arguments.push_back("--dump");
      arguments.push_back(dump);
    }
    return RunFormtest(folder, arguments, script, environment);
  }

  TempFolder folder;
  kiwa_fixture::TFixture fixture;
  kiwa_fixture::TBuilt built;
  std::unique_ptr<ServerProcess> server;
  std::vector<std::string> environment;
};

// Whether text holds line as one of its lines.
bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Startup, ADataSetOfAnotherComputerIsTakenOverOnlyAfterYes) {
  struct Case {
    const char* script;
    const char* end;   // the log after the question
    const char* rows;  // set_t afterwards
  } cases[] = {
      {"answer いいえ\n", "answer いいえ\nended closed\n",
       "row set_t | KEY=sever | S=<null>\n"
       "row set_t | KEY=エディタ設定 | S=PC9\n"
       "row set_t | KEY=定義設定 | S=PC9\n"},
      {"answer はい\nclose\n", "answer はい\nended closed\n",
       "row set_t | KEY=sever | S=<null>\n"
       "row set_t | KEY=エディタ設定 | S=PC1\n"
       "row set_t | KEY=定義設定 | S=PC1\n"},
  };
  for (const Case& c : cases) {
    StartupScenario scenario;
    scenario.fixture.computerName = "PC9";
    scenario.Build();
    scenario.OnDataSet(
        "INSERT INTO set_t (KEY, S, MEMO1) VALUES ('エディタ設定', 'PC9', '[設定]')");
    DriverRun run = scenario.Start("PC1", c.script, {"set_t KEY,S"});
    EXPECT_EQ(run.Text(), std::string("started\n"
                                      "box 確認 | 定義の設定を変更しますか | はい,いいえ\n"
                                      "speech 0 確認 定義の設定を変更しますか はい いいえ\n") +
                              c.end + c.rows)
        << run.errors;
  }
}

// The local edition's start password (stored with a capital): a wrong one is refused and the field
// emptied; the right one typed in capitals opens the data set, and start-up goes on to write this
// computer's editor row and today's schedule mark. Esc ends the program on the spot: nothing is
// shown, spoken or written after it. The older version's password is asked instead of the view
// setting and deleted once given.
TEST(Startup, TheStartPassword) {
  const std::string opens =
      "started\n"
      "speech 0 起動パスワード 起動パスワードの 文字入力\n"
      "speech 0 起動パスワードの 文字入力 起動パスワード\n";
  const std::string started =
      "state mode 0 data 家庭 user 0 \n"
      "ended closed\n"
      "row mm_t | syu=autobackup | hizuke=<null>\n"
      "row mm_t | syu=起動時 | hizuke=20240305\n"
      "row set_t | KEY=sever | S=<null>\n"
      "row set_t | KEY=エディタ設定 | S=PC1\n"
      "row set_t | KEY=定義設定 | S=PC1\n";
  struct Case {
    const char* name;
    bool olderPassword;  // set_t holds the older version's password "Old"
    const char* script;
    std::string expected;
  } cases[] = {
      {"wrong, then in capitals", false,
       "type xyz\nkey Enter\nanswer OK\nfocus\ntype ABC\nkey Enter\nstate\nclose\n",
       opens +
           "box 確認 | パスワードが違います | OK\n"
           "speech 0 確認 パスワードが違います OK\n"
           "answer OK\n"
           "focus Edit1 ime off echo * text \n" +
           started},
      {"Esc", false, "key Esc\n",
       opens + "ended terminated\n"
               "row mm_t | syu=autobackup | hizuke=<null>\n"
               "row set_t | KEY=sever | S=<null>\n"
               "row set_t | KEY=定義設定 | S=PC1\n"},
      {"the older version's", true, "type old\nkey Enter\nstate\nclose\n", opens + started},
  };
  for (const Case& c : cases) {
    StartupScenario scenario;
    scenario.fixture.startPassword = "Abc";
    scenario.Build();
    if (c.olderPassword) {
      scenario.OnDataSet("INSERT INTO set_t (KEY, S) VALUES ('旧キワパスワード', 'Old')");
    }
    DriverRun run = scenario.Start("PC1", c.script, {"mm_t syu,hizuke", "set_t KEY,S"});
    EXPECT_EQ(run.Text(), c.expected) << c.name << "\n" << run.errors;
  }
}

// A computer name holding "'" reads its own rows (its start password) and writes them (its editor
// row and, after taking the data set over, its settings rows). Computer names are upper-cased.
TEST(Startup, AComputerNameWithAQuoteReadsAndWritesItsOwnRows) {
  StartupScenario scenario;
  scenario.fixture.computerName = "O'NEIL";
  scenario.fixture.startPassword = "Abc";
  scenario.Build();
  DriverRun run = scenario.Start("O'Neil", "type abc\nkey Enter\nclose\n", {"set_t KEY,S"});
  EXPECT_EQ(run.Text(),
            "started\n"
            "speech 0 起動パスワード 起動パスワードの 文字入力\n"
            "speech 0 起動パスワードの 文字入力 起動パスワード\n"
            "ended closed\n"
            "row set_t | KEY=sever | S=<null>\n"
            "row set_t | KEY=エディタ設定 | S=O'NEIL\n"
            "row set_t | KEY=定義設定 | S=O'NEIL\n")
      << run.errors;

  DriverRun takenOver =
      scenario.Start("Mc'Coy", "answer はい\ntype abc\nkey Enter\nclose\n", {"set_t KEY,S"});
  EXPECT_TRUE(HasLine(takenOver.Text(), "row set_t | KEY=エディタ設定 | S=MC'COY"))
      << takenOver.Text() << takenOver.errors;
  EXPECT_TRUE(HasLine(takenOver.Text(), "row set_t | KEY=定義設定 | S=MC'COY"));
  EXPECT_TRUE(HasLine(takenOver.Text(), "ended closed"));
}

// The server edition against kurasrv: the computer named as the server runs in mode 1 and asks the
// start password of its row (S3); another computer is a client (mode 2) that, without a password
// of its own, asks for one of the users of hojo_t, whose lists keep their places (the first user
// has no password); a client without password or users starts without a prompt.
TEST(Startup, TheServerEditionAgainstKurasrv) {
  struct Case {
    const char* name;
    const char* computer;
    std::vector<std::pair<std::string, std::string>> users;
    const char* script;
    std::vector<std::string> lines;  // lines the log holds, in this order
  } cases[] = {
      {"the server computer",
       "LOCALHOST",
       {{"", "空"}, {"pass2", "佐藤"}},
       "type SRV\nkey Enter\nmenu\nstate\nclose\n",
       {"speech 0 起動パスワード 起動パスワードの 文字入力",
        "window 2024年 3月 5日 火曜   0件　 [] キワ３",
        "menu   passwordset0 | サーバー設定 | 1 |  |",
        "menu   BackUp | バックアップ・復元(B) | - |  |", "state mode 1 data  user 0 ",
        "ended closed"}},
      {"a client with users",
       "PC2",
       {{"", "空"}, {"Pass2", "佐藤"}},
       "type nope\nkey Enter\nanswer OK\ntype PASS2\nkey Enter\nmenu\nstate\nclose\n",
       {"speech 0 ユーザーパスワード ユーザーパスワードの 文字入力",
        "box 確認 | このﾊﾟｽﾜｰﾄﾞは登録がありません。 | OK",
        "window 2024年 3月 5日 火曜   0件　 [] キワ３",
        "menu   BackUp | バックアップ・復元(B) | - |  | disabled", "state mode 2 data  user 2 佐藤",
        "ended closed"}},
      {"a client without users",
       "PC2",
       {},
       "state\nclose\n",
       {"started", "state mode 2 data  user 0 ", "ended closed"}},
  };
  for (const Case& c : cases) {
    StartupScenario scenario;
    scenario.fixture.settings.serverEdition = true;
    // The server computer's name must resolve: the name of this machine's loopback address.
    scenario.fixture.settings.serverComputerName = "LOCALHOST";
    scenario.fixture.computerName = "LOCALHOST";
    scenario.fixture.startPassword = "Srv";
    scenario.fixture.users = c.users;
    scenario.Build();
    scenario.StartServer();
    DriverRun run = scenario.Start(c.computer, c.script);
    const std::string text = run.Text();
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = ("\n" + text).find("\n" + line + "\n", at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << text << run.errors;
      if (found != std::string::npos) at = found + 1;
    }
  }
}

// A connection the server refuses (a wrong remote password) gives "コネクトエラー" and start-up
// goes no further: no statement runs after it (no editor row, no schedule mark), the window stays.
TEST(Startup, AFailingConnectionStopsTheStartUp) {
  StartupScenario scenario;
  scenario.fixture.settings.serverEdition = true;
  scenario.fixture.settings.serverComputerName = "LOCALHOST";
  scenario.fixture.settings.remotePassword = "wrong";
  scenario.fixture.computerName = "LOCALHOST";
  scenario.Build();
  scenario.StartServer();
  DriverRun run = scenario.Start("LOCALHOST", "answer OK\nclose\n");
  EXPECT_EQ(run.Text(),
            "started\n"
            "box kiwa3 | コネクトエラー | OK\n"
            "speech 0 kiwa3 コネクトエラー OK\n"
            "answer OK\n"
            "ended closed\n")
      << run.errors;
  // The server's database, read on this computer once the server has stopped.
  scenario.server.reset();
  kiwa::RunMode = 0;
  kiwa::DataPath = scenario.built.dataFolder;
  kiwa::TablePassword = scenario.fixture.settings.tablePassword;
  kiwa::TAD4 database;
  ASSERT_TRUE(database.Connect());
  EXPECT_EQ(database.SQLCOUNT("SELECT * FROM set_t WHERE KEY='エディタ設定'"), 0);
  EXPECT_EQ(database.SQLCOUNT("SELECT * FROM mm_t WHERE syu='起動時'"), 0);
}

}  // namespace
}  // namespace kiwa_test
