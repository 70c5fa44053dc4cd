// The main window's run-time menus through the test driver on fixtures of the fixture builder:
// their check marks follow the view settings read at start-up and the items clicked, the sort
// menus leave the main sort field out of the secondary one, and the openers of the help and the
// field definitions.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/forms/formtest_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// The lines of text that hold part.
std::vector<std::string> MenuLinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

// The items of the submenu name as "item-name Tag" in the first menu printed.
std::vector<std::string> SubmenuItems(const std::string& text, const std::string& name) {
  std::vector<std::string> items;
  std::istringstream lines(text);
  std::string line;
  size_t depth = std::string::npos;
  while (std::getline(lines, line)) {
    if (line.rfind("menu ", 0) != 0) {
      if (depth != std::string::npos) break;
      continue;
    }
    const size_t indent = line.find_first_not_of(' ', 5) - 5;
    const std::string rest = line.substr(5 + indent);
    const std::string itemName = rest.substr(0, rest.find(' '));
    if (depth == std::string::npos) {
      if (itemName == name) depth = indent;
      continue;
    }
    if (indent <= depth) break;
    const size_t tag = rest.find(" | ", rest.find(" | ") + 3) + 3;
    items.push_back(itemName + " " + rest.substr(tag, rest.find(" | ", tag) - tag));
  }
  return items;
}

class RunTimeMenusTest : public ::testing::Test {
 protected:
  DriverRun Start(const std::string& script, const std::vector<std::string>& dumps = {}) {
    if (!built_) kiwa_fixture::BuildFixture(fixture_);
    built_ = true;
    std::vector<std::string> arguments = {"--startup", "--computer", fixture_.computerName};
    for (const std::string& dump : dumps) {
      arguments.push_back("--dump");
      arguments.push_back(dump);
    }
    return RunFormtest(folder_, arguments, script);
  }
  TempFolder folder_;
  kiwa_fixture::TFixture fixture_;
  bool built_ = false;
};

TEST_F(RunTimeMenusTest, CheckMarksFollowTheViewSettingsAndTheItemsClicked) {
  fixture_.viewSettings = {{"日付読み", "3"},       {"拡大設定", "4"},     {"色設定", "6"},
                           {"表示形式", "2"},       {"曜日No", "5"},       {"年間月", "4"},
                           {"マイカレンダー", "0"}, {"本日予定表示", "0"}, {"主ソート", "koumoku1"},
                           {"副ソート", "gikoku1"}};
  DriverRun run = Start(
      "menu\n"
      // The view kind in use, the zoom level in use: nothing changes.
      "pick hyojikeisikig/B_2\npick show1/E_4\n"
      "pick hyojikeisikig/B_4\npick show2/F_2\npick kijunyoubig/C_1\npick SyukeiTukiHen/D_12\n"
      "pick Kan5/SyosaiYomi2\npick mycalender0/mycalender1\npick honjituyoteig/FMsg1\n"
      "pick mainsort0/M_1\npick subsort0/S_3\nwait 60\nlog after\nmenu\nclose\n",
      {"set_t MEMO3"});
  const std::string text = run.Text();
  const size_t after = text.find("\nafter\n");
  ASSERT_NE(after, std::string::npos) << text << run.errors;
  const std::string before = text.substr(0, after);
  const std::string later = text.substr(after);

  EXPECT_EQ(MenuLinesWith(before, "| checked"),
            (std::vector<std::string>{
                "menu     B_2 | 週間表示(&W) | 22 |  | checked",
                "menu     E_4 | (3)拡大3 | 54 |  | checked",
                "menu     F_6 | 黒緑反転 | 66 |  | checked",
                "menu     C_5 | 木曜日(&S) | 35 |  | checked",
                "menu     D_4 | ４月 | 42 |  | checked",
                "menu     M_4 | 予定 | 24 koumoku1 |  | checked",
                "menu     S_2 | 開始時刻 | 42 gikoku1 |  | checked",
                "menu     mycalender2 | 表示しない | 30 |  | checked",
                "menu     N4 | 年は省く | 28 |  | checked",
                "menu     FMsg2 | しない | 12 |  | checked",
                "menu     cellhen2 | しない | 111 |  | checked",
            }))
      << before;
  // The week view's date jumps, and a secondary sort menu without the main sort field 予定.
  EXPECT_EQ(SubmenuItems(before, "hizukehen"),
            (std::vector<std::string>{"A_1 13", "A_2 14", "A_3 15", "A_4 16", "A_5 17", "A_6 18",
                                      "A_7 19"}));
  EXPECT_EQ(
      SubmenuItems(before, "subsort0"),
      (std::vector<std::string>{
          "S_1 41 timeline", "S_2 42 gikoku1", "S_3 43 gikoku2", "S_4 44 koumoku2",
          "S_5 45 koumoku3", "S_6 46 slistn1", "S_7 47 slistn2", "S_8 48 slistn3", "S_9 49 slistn4",
          "S_10 50 slistn5", "S_11 51 num1", "S_12 52 hizuke1", "S_13 53 url1"}));

  // After the clicks: the marks moved, the year view's jumps, the main sort 日付 left out of the
  // secondary menu, whose third item is now 予定.
  EXPECT_EQ(MenuLinesWith(later, "| checked"),
            (std::vector<std::string>{
                "menu     B_4 | 年間表示(&Y) | 24 |  | checked",
                "menu     E_4 | (3)拡大3 | 54 |  | checked",
                "menu     F_2 | 白黒反転 | 62 |  | checked",
                "menu     C_1 | 日曜日(&S) | 31 |  | checked",
                "menu     D_12 | １２月 | 50 |  | checked",
                "menu     M_1 | 日付 | 21 timeline |  | checked",
                "menu     S_3 | 予定 | 43 koumoku1 |  | checked",
                "menu     mycalender1 | 表示する | 29 |  | checked",
                "menu     SyosaiYomi2 | 通常 | 27 |  | checked",
                "menu     FMsg1 | する | 11 |  | checked",
                "menu     cellhen2 | しない | 111 |  | checked",
            }))
      << later;
  EXPECT_EQ(SubmenuItems(later, "hizukehen"),
            (std::vector<std::string>{"A_1 13", "A_2 14", "A_3 15", "A_4 18", "A_5 19"}));
  EXPECT_EQ(SubmenuItems(later, "subsort0").front(), "S_1 41 gikoku1");
  // What was said (the texts within 50 ms of each other: only the last, the sort's title and row
  // in the year of base month 12 that holds the start of the view before), and what was stored.
  EXPECT_EQ(MenuLinesWith(text, "speech"),
            (std::vector<std::string>{
                "speech 50  2022年12月 1日 木曜 ～ 2023年11月30日 木曜 0件　 登録なし"}))
      << text;
  const std::string stored = text.substr(text.find("MEMO3=[設定]"));
  for (const char* line :
       {"日付読み=2", "拡大設定=4", "色設定=2", "表示形式=4", "曜日No=1", "年間月=12",
        "マイカレンダー=1", "本日予定表示=1", "主ソート=timeline", "副ソート=koumoku1"}) {
    EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
  }
}

