// The main window's timers through the test driver with its fake clock, its sound log and the real
// engine: alarms at their minute (sounds, then one box; the grid's "A" marks), alarms that fall due
// while a box is open, across midnight and after jumps of the clock; the start-up schedule once a
// day; the version check and the online commands against a loopback web site; change notices
// between two driver processes on one kurasrv.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/forms/formtest_driver.h"
#include "tests/server/server_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_http_server.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

struct TimersScenario {
  void Build() { built = kiwa_fixture::BuildFixture(fixture); }
  void OnDataSet(const std::string& sql) {
    kiwa_fixture::TFixtureDatabase(built.dataFolder, fixture.settings.tablePassword).Execute(sql);
  }
  void OnMmTable(const std::string& sql) {
    kiwa_fixture::TFixtureDatabase(kiwa_fixture::kProgramFolder, fixture.settings.tablePassword)
        .Execute(sql);
  }
  void StartServer() {
    server = std::make_unique<ServerProcess>(folder.Path(), false, built.serverDatabaseLine + "\n");
    environment.push_back("KIWA3_REMOTE_PORT=" + std::to_string(server->Port()));
  }
  DriverRun Start(const std::string& computer, const std::string& script,
                  const std::string& now = "2024/03/05 09:00:00") {
    return RunFormtest(folder, {"--startup", "--computer", computer, "--now", now}, script,
                       environment);
  }

  TempFolder folder;
  kiwa_fixture::TFixture fixture;
  kiwa_fixture::TBuilt built;
  std::unique_ptr<ServerProcess> server;
  std::vector<std::string> environment;
};

// The lines of text that begin with one of the words, in order.
std::string LinesOf(const DriverRun& run, const std::vector<std::string>& words) {
  std::string kept;
  for (const std::string& line : run.lines) {
    for (const std::string& word : words) {
      if (line.rfind(word + " ", 0) == 0 || line == word) {
        kept += line + "\n";
        break;
      }
    }
  }
  return kept;
}

std::string AlarmRow(const std::string& syu, int date, int time, int id, int select,
                     const std::string& wave, const std::string& memo) {
  return "INSERT INTO mm_t (syu, hizuke, gikoku, \"select\", wave, datamei, id, memo) VALUES ('" +
         syu + "', " + std::to_string(date) + ", " + std::to_string(time) + ", " +
         std::to_string(select) + ", '" + wave + "', '家庭', " + std::to_string(id) + ", '" + memo +
         "')";
}

