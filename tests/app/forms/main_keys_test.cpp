// The main window's keys through the test driver, on a fixture of five visible records a day
// (14 days up to Saturday 1 March 2025) and on the empty day after it: after every key the spoken
// text and the current cell are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/forms/formtest_driver.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// A key (or steps) and what follows it: the texts spoken (time left out, "" for none, several
// joined by " / ") and the current cell line printed after it.
struct KeyCase {
  const char* steps;  // script lines, joined by "\n"
  const char* speech;
  const char* cell;
};

class MainKeysTest : public ::testing::Test {
 protected:
  MainKeysTest() {
    kiwa_fixture::TFixture fixture;
    fixture.lastDate = 20250301;
    fixture.days = 14;
    fixture.viewSettings = {{"本日予定表示", "0"}};
    built_ = kiwa_fixture::BuildFixture(fixture);
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture.settings.tablePassword);
    database.Execute("UPDATE yotei_t SET memo1='持ち物' WHERE idno=133");
  }

  DriverRun Start(const std::string& now, const std::string& script) {
    std::vector<std::string> arguments = {"--startup", "--computer", "PC1", "--now", now};
    arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
    return RunFormtest(folder_, arguments, script);
  }

  // Runs the cases one after the other from start-up on day now, each followed by the passing of
  // the speech delay and a "cell" step, and compares what each of them printed.
  void RunCases(const std::string& now, const std::vector<KeyCase>& cases,
                const std::string& after = "") {
    std::string script = "wait 60\n";
    for (const KeyCase& c : cases) script += std::string(c.steps) + "\nwait 60\ncell\n";
    script += after + "close\n";
    DriverRun run = Start(now, script);
    output_ = run.Text();
    if (getenv("PRINTRUN")) printf("%s", output_.c_str());
    // What each case printed: speech without its time, up to and including its cell line.
    std::vector<std::pair<std::string, std::string>> printed;
    std::string speech;
    bool startUp = true;
    for (const std::string& line : run.lines) {
      if (line.rfind("speech ", 0) == 0) {
        if (startUp) {
          startUp = false;  // start-up's own text
          continue;
        }
        const std::string text = line.substr(line.find(' ', 7) + 1);
        speech += (speech.empty() ? "" : " / ") + text;
      } else if (line.rfind("cell ", 0) == 0) {
        printed.emplace_back(speech, line);
        speech.clear();
      } else if (line.rfind("box ", 0) == 0 || line.rfind("error", 0) == 0 ||
                 line.rfind("focus ", 0) == 0 || line.rfind("clipboard ", 0) == 0) {
        speech += (speech.empty() ? "" : " / ") + line;
      }
    }
    ASSERT_EQ(printed.size(), cases.size()) << run.Text() << run.errors;
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(printed[i].first, cases[i].speech) << "after: " << cases[i].steps;
      EXPECT_EQ(printed[i].second, cases[i].cell) << "after: " << cases[i].steps;
    }
  }

  TempFolder folder_;
  kiwa_fixture::TBuilt built_;
  std::string output_;  // what the last run printed
  std::vector<std::string> extraArguments_;
};

// The rows of 1 March 2025 from column 0, as spoken.
const std::string kRow1 =
    " 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 131 field 0 場所 item 131 field 1 "
    "分類 登録なし";
const std::string kRow2 =
    " 2 日付 2025年 3月 1日 土曜 開始時刻 11時 0分 予定 item 133 field 0 場所 item 133 field 1 "
    "分類 登録なし";
const std::string kTitle = " 3月 1日 土曜 5件　";
const std::string kLastCell = "ﾐｷﾞﾊｼ 済み ﾁｪｯｸ　ﾅｼ ";