TEST_F(RunTimeMenusTest, WithoutAMainSortTheFieldIdnoBecomesIt) {
  kiwa_fixture::BuildFixture(fixture_);
  built_ = true;
  kiwa_fixture::TFixtureDatabase database("c:\\sorakaze\\kiwa3\\kiwa3data\\家庭",
                                          fixture_.settings.tablePassword);
  database.ExecuteWithParameters(
      "UPDATE set_t SET MEMO1=:m WHERE KEY='定義設定'", "m",
      {"[1]\r\nkoumoku1=規定=予定,名称=用件\r\nchk1=規定=済み\r\nidno=規定=番号\r\n"
       "memo1=規定=メモ\r\ntimeline=規定=日付\r\n[END]"});
  DriverRun run = Start("menu\nclose\n");
  const std::string text = run.Text();
  EXPECT_EQ(SubmenuItems(text, "mainsort0"),
            (std::vector<std::string>{"M_1 21 koumoku1", "M_2 22 idno", "M_3 23 timeline"}))
      << text << run.errors;
  EXPECT_NE(text.find("menu     M_2 | 番号 | 22 idno |  | checked\n"), std::string::npos);
  EXPECT_NE(text.find("menu     M_1 | 用件 | 21 koumoku1 |  |\n"), std::string::npos);
  EXPECT_EQ(SubmenuItems(text, "subsort0"),
            (std::vector<std::string>{"S_1 41 koumoku1", "S_2 42 timeline"}));
}

TEST_F(RunTimeMenusTest, TheHelpWithoutItsFileSaysSoAndTheWindowsNotBuiltOpenNothing) {
  // The help, the field definitions and a selection list's editor.
  DriverRun run = Start("pick info4\nanswer OK\npick kan3\npick Kan4/slistn1\nclose\n");
  EXPECT_EQ(run.Text(),
            "started\n"
            "box 確認 | ヘルプファイル(kiwa3help.txt)がありません | OK\n"
            "speech 0 確認 ヘルプファイル(kiwa3help.txt)がありません OK\n"
            "answer OK\n"
            "ended closed\n")
      << run.errors;
  // With its file the help says nothing (its window is not built yet).
  WriteFile(folder_.DriveC() / "sorakaze" / "kiwa3" / "kiwa3help.txt", "help\r\n");
  run = Start("pick info4\nclose\n");
  EXPECT_EQ(run.Text(), "started\nended closed\n") << run.errors;
}

}  // namespace
}  // namespace kiwa_test