// Alarms at their minute, one box per tick; the one that falls due while a box stays open rings
// once when it closes; the one due before start-up never; the rows' "A" marks go as their alarms
// ring.
TEST(Timers, AlarmsRingOnceAtTheirMinuteWithSoundsBeforeTheBox) {
  TimersScenario scenario;
  scenario.fixture.viewSettings = {{"本日予定表示", "0"}};
  scenario.Build();
  scenario.OnDataSet(
      "INSERT INTO yotei_t (timeline, gikoku1, koumoku1, memo1) VALUES (20240305, 930, '会議', "
      "'資料')");
  scenario.OnDataSet(
      "INSERT INTO yotei_t (timeline, gikoku1, koumoku1) VALUES (20240305, 1100, '昼食')");
  scenario.OnMmTable(AlarmRow("データ", 20240305, 930, 1, 1, "a.wav", ""));
  scenario.OnMmTable(AlarmRow("簡単", 20240305, 930, 0, 2, "b.wav", "電話"));
  scenario.OnMmTable(AlarmRow("簡単", 20240305, 1000, 0, 0, "a.wav", "散歩"));
  scenario.OnMmTable(AlarmRow("簡単", 20240305, 859, 0, 1, "a.wav", "早すぎ"));
  scenario.OnMmTable(AlarmRow("データ", 20240305, 1100, 2, 1, "missing.wav", ""));
  fs::create_directories(scenario.folder.DriveC() / "sorakaze" / "kiwa3" / "wave");
  for (const char* name : {"a.wav", "b.wav"}) {
    WriteFile(scenario.folder.DriveC() / "sorakaze" / "kiwa3" / "wave" / name, "RIFF");
  }
  DriverRun run = scenario.Start("PC1",
                                 "marks\n"
                                 "wait 1800000\n"  // 09:30
                                 "marks\n"
                                 "wait 1800000\n"  // 10:00 passes while the box is open
                                 "answer OK\n"
                                 "wait 1000\n"
                                 "answer OK\n"
                                 "marks\n"
                                 "wait 3600000\n"  // 11:00
                                 "answer OK\n"
                                 "marks\n"
                                 "wait 86400000\n"  // a whole day: nothing more
                                 "alarms\n"
                                 "close\n");
  EXPECT_EQ(LinesOf(run, {"marks", "sound", "box", "answer", "alarms"}),
            "marks 1A,2A\n"
            "sound c:\\sorakaze\\kiwa3\\wave\\a.wav\n"
            "sound c:\\sorakaze\\kiwa3\\wave\\b.wav\n"
            "box 09時30分 複数アラーム | 日付 = 20240305\\n開始時刻 = 930\\n予定 = "
            "会議\\n[メモ]\\n資料\\n\\n"
            "[メッセージ]\\n電話 | OK\n"
            "marks 1A,2A\n"
            "answer OK\n"
            "box 10時00分 簡単アラーム | [メッセージ]\\n散歩 | OK\n"
            "answer OK\n"
            "marks 1,2A\n"
            "box 11時00分 データアラーム | 日付 = 20240305\\n開始時刻 = 1100\\n予定 = 昼食 | OK\n"
            "answer OK\n"
            "marks 1,2\n"
            "alarms  | 0\n")
      << run.Text() << run.errors;
}

TEST(Timers, AcrossMidnightAndAJumpOfTheClockEachAlarmRingsOnce) {
  TimersScenario scenario;
  scenario.Build();
  scenario.OnMmTable(AlarmRow("簡単", 20240305, 2359, 0, 0, "", "前日"));
  scenario.OnMmTable(AlarmRow("簡単", 20240306, 0, 0, 0, "", "零時"));
  scenario.OnMmTable(AlarmRow("簡単", 20240306, 1, 0, 0, "", "一分"));
  scenario.OnMmTable(AlarmRow("簡単", 20240306, 800, 0, 0, "", "朝"));
  scenario.OnMmTable(AlarmRow("簡単", 20240306, 900, 0, 0, "", "九時"));
  DriverRun run = scenario.Start("PC1",
                                 "wait 3600000\n"  // to 00:59:30, ringing 00:00 and 00:01
                                 "answer OK\n"
                                 "answer OK\n"
                                 "log slept\n"
                                 "jump 28800000\n"  // asleep until 08:59:30
                                 "wait 1\n"
                                 "answer OK\n"
                                 "wait 60000\n"
                                 "answer OK\n"
                                 "alarms\n"
                                 "close\n",
                                 "2024/03/05 23:59:30");
  EXPECT_EQ(LinesOf(run, {"box", "log", "alarms", "slept"}),
            "box 00時00分 簡単アラーム | [メッセージ]\\n零時 | OK\n"
            "box 00時01分 簡単アラーム | [メッセージ]\\n一分 | OK\n"
            "slept\n"
            "box 08時59分 簡単アラーム | [メッセージ]\\n朝 | OK\n"
            "box 09時00分 簡単アラーム | [メッセージ]\\n九時 | OK\n"
            "alarms  | 0\n")
      << run.Text() << run.errors;
}