// The key table on a day with records: spoken moves at both edges, the checks, the period steps,
// the zoom with its wrap and the view kinds in turn. The memo pane follows the row.
TEST_F(MainKeysTest, TheKeyTableOnADayWithRecords) {
  const std::string cell1 = "cell 1 0 1 | memo ";
  const std::string cell2 = "cell 2 0 2 | memo 持ち物";
  const std::string today = kTitle + kRow1;
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> table = {
      {"key Down", {kRow2, cell2}},
      {"key Up", {kRow1, cell1}},
      {"key Up", {"上端" + kRow1, cell1}},
      {"key End", {kLastCell, "cell 1 6  | memo "}},
      {"key Right", {kLastCell, "cell 1 6  | memo "}},
      {"key Left", {" 分類 登録なし", "cell 1 5 登録なし | memo "}},
      {"key Home", {"ﾋﾀﾞﾘﾊｼ 1", cell1}},
      {"key Left", {"ﾋﾀﾞﾘﾊｼ 1", cell1}},
      {"key Ctrl+End", {kLastCell, "cell 5 6  | memo "}},
      {"key Down", {"ｼﾀﾊｼ ", "cell 5 6  | memo "}},
      {"key Home", {"ﾋﾀﾞﾘﾊｼ No 5", "cell 5 0 5 | memo "}},
      {"key Ctrl+Home", {"ﾋﾀﾞﾘﾊｼ 1", cell1}},
      {"key Space", {"チェック 1件", "cell 1 0 1C | memo "}},
      {"key Down", {kRow2, cell2}},
      {"key Space", {"チェック 2件", "cell 2 0 2C | memo 持ち物"}},
      {"key Space", {"チェックなし 1件", cell2}},
      {"key Ctrl+A", {"全て選択", "cell 2 0 2C | memo 持ち物"}},
      {"pick searthen6", {"全て選択解除", cell2}},
      // The period steps refill the grid and speak the new title with the first row, where the
      // cursor is.
      {"key PgDown", {" 3月 2日 日曜 0件　 登録なし", "cell 1 0  | memo "}},
      {"key PgUp", {today, cell1}},
      {"key Ctrl+PgUp",
       {" 2月22日 土曜 5件　 1 日付 2025年 2月22日 土曜 開始時刻 9時 0分 予定 item 61 field 0 場所 "
        "item 61 field 1 分類 登録なし",
        cell1}},
      {"key Ctrl+PgDown", {today, cell1}},
      {"key Down\nkey Ctrl+Shift+Home", {today, cell1}},
      {"key Alt+PgUp", {"拡大 7", cell1}},
      {"key F6", {"拡大 標準", cell1}},
      {"key Alt+PgDown", {"拡大 1", cell1}},
      {"key Alt+PgUp", {"拡大 標準", cell1}},
      {"key Ctrl+F1",
       {"週間表示 4週目 2025年 2月23日 日曜 ～ 2025年 3月 1日 土曜 30件　 [家庭] キワ３", cell1}},
      {"key Ctrl+F1", {"月間表示 2025年 3月度 5件　 [家庭] キワ３", cell1}},
      // F2 adds to a day only: outside the day view a box says so, then the row is spoken.
      {"key F2\nanswer OK",
       {"box 確認 | 週間、月間、年間表示のときは追加ができません。 | OK / 確認 "
        "週間、月間、年間表示の"
        "ときは追加ができません。 OK /  2025年 3月度 5件　" +
            kRow1,
        cell1}},
      {"key Ctrl+F1",
       {"年間表示 2025年 1月 1日 水曜 ～ 2025年12月31日 水曜 60件　 [家庭] キワ３", cell1}},
      {"key Ctrl+F1", {"日間表示 2025年 3月 1日 土曜 5件　 [家庭] キワ３", cell1}},
  };
  std::vector<KeyCase> cases;
  for (const auto& [steps, result] : table) {
    cases.push_back({steps.c_str(), result.first.c_str(), result.second.c_str()});
  }
  RunCases("2025/03/01 10:00:00", cases);
}

// A day without records answers every move with "登録なし" and the cursor stays.
TEST_F(MainKeysTest, AnEmptyDaySaysSoForEveryMove) {
  std::vector<KeyCase> cases;
  for (const char* key : {"key Down", "key Up", "key Left", "key Right", "key Home", "key End",
                          "key Ctrl+Home", "key Ctrl+End", "key Space", "key Tab"}) {
    cases.push_back({key, " 登録なし", "cell 1 0  | memo "});
  }
  RunCases("2025/03/02 10:00:00", cases);
}

