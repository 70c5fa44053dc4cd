// The extraction-result window, opened through the driver's extraction step on a small fixture:
// each pattern kind in both modes with rows to unmark, its caption and first speech, Esc back to
// the main window, and the window closing itself once nothing is left; locally and on kurasrv.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/forms/app_driver_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

class ExtractionWindowTest : public ::testing::TestWithParam<bool>, protected AppDriverFixture {
 protected:
  using AppDriverFixture::Run;  // not gtest's own Test::Run
  // Three days of generated records up to 1 March 2025 (ids 1 to 30, ten a day; the text fields
  // read "item <id> field <n>").
  void Build() {
    if (GetParam()) UseServerEdition();
    fixture_.lastDate = 20250301;
    fixture_.days = 3;
    fixture_.viewSettings = {{"本日予定表示", "0"}};
    built_ = kiwa_fixture::BuildFixture(fixture_);
    if (GetParam()) StartServer();
  }
};

// The WHERE text finds ids 11 to 30; the patterns keep some of them. Each result window speaks
// its caption with its first row, and Esc gives the keys back to the main window, whose period
// the result windows left alone.
TEST_P(ExtractionWindowTest, EachPatternKindInBothModes) {
  Build();
  const std::string where = "timeline>=20250228";
  // (The window's start-up runs after the step that follows the extraction.)
  const std::string steps = "wait 0\nwait 60\ncaption\nkey Esc\n";
  DriverRun run =
      Run("key PgUp\nwait 60\n"
          // 前方一致, all: ids 20 to 29.
          "extract all | koumoku1 | " +
          where + " | item 2*\n" + steps +
          // 後方一致 or 前方一致, any: ids 11, 21 and 30.
          "extract any | koumoku1,koumoku2 | " + where + " | *1 field 0 | item 3*\n" + steps +
          // 部分一致 and 後方一致, all: id 15 only.
          "extract all | koumoku1,koumoku3 | " + where + " | *m 1* | *5 field 2\n" + steps +
          // 完全一致, any: ids 12 and 29.
          "extract any | koumoku1,koumoku2 | " + where + " | item 12 field 0 | item 29 field 1\n" +
          steps +
          // No pattern field: every row of the WHERE text.
          "extract all |  | timeline=20250301\n" + steps +
          // Back in the main window, which still shows the day before and steps on from it.
          "key Down\nwait 60\nkey PgDown\nwait 60\n");
  EXPECT_EQ(
      LinesStartingWith(run, {"extraction", "caption", "speech", "box", "error"}),
      "speech 50  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 21 "
      "field 0 場所 item 21 field 1 分類 登録なし\n"
      "speech 110  2月28日 金曜 5件　 1 日付 2025年 2月28日 金曜 開始時刻 9時 0分 予定 item 11 "
      "field 0 場所 item 11 field 1 分類 登録なし\n"
      "extraction 10\n"
      "speech 170 抽出結果 2025年 2月28日 金曜 ～ 2025年 3月 1日 土曜 10件 1 日付 "
      "2025年 2月28日 金曜 開始時刻 18時 0分 予定 item 20 field 0 場所 item 20 field 1 "
      "分類 登録なし\n"
      "caption 抽出結果 2025年 2月28日 金曜 ～ 2025年 3月 1日 土曜 10件\n"
      "extraction 3\n"
      "speech 230 抽出結果 2025年 2月28日 金曜 ～ 2025年 3月 1日 土曜 3件 1 日付 "
      "2025年 2月28日 金曜 開始時刻 9時 0分 予定 item 11 field 0 場所 item 11 field 1 "
      "分類 登録なし\n"
      "caption 抽出結果 2025年 2月28日 金曜 ～ 2025年 3月 1日 土曜 3件\n"
      "extraction 1\n"
      "speech 290 抽出結果 2025年 2月28日 金曜 1件 1 日付 2025年 2月28日 金曜 開始時刻 "
      "13時 0分 予定 item 15 field 0 場所 item 15 field 1 分類 登録なし\n"
      "caption 抽出結果 2025年 2月28日 金曜 1件\n"
      "extraction 2\n"
      "speech 350 抽出結果 2025年 2月28日 金曜 ～ 2025年 3月 1日 土曜 2件 1 日付 "
      "2025年 2月28日 金曜 開始時刻 10時 0分 予定 item 12 field 0 場所 item 12 field 1 "
      "分類 登録なし\n"
      "caption 抽出結果 2025年 2月28日 金曜 ～ 2025年 3月 1日 土曜 2件\n"
      "extraction 10\n"
      "speech 410 抽出結果 2025年 3月 1日 土曜 10件 1 日付 2025年 3月 1日 土曜 開始時刻 "
      "9時 0分 予定 item 21 field 0 場所 item 21 field 1 分類 登録なし\n"
      "caption 抽出結果 2025年 3月 1日 土曜 10件\n"
      "speech 470  2 日付 2025年 2月28日 金曜 開始時刻 11時 0分 予定 item 13 field 0 場所 "
      "item 13 field 1 分類 登録なし\n"
      "speech 530  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 21 "
      "field 0 場所 item 21 field 1 分類 登録なし\n")
      << run.Text() << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

// Deleting the last row of the result window leaves nothing to show: the refill says so and the
// window closes. (The window's own behaviour, run in the local edition only.)
class ExtractionWindowCloseTest : public ExtractionWindowTest {};

TEST_P(ExtractionWindowCloseTest, ClosesOnceNothingIsLeft) {
  Build();
  DriverRun run =
      Run("extract any | koumoku1 | timeline=20250301 | item 23 field 0\nwait 0\nwait 60\n"
          "key Space\nkey Ctrl+D\nanswer はい\nanswer OK\nwait 60\ncaption\n"
          "dump yotei_t idno,DELCHK\n");
  EXPECT_EQ(
      LinesStartingWith(run, {"extraction", "box", "answer", "error", "caption",
                              "row yotei_t | idno=23 ", "speech 110"}),
      "extraction 1\n"
      "speech 110 抽出結果 2025年 3月 1日 土曜 1件 1 日付 2025年 3月 1日 土曜 開始時刻 11時 0分 "
      "予定 item 23 field 0 場所 item 23 field 1 分類 登録なし\n"
      "box 確認 | 選択された 1件のデータを削除しますか? | はい,いいえ\n"
      "answer はい\n"
      "box kiwa3 | 抽出データががありませんので閉じます。 | OK\n"
      "answer OK\n"
      "caption 2025年 3月 1日 土曜   5件　 [家庭] キワ３\n"
      "row yotei_t | idno=23 | DELCHK=True\n")
      << run.Text() << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Local, ExtractionWindowCloseTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Editions, ExtractionWindowTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Server") : std::string("Local");
                         });

}  // namespace
}  // namespace kiwa_test