// The start-up schedule shows on the first start of a day only, and not while it is switched off
// in the menu (the choice is kept for the next start).
TEST(Timers, TheStartUpScheduleShowsOnTheFirstStartOfADay) {
  TimersScenario scenario;
  scenario.Build();
  for (int date : {20240305, 20240306, 20240307}) {
    scenario.OnDataSet("INSERT INTO yotei_t (timeline, gikoku1, koumoku1) VALUES (" +
                       std::to_string(date) + ", 930, '会議" + std::to_string(date % 100) + "')");
  }
  struct Run {
    const char* now;
    const char* script;
    const char* boxes;
  } runs[] = {
      {"2024/03/05 09:00:00", "answer OK\nclose\n",
       "box 本日の予定 | 開始時刻 = 930\\n予定 = 会議5 | OK\n"},
      {"2024/03/05 10:00:00", "pick honjituyoteig/FMsg2\nclose\n", ""},
      {"2024/03/06 09:00:00", "pick honjituyoteig/FMsg1\nclose\n", ""},
      {"2024/03/07 09:00:00", "answer OK\nclose\n",
       "box 本日の予定 | 開始時刻 = 930\\n予定 = 会議7 | OK\n"},
  };
  for (const Run& r : runs) {
    DriverRun run = scenario.Start("PC1", r.script, r.now);
    EXPECT_EQ(LinesOf(run, {"box"}), r.boxes) << r.now << "\n" << run.Text() << run.errors;
    EXPECT_EQ(run.lines.back(), "ended closed") << r.now;
  }
}

// A listening socket that never answers: connections are taken into the backlog and left there.
class SilentServer {
 public:
  SilentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(listener_); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
};

// The version check runs beside the start-up: a newer version on the site gives its box after the
// first view has been spoken and enables the update item; the same version, an error, a redirect,
// no server and a server that never answers give nothing, and the start-up does not wait.
TEST(Timers, TheVersionCheckAnnouncesOnlyANewerVersionAfterTheFirstView) {
  TempFolder siteFolder;
  fs::create_directories(siteFolder.Path() / "sorakaze");
  fs::create_directories(siteFolder.Path() / "same" / "sorakaze");
  WriteFile(siteFolder.Path() / "sorakaze" / "set.ini", "[キワ３]\r\nver=30140\r\n");
  WriteFile(siteFolder.Path() / "same" / "sorakaze" / "set.ini", "[キワ３]\r\nver=30131\r\n");
  LoopbackHttpServer site(siteFolder.Path());
  SilentServer silent;
  const std::string firstView = "speech 50  3月 5日 火曜 0件　 登録なし\n";
  const std::string news =
      "開発元から 最新版 Verﾊﾞｰｼﾞｮﾝ 3.014_0がアップされています。\\n"
      "プルダウンメニュー→使用者→オンライン→バージョンアップで\\nバージョンアップができます。";
  struct Case {
    const char* name;
    std::string base;
    const char* script;
    std::string lines;
  } cases[] = {
      {"newer", site.BaseUrl(), "sleep 1500\nwait 200\nanswer OK\nmenu\nclose\n",
       firstView + "box 確認 | " + news + " | OK\n" + "speech 100 確認 " + news + " OK\n" +
           "answer OK\n"
           "menu   verupg | バージョンアップ(&V) | 102 |  |\n"},
      {"the same version", site.BaseUrl() + "same/", "sleep 1500\nwait 200\nmenu\nclose\n",
       firstView + "menu   verupg | バージョンアップ(&V) | 102 |  | disabled\n"},
      {"not found", site.BaseUrl() + "none/", "sleep 1500\nwait 200\nmenu\nclose\n",
       firstView + "menu   verupg | バージョンアップ(&V) | 102 |  | disabled\n"},
      {"redirected", site.BaseUrl() + "redirect/", "sleep 1500\nwait 200\nmenu\nclose\n",
       firstView + "menu   verupg | バージョンアップ(&V) | 102 |  | disabled\n"},
      {"no server", "http://127.0.0.1:1/", "sleep 1500\nwait 200\nmenu\nclose\n",
       firstView + "menu   verupg | バージョンアップ(&V) | 102 |  | disabled\n"},
      {"never answers", silent.BaseUrl(), "sleep 1500\nwait 200\nmenu\nclose\n",
       firstView + "menu   verupg | バージョンアップ(&V) | 102 |  | disabled\n"},
  };
  for (const Case& c : cases) {
    TimersScenario scenario;
    scenario.environment.push_back("KIWA3_WEB_SITE=" + c.base);
    scenario.Build();
    const auto begin = std::chrono::steady_clock::now();
    DriverRun run = scenario.Start("PC1", c.script);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
            .count();
    std::string lines;
    for (const std::string& line : run.lines) {
      if (line.rfind("speech", 0) == 0 || line.rfind("box", 0) == 0 ||
          line.rfind("answer", 0) == 0 || line.find("verupg") != std::string::npos) {
        lines += line + "\n";
      }
    }
    EXPECT_EQ(lines, c.lines) << c.name << "\n" << run.Text() << run.errors;
    // A start-up that waited for the fetch would take its whole time limit (30 s).
    EXPECT_LT(seconds, 25) << c.name;
  }
}

