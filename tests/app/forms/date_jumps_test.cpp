// The main window's date jumps driven by keys on a small data set: Ctrl+Down and Ctrl+Up over the
// dates holding records (a date whose first record is in the trash included), the end of the
// dates, new dates after a paste and a save, and Ctrl+J and the day count through the input
// dialog with their wrong answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/forms/app_driver_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

class DateJumpsTest : public ::testing::Test, protected AppDriverFixture {
 protected:
  using AppDriverFixture::Run;  // not gtest's own Test::Run
  // The day view on 1 March 2025, with records on 20 February (the first of two in the trash),
  // 25 February (in the trash only), 5 and 10 March.
  void Build(bool server = false) {
    if (server) UseServerEdition();
    fixture_.viewSettings = {{"本日予定表示", "0"}, {"表示形式", "1"}};
    built_ = kiwa_fixture::BuildFixture(fixture_);
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture_.settings.tablePassword);
    const char* rows[] = {"20250220, '捨てた', true", "20250220, '残る', false",
                          "20250225, '捨てた', true", "20250305, '会議', false",
                          "20250310, '通院', false"};
    for (const char* row : rows) {
      database.Execute(
          "INSERT INTO yotei_t (timeline, koumoku1, DELCHK, ArarmChk, copychk) "
          "VALUES (" +
          std::string(row) + ", false, false)");
    }
    if (server) StartServer();
  }
  // The speech, boxes and periods after the start-up's first row, leaving out the speech of boxes.
  static std::string Lines(const DriverRun& run) {
    std::string text;
    bool started = false;
    for (const std::string& line : run.lines) {
      if (line.rfind("speech ", 0) == 0 && line.find(" 日付確認 ") != std::string::npos) continue;
      if (line.rfind("speech ", 0) == 0 && !started) {
        started = true;
        continue;
      }
      for (const char* prefix : {"speech", "box", "period"}) {
        if (line.rfind(prefix, 0) == 0) text += line + "\n";
      }
    }
    return text;
  }
};

// From 1 March: on to 5 and 10 March, past the last; back to 5 March and 20 February (whose
// first record is in the trash), past the first. The period stays where the dates end.
const char* kWalk =
    "key Ctrl+Down\nwait 60\nkey Ctrl+Down\nwait 60\nkey Ctrl+Down\nwait 60\nperiod\n"
    "key Ctrl+Up\nwait 60\nkey Ctrl+Up\nwait 60\nkey Ctrl+Up\nwait 60\nperiod\n";

const char* kWalked =
    "speech 110  3月 5日 水曜 1件　 1 日付 2025年 3月 5日 水曜 予定 会議 分類 登録なし\n"
    "speech 170  3月10日 月曜 1件　 1 日付 2025年 3月10日 月曜 予定 通院 分類 登録なし\n"
    "speech 230 これより先はありません\n"
    "period 20250310 20250310\n"
    "speech 290  3月 5日 水曜 1件　 1 日付 2025年 3月 5日 水曜 予定 会議 分類 登録なし\n"
    "speech 350  2月20日 木曜 1件　 1 日付 2025年 2月20日 木曜 予定 残る 分類 登録なし\n"
    "speech 410 これより先はありません\n"
    "period 20250220 20250220\n";

TEST_F(DateJumpsTest, CtrlDownAndUpWalkTheDatesWithRecords) {
  Build();
  const DriverRun run = Run(kWalk);
  EXPECT_EQ(Lines(run), kWalked) << run.Text() << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

TEST_F(DateJumpsTest, ServerEditionWalksTheSameDates) {
  Build(true);
  const DriverRun run = Run(kWalk);
  EXPECT_EQ(Lines(run), kWalked) << run.Text() << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

// The list made by the first jump is made anew after a paste and after a save: the dates they
// added are found.
TEST_F(DateJumpsTest, DatesOfAPasteAndASaveAreFound) {
  Build();
  const DriverRun run =
      Run("key Ctrl+Down\nwait 60\ncheck 1\npick searthen2\nwait 60\n"
          "key Ctrl+J\nwait 60\ntype 20250401\nkey Enter\nwait 60\n"
          "pick searthen3\nanswer はい\nwait 60\n"
          "key Ctrl+Up\nwait 60\nkey Ctrl+Down\nwait 60\nperiod\n"
          "key Ctrl+J\nwait 60\ntype 20250315\nkey Enter\nwait 60\n"
          "command 1\nwait 60\nentrygoto koumoku1\ntype 新規\nkey F5\nanswer はい\nwait 60\n"
          "key Ctrl+Up\nwait 60\nkey Ctrl+Down\nwait 60\nperiod\n");
  EXPECT_EQ(LinesStartingWith(run, {"period", "error"}),
            "period 20250401 20250401\nperiod 20250315 20250315\n")
      << run.Text() << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

// Ctrl+J asks a date: a date naming no day and a text without digits are refused and the dialog
// stays; command 11 asks a day count, back for a negative one; a lone "-" jumps nowhere.
TEST_F(DateJumpsTest, CtrlJAndTheDayCountAskThroughTheInputDialog) {
  Build();
  const DriverRun run =
      Run("key Ctrl+J\nwait 60\ntype 20250230\nkey Enter\nanswer OK\nperiod\n"
          "key Backspace\nkey Backspace\ntype 28\nkey Enter\nwait 60\nperiod\n"
          "command 11\nwait 60\ntype -7\nkey Enter\nwait 60\nperiod\n"
          "command 11\nwait 60\ntype -\nkey Enter\nanswer OK\nwait 60\nperiod\n"
          "command 11\nwait 60\ntype 3\nkey Esc\nwait 60\nperiod\n"
          "key Ctrl+J\nwait 60\ntype -\nkey Enter\nanswer OK\nkey Esc\nwait 60\nperiod\n");
  EXPECT_EQ(Lines(run),
            "speech 60 年月日指定ジャンプ 年月日指定ジャンプの 文字入力\n"
            "speech 60 年月日指定ジャンプの 文字入力 年月日指定ジャンプ\n"
            "box 日付確認 | 日付入力エラー | OK\n"
            "period 20250301 20250301\n"
            "speech 170  2月28日 金曜 0件　 登録なし\n"
            "period 20250228 20250228\n"
            "speech 180 日にち指定ジャンプ 日にち指定ジャンプの 文字入力\n"
            "speech 180 日にち指定ジャンプの 文字入力 日にち指定ジャンプ\n"
            "speech 290  2月21日 金曜 0件　 登録なし\n"
            "period 20250221 20250221\n"
            "speech 300 日にち指定ジャンプ 日にち指定ジャンプの 文字入力\n"
            "speech 300 日にち指定ジャンプの 文字入力 日にち指定ジャンプ\n"
            "box 日付確認 | 日付入力エラー | OK\n"
            "speech 410  2月21日 金曜 0件　 登録なし\n"
            "period 20250221 20250221\n"
            "speech 420 日にち指定ジャンプ 日にち指定ジャンプの 文字入力\n"
            "speech 420 日にち指定ジャンプの 文字入力 日にち指定ジャンプ\n"
            "speech 530  2月21日 金曜 0件　 登録なし\n"
            "period 20250221 20250221\n"
            "speech 540 年月日指定ジャンプ 年月日指定ジャンプの 文字入力\n"
            "speech 540 年月日指定ジャンプの 文字入力 年月日指定ジャンプ\n"
            "box 日付確認 | 日付入力エラー | OK\n"
            "speech 650  2月21日 金曜 0件　 登録なし\n"
            "period 20250221 20250221\n")
      << run.Text() << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

}  // namespace
}  // namespace kiwa_test