// Keys that are no command do nothing to the grid, Ctrl+C copies records (or says it cannot) but
// never a cell, the memo pane speaks at once when Tab reaches it and Tab back speaks the row, and
// a modal window closing speaks no row.
TEST_F(MainKeysTest, LettersCopyTabAndModalWindows) {
  const std::string cell2 = "cell 2 0 2 | memo 持ち物";
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> table = {
      {"type a", {"", "cell 1 0 1 | memo "}},
      {"key Down", {kRow2, cell2}},
      {"type x", {"", cell2}},
      {"setclip vorher\nkey Ctrl+C\nclipboard",
       {"clipboard vorher / データコピーは使えません", cell2}},
      {"key Space", {"チェック 1件", "cell 2 0 2C | memo 持ち物"}},
      // Copy runs on the checked records; the clipboard keeps its text.
      {"key Ctrl+C\nclipboard",
       {"clipboard vorher / 1件のコピー", "cell 2 0 2C | memo 持ち物"}},
      {"key Tab\nfocus", {"持ち物 / focus Memo1 ime off", "cell 2 0 2C | memo 持ち物"}},
      {"key Shift+Tab\nfocus",
       {"focus Grid1 ime off /  2C 日付 2025年 3月 1日 土曜 開始時刻 11時 0分 予定 item 133 field "
        "0 "
        "場所 item 133 field 1 分類 登録なし",
        "cell 2 0 2C | memo 持ち物"}},
      // A click into the grid from the memo pane reads the row of the cell clicked.
      {"key Tab\nclickcell 3 3\nfocus",
       {"持ち物 / focus Grid1 ime off /  予定 item 135 field 0 場所 item 135 field 1 分類 登録なし",
        "cell 3 3 item 135 field 0 | memo "}},
      {"key F1\nanswer OK",
       {"box 確認 | ヘルプファイル(kiwa3help.txt)がありません | OK / 確認 ヘルプファイル(kiwa3help."
        "txt)がありません OK",
        "cell 3 3 item 135 field 0 | memo "}},
  };
  std::vector<KeyCase> cases;
  for (const auto& [steps, result] : table) {
    cases.push_back({steps.c_str(), result.first.c_str(), result.second.c_str()});
  }
  RunCases("2025/03/01 10:00:00", cases);
}

// Twenty PageDowns at once, as a held key sends them: one refill twenty days on, one text naming
// the day reached, and nothing left queued.
TEST_F(MainKeysTest, AHeldPageKeyStepsOnceForAllItsRepeats) {
  DriverRun run = Start("2025/03/01 10:00:00",
                        "wait 60\nburst 20 PgDown\npending\nwait 60\ncell\nmenu\nclose\n");
  std::string printed;
  for (const std::string& line : run.lines) {
    if (line.rfind("menu ", 0) != 0) printed += line + "\n";
  }
  EXPECT_EQ(printed,
            "started\n"
            "speech 50  3月 1日 土曜 5件　" +
                kRow1 +
                "\n"
                "pending none fills 2\n"
                "speech 110  3月21日 金曜 0件　 登録なし\n"
                "cell 1 0  | memo \n"
                "window 2025年 3月21日 金曜   0件　 [家庭] キワ３\n"
                "ended closed\n")
      << run.errors;
}