// The update command tells how to update and fetches, writes and starts nothing; the help update
// answers from the site; the home page opens with the desktop's handler.
TEST(Timers, TheUpdateCommandOnlyTellsHowToUpdate) {
  TempFolder siteFolder;
  fs::create_directories(siteFolder.Path() / "sorakaze" / "kiwa3");
  WriteFile(siteFolder.Path() / "sorakaze" / "set.ini",
            "[キワ３]\r\nver=30140\r\nhelphizuke=20240101\r\n");
  LoopbackHttpServer site(siteFolder.Path());
  TimersScenario scenario;
  scenario.environment.push_back("KIWA3_WEB_SITE=" + site.BaseUrl());
  scenario.Build();
  WriteFile(scenario.folder.DriveC() / "sorakaze" / "kiwa3" / "kiwa3help.txt",
            "●更新日付=20240101\r\n");
  const auto before = fs::directory_iterator(scenario.folder.DriveC() / "sorakaze" / "kiwa3");
  std::vector<std::string> namesBefore;
  for (const auto& entry : before) namesBefore.push_back(entry.path().filename().string());
  DriverRun run = scenario.Start("PC1",
                                 "sleep 1500\nwait 200\nanswer OK\n"
                                 "pick verupg\nanswer OK\n"
                                 "pick helpkosin\nanswer OK\n"
                                 "pick online1\n"
                                 "menu\nclose\n");
  EXPECT_EQ(LinesOf(run, {"box", "window", "open"}),
            "box 確認 | 開発元から 最新版 Verﾊﾞｰｼﾞｮﾝ 3.014_0がアップされています。\\n"
            "プルダウンメニュー→使用者→オンライン→バージョンアップで\\nバージョンアップができます。"
            " | OK\n"
            "box 確認 | キワ３の新しい版は、このプログラムからはダウンロードしません。\\n"
            "Linuxでは、キワ３を終了してから、入手した新しい版を\\n"
            "インストールのときと同じ手順で入れ直してください。\\n"
            "データと設定はそのまま引き継がれます。\\n"
            "詳しい手順は README の「Updating kiwa3 on Linux」にあります。 | OK\n"
            "box 確認 | ヘルプは最新です。 | OK\n"
            "open " +
                site.BaseUrl() +
                "\n"
                "window 2024年 3月 5日 火曜   0件　 [家庭] キワ３\n")
      << run.Text() << run.errors;
  // The box spoke; the site saw only the version file (last by the help update).
  EXPECT_NE(run.Text().find("speech 200 確認 キワ３の新しい版は"), std::string::npos) << run.Text();
  EXPECT_EQ(site.LastRequestHeaders().rfind("GET /sorakaze/set.ini ", 0), 0u);
  std::vector<std::string> namesAfter;
  for (const auto& entry :
       fs::directory_iterator(scenario.folder.DriveC() / "sorakaze" / "kiwa3")) {
    namesAfter.push_back(entry.path().filename().string());
  }
  std::sort(namesBefore.begin(), namesBefore.end());
  std::sort(namesAfter.begin(), namesAfter.end());
  EXPECT_EQ(namesAfter, namesBefore);
}

