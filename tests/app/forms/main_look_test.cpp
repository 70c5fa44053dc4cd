// The main window's look set by the user: column widths asked with Shift+F3 or dragged while the
// cell-width editing mode is on, kept per zoom level in [MainFormpf] for the next start; and text
// hiding, which draws the grid hidden while its texts are still spoken.
#include <gtest/gtest.h>

#include "tests/app/forms/formtest_driver.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

class MainLookTest : public ::testing::Test {
 protected:
  void Build(const std::vector<std::pair<std::string, std::string>>& viewSettings) {
    kiwa_fixture::TFixture fixture;
    fixture.lastDate = 20250301;
    fixture.days = 3;
    fixture.viewSettings = viewSettings;
    fixture.viewSettings.push_back({"本日予定表示", "0"});
    kiwa_fixture::BuildFixture(fixture);
  }
  DriverRun Run(const std::string& script, const std::string& day = "2025/03/01") {
    return RunFormtest(folder_, {"--startup", "--computer", "PC1", "--now", day + " 10:00:00"},
                       "wait 60\n" + script + "close\n");
  }
  // The lines of run that start with one of prefixes.
  TempFolder folder_;
};

TEST_F(MainLookTest, WidthsAskedAndDraggedInTheEditingModeAreUsedAtTheNextStart) {
  Build({});
  DriverRun run = Run(
      // Outside the mode the widths stay as they are, and the menu item is hidden.
      "widths\ndrag 1 200\nwidths\nkey Shift+F3\nwait 60\n"
      "pick cellhen0/cellhen1\nmenu\nwidths\n"
      // Column 1 asked: the dialog names its header and offers its width.
      "key Right\nkey Shift+F3\nkey Ctrl+A\ntype 120\nkey Enter\nwidths\n"
      // Cancelled and refused answers change nothing.
      "key Shift+F3\nkey Esc\nkey Shift+F3\nkey Ctrl+A\ntype 40\nkey Enter\nanswer OK\nkey Esc\n"
      "widths\n"
      // Column 2 dragged.
      "drag 2 150\nwidths\n"
      // Leaving the mode hides the item again.
      "pick cellhen0/cellhen2\nmenu\nwidths\n");
  EXPECT_EQ(
      LinesStartingWith(run,
                        {"widths", "menu     cellhen", "menu   cellWg", "speech", "box", "error"}),
      "speech 50  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 21 "
      "field 0 場所 item 21 field 1 分類 登録なし\n"
      "widths 60,60,60,60,60,60,60 sizing off\n"
      "widths 60,60,60,60,60,60,60 sizing off\n"
      "speech 110 セル幅変更は使えません\n"
      "menu     cellhen1 | する | 110 |  | checked\n"
      "menu     cellhen2 | しない | 111 |  |\n"
      "menu   cellWg | セル幅変更 | 112 | Shift+F3 |\n"
      "widths 60,60,60,60,60,60,60 sizing on\n"
      "speech 120 日付のセル幅変更 セル幅の 文字入力\n"
      "speech 120 セル幅の 文字入力 日付のセル幅変更\n"
      "widths 60,120,60,60,60,60,60 sizing on\n"
      "speech 120 日付のセル幅変更 セル幅の 文字入力\n"
      "speech 120 セル幅の 文字入力 日付のセル幅変更\n"
      "speech 120 日付のセル幅変更 セル幅の 文字入力\n"
      "speech 120 セル幅の 文字入力 日付のセル幅変更\n"
      "box 確認 | 50から500の範囲で入力してください。 | OK\n"
      "speech 120 確認 50から500の範囲で入力してください。 OK\n"
      "widths 60,120,60,60,60,60,60 sizing on\n"
      "widths 60,120,150,60,60,60,60 sizing on\n"
      "menu     cellhen1 | する | 110 |  |\n"
      "menu     cellhen2 | しない | 111 |  | checked\n"
      "menu   cellWg | セル幅変更 | 112 | Shift+F3 | hidden\n"
      "widths 60,120,150,60,60,60,60 sizing off\n")
      << run.Text() << run.errors;

  // The next start uses them at their zoom level (1); the other levels keep their own widths.
  run = Run("widths\npick show0/show1/E_2\nwidths\npick show0/show1/E_1\nwidths\n");
  EXPECT_EQ(LinesStartingWith(run, {"widths", "error"}),
            "widths 60,120,150,60,60,60,60 sizing off\n"
            "widths 60,60,60,60,60,60,60 sizing off\n"
            "widths 60,120,150,60,60,60,60 sizing off\n")
      << run.Text() << run.errors;
}

// Hidden only while 文字隠蔽 is not 1 and there are records; the row is spoken all the same.
TEST_F(MainLookTest, TextHidingFollowsTheSettingAndTheRecordsAndKeepsTheSpeech) {
  Build({{"文字隠蔽", "0"}});
  DriverRun run = Run("hiding\n");
  EXPECT_EQ(
      LinesStartingWith(run, {"speech", "hiding", "error"}),
      "speech 50  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 21 "
      "field 0 場所 item 21 field 1 分類 登録なし\n"
      "hiding on\n")
      << run.Text() << run.errors;
  run = Run("hiding\n", "2025/03/02");  // a day without records
  EXPECT_EQ(LinesStartingWith(run, {"hiding", "error"}), "hiding off\n")
      << run.Text() << run.errors;
}

TEST_F(MainLookTest, TextsAreShownWithTheSettingAsANewDataSetHasIt) {
  Build({});
  DriverRun run = Run("hiding\n");
  EXPECT_EQ(LinesStartingWith(run, {"hiding", "error"}), "hiding off\n")
      << run.Text() << run.errors;
}

}  // namespace
}  // namespace kiwa_test
