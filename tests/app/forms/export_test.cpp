// The main window's export on a small fixture: the checked rows written as CSV and TEXT files into
// the day's folder under the text output folder, the menu item of the export without its settings
// window, and the text output folder opened with the desktop; locally and in the server edition
// on kurasrv.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "tests/app/forms/app_driver_fixture.h"
#include "tests/support/file_bytes.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

class ExportTest : public ::testing::TestWithParam<bool>, protected AppDriverFixture {
 protected:
  using AppDriverFixture::Run;  // not gtest's own Test::Run
  // Three days of records up to 1 March 2025, the day view; the text output folder c:\kiwaout.
  void Build() {
    if (GetParam()) UseServerEdition();
    fixture_.settings.moreLines = "テキスト保存設定=c:\\kiwaout\r\n";
    fixture_.lastDate = 20250301;
    fixture_.days = 3;
    fixture_.viewSettings = {{"本日予定表示", "0"}, {"表示形式", "1"}};
    built_ = kiwa_fixture::BuildFixture(fixture_);
    if (GetParam()) StartServer();
  }
  std::filesystem::path dayFolder(const char* kind) const {
    return folder_.DriveC() / "kiwaout" / "KIWA3TEXT" / kind / "20250301";
  }
  // The file's bytes, which must be Shift-JIS text, as UTF-8.
  static std::string textOf(const std::filesystem::path& file) {
    return kura::Cp932ToUtf8(ReadFile(file));
  }
};

// Before any export the output folder is missing and says so; the menu item of the export writes
// nothing while its settings window is missing; the checked rows go out as CSV with the marked
// columns and as one TEXT file per record with every column; the current row is spoken after
// each; then the folder opens.
TEST_P(ExportTest, CheckedRowsAsCsvAndText) {
  Build();
  DriverRun run =
      Run("pick TextOutView1\nanswer OK\nwait 60\ncheck 1 3\npick csvsave\nwait 60\n"
          "export csvsave 個別書出 timeline,koumoku1,slistn1\nwait 60\n"
          "export txtsave 個別書出\nwait 60\npick TextOutView1\nwait 60\n");
  const std::string title = "  3月 1日 土曜 5件　 ";
  const std::string row =
      " 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 21 field 0 場所 "
      "item 21 field 1 分類 登録なし\n";
  const std::string checked = title + "(チェック 2件) 1C" + row;
  EXPECT_EQ(LinesStartingWith(run, {"speech 1", "speech 2", "speech 3", "box", "open"}),
            "box 確認 | 書き出し先フォルダ c:\\kiwaout がありません。 | OK\n"
            "speech 110" +
                title + "1" + row + "speech 170" + checked + "speech 230" + checked + "speech 290" +
                checked + "open " + (folder_.DriveC() / "kiwaout").string() + "\nspeech 350" +
                checked)
      << run.Text() << run.errors;
  EXPECT_EQ(FileNamesIn(dayFolder("CSV")), std::vector<std::string>{"001.csv"});
  EXPECT_EQ(textOf(dayFolder("CSV") / "001.csv"),
            "\"日付\",\"予定\",\"分類\"\r\n"
            "\"2025年 3月 1日\",\"item 21 field 0\",\"登録なし\"\r\n"
            "\"2025年 3月 1日\",\"item 25 field 0\",\"登録なし\"\r\n");
  EXPECT_EQ(FileNamesIn(dayFolder("TEXT")),
            (std::vector<std::string>{"個別書出_001.txt", "個別書出_002.txt"}));
  EXPECT_EQ(textOf(dayFolder("TEXT") / "個別書出_002.txt"),
            "日付 :2025年 3月 1日(土)\r\n開始時刻 : 13時 0分\r\n予定 : item 25 field 0\r\n"
            "場所 : item 25 field 1\r\n分類 : 登録なし\r\n済み : False\r\n");
}

INSTANTIATE_TEST_SUITE_P(Editions, ExportTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Server" : "Local";
                         });

}  // namespace
}  // namespace kiwa_test