// Two driver processes on one kurasrv: the change one computer makes (a paste, then a record
// written with its notice), shows in the other's grid within one poll, on the record it had, with
// "更新"; a notice that comes while a box is open waits until the box closes.
TEST(Timers, AChangeNoticeRedisplaysTheOtherComputer) {
  TimersScenario scenario;
  scenario.fixture.settings.serverEdition = true;
  scenario.fixture.settings.serverComputerName = "LOCALHOST";
  scenario.fixture.computerName = "LOCALHOST";
  scenario.Build();
  scenario.OnDataSet(
      "INSERT INTO yotei_t (timeline, gikoku1, koumoku1) VALUES (20240305, 900, '朝会')");
  scenario.OnDataSet(
      "INSERT INTO yotei_t (timeline, gikoku1, koumoku1) VALUES (20240305, 1200, '昼食')");
  scenario.StartServer();
  // The writer's script lies in a folder of its own; both programs find the same computer's files.
  TempFolder writerFolder;
  const std::string root = (scenario.folder.Path() / "root").string();
  setenv("KIWA3_ROOT", root.c_str(), 1);
  std::vector<std::string> writerEnvironment = scenario.environment;
  writerEnvironment.push_back("KIWA3_ROOT=" + root);
  const std::string ready = (scenario.folder.Path() / "ready").string();
  const std::string first = (scenario.folder.Path() / "first").string();
  const std::string boxOpen = (scenario.folder.Path() / "box-open").string();
  const std::string second = (scenario.folder.Path() / "second").string();
  auto watcher = std::async(std::launch::async, [&] {
    return scenario.Start("LOCALHOST",
                          "key Down\nkey Right\nkey Right\nkey Right\ncell\n"
                          "touch " +
                              ready + "\nawait " + first +
                              "\n"
                              "wait 10000\nwait 100\ncell\nmarks\n"
                              "pick helpkosin\n"
                              "touch " +
                              boxOpen + "\nawait " + second +
                              "\n"
                              "wait 10000\nwait 100\nlog box still open\nanswer OK\n"
                              "wait 10000\nwait 100\ncell\nmarks\nclose\n");
  });
  DriverRun writer = RunFormtest(
      writerFolder, {"--startup", "--computer", "PC2", "--now", "2024/03/05 09:00:00"},
      "await " + ready +
          "\n"
          "check 1\npick searthen2\npick searthen3\nanswer はい\n"
          "touch " +
          first + "\nawait " + boxOpen +
          "\n"
          "sql INSERT INTO yotei_t (timeline, gikoku1, koumoku1) VALUES (20240305, 700, "
          "'夜明け')\n"
          "notice LOCALHOST データ削除\n"
          "touch " +
          second +
          "\n"
          "wait 10000\nwait 100\nclose\n",
      writerEnvironment);
  DriverRun watched = watcher.get();
  std::string lines;
  for (const std::string& line : watched.lines) {
    if (line.find("更新") != std::string::npos || line.rfind("cell", 0) == 0 ||
        line.rfind("answer", 0) == 0 || line.rfind("marks", 0) == 0 || line == "box still open" ||
        line.rfind("error", 0) == 0) {
      lines += line + "\n";
    }
  }
  EXPECT_EQ(lines,
            "cell 2 3 昼食 | memo \n"
            "speech 10050 更新\n"
            "cell 2 3 昼食 | memo \n"
            "marks 1,2,3\n"
            "box still open\n"
            "answer OK\n"
            "speech 30050 更新\n"
            "cell 2 3 昼食 | memo \n"
            "marks 1,2,3,4\n")
      << watched.Text() << watched.errors << writer.Text() << writer.errors;
  EXPECT_NE(writer.Text().find("1件の貼り付け"), std::string::npos)
      << writer.Text() << writer.errors;
  EXPECT_EQ(writer.Text().find("更新"), std::string::npos) << writer.Text() << writer.errors;
}

}  // namespace
}  // namespace kiwa_test