// The view-setting commands speak as they are defined and store the settings; the setting in use
// only speaks the row. A sort item orders the rows by its field and is checked.
TEST_F(MainKeysTest, ViewSettingCommandsSpeakAndStore) {
  {
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, "kiwa3table");
    database.Execute("UPDATE yotei_t SET koumoku1='a first' WHERE idno=139");
  }
  extraArguments_ = {"--dump", "set_t MEMO3"};
  const std::string cell1 = "cell 1 0 1 | memo ";
  const std::string today = kTitle + kRow1;
  const std::string week1 =
      " 1 日付 2025年 2月24日 月曜 開始時刻 9時 0分 予定 item 81 field 0 場所 item 81 field 1 "
      "分類 登録なし";
  const std::string week2 =
      " 1 日付 2025年 2月17日 月曜 開始時刻 9時 0分 予定 item 11 field 0 場所 item 11 field 1 "
      "分類 登録なし";
  const std::string shortToday =
      kTitle +
      " 1 日付 3月 1日 開始時刻 9時 0分 予定 item 131 field 0 場所 item 131 field 1 分類 登録なし";
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> table = {
      {"pick hyojikeisikig/B_1", {today, cell1}},  // the view in use: the row only
      {"pick hyojikeisikig/B_2",
       {"週間表示 4週目 2025年 2月23日 日曜 ～ 2025年 3月 1日 土曜 30件　" + week1, cell1}},
      // The period holding the first day shown (Sunday 23 February) from Monday on.
      {"pick kijunyoubig/C_2",
       {"基準曜日 月曜日 3週目 2025年 2月17日 月曜 ～ 2025年 2月23日 日曜 30件　" + week2, cell1}},
      {"pick hyojikeisikig/B_4",
       {"年間表示 2025年 1月 1日 水曜 ～ 2025年12月31日 水曜 60件　" + week2, cell1}},
      {"pick SyukeiTukiHen/D_4",
       {"基準月 4月 2024年 4月 1日 月曜 ～ 2025年 3月31日 月曜 60件　" + week2, cell1}},
      {"pick hyojikeisikig/B_1", {"にっかん表示" + today, cell1}},
      {"pick Kan5/SyosaiYomi2", {"日付読み 通常に設定", cell1}},
      {"pick Kan5/N4", {"日付読み 年は省くに設定", cell1}},
      {"pick mycalender0/mycalender2", {"マイカレンダーをタイトル表示するに ﾁｪｯｸ　ﾅｼ ", cell1}},
      {"pick show1/E_3", {"拡大 2", cell1}},
      {"pick show1/E_3", {shortToday, cell1}},
      {"pick show2/F_3", {"表示色を 黒黄に設定", cell1}},
      {"pick show2/F_3", {shortToday, cell1}},
      // Sorted by 予定: record 139 comes first, the current record 131 is now row 2.
      {"pick mainsort0/M_4",
       {" 3月 1日 土曜 5件　 2 日付 3月 1日 開始時刻 9時 0分 予定 item 131 field 0 場所 item 131 "
        "field 1 分類 登録なし",
        "cell 2 0 2 | memo "}},
      // The date jumps of the menu step and come back to today as the keys do.
      {"pick hizukehen/A_5", {" 3月 2日 日曜 0件　 登録なし", "cell 1 0  | memo "}},
      {"pick hizukehen/A_3",
       {" 3月 1日 土曜 5件　 1 日付 3月 1日 開始時刻 17時 0分 予定 a first 場所 item 139 field 1 "
        "分類 登録なし",
        "cell 1 0 1 | memo "}},
  };
  std::vector<KeyCase> cases;
  for (const auto& [steps, result] : table) {
    cases.push_back({steps.c_str(), result.first.c_str(), result.second.c_str()});
  }
  RunCases("2025/03/01 10:00:00", cases, "menu\n");
  EXPECT_NE(output_.find("menu     M_4 | 予定 | 24 koumoku1 |  | checked\n"), std::string::npos);
  const size_t stored = output_.find("MEMO3=[設定]");
  ASSERT_NE(stored, std::string::npos) << output_;
  for (const char* line : {"表示形式=1", "曜日No=2", "年間月=4", "日付読み=3", "マイカレンダー=0",
                           "拡大設定=3", "色設定=3", "主ソート=koumoku1"}) {
    EXPECT_NE(output_.find(line, stored), std::string::npos) << line << "\n" << output_;
  }
}

// Start-up speaks one text, the title with the my-calendar entry of the day and the first row;
// the menu states follow the checks.
TEST_F(MainKeysTest, StartUpSpeaksOnceAndTheMenusFollowTheChecks) {
  {
    kiwa_fixture::TFixtureDatabase database("c:\\sorakaze\\kiwa3", "kiwa3table");
    database.ExecuteWithParameters(
        "INSERT INTO mm_t (syu, memo, id, select) VALUES ('カレンダー', :memo, 0, 0)", "memo",
        {"*説明\r\nこの説明文の次の行から入力してください\r\n[2025]\r\n0301=誕生日\r\n"});
  }
  DriverRun run = Start("2025/03/01 10:00:00",
                        "wait 60\nmenu\nkey Space\nmenu\nkey Ctrl+A\nmenu\nkey Ctrl+A\nclose\n");
  std::string printed;
  for (const std::string& line : run.lines) {
    if (line.rfind("menu ", 0) == 0) {
      for (const char* item : {" searthen1 ", " searthen5 ", " searthen6 ", " file5 "}) {
        if (line.find(item) != std::string::npos) printed += line.substr(line.rfind('|')) + "\n";
      }
    } else {
      printed += line + "\n";
    }
  }
  EXPECT_EQ(printed,
            "started\n"
            "speech 50  3月 1日 土曜 5件　誕生日" +
                kRow1 +
                "\n"
                // No checks: file5, searthen1 and searthen6 off, searthen5 on.
                "window 2025年 3月 1日 土曜   5件　誕生日 [家庭] キワ３\n"
                "| disabled\n| disabled\n|\n| disabled\n"
                // One check.
                "window 2025年 3月 1日 土曜   5件　 (チェック 1件) 誕生日 [家庭] キワ３\n"
                "|\n|\n|\n|\n"
                // All checked: searthen5 off, and its key is answered.
                "window 2025年 3月 1日 土曜   5件　 (チェック 5件) 誕生日 [家庭] キワ３\n"
                "|\n|\n| disabled\n|\n"
                "ended closed\n")
      << run.errors;
}

}  // namespace
}  // namespace kiwa_test
