// The settings rows of set_t: the one upsert, this computer's view settings and the grids' column
// widths, on the real engine.
#include "app/core/settings_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/app_errors.h"
#include "app/core/column_widths.h"
#include "app/core/mm_table.h"
#include "app/core/view_settings.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

using kiwa::AD4;

class SettingsRowTest : public AppDataTest {
 protected:
  SettingsRowTest() {
    makeSetTable();
    kiwa::ComputerName = "O'Neil's PC";
  }
  std::vector<std::string> settingsRows() {
    return rows("SELECT KEY, S, S1, S2, N, MEMO1, MEMO2, MEMO3 FROM set_t ORDER BY S");
  }
  // this computer's 定義設定 row holding memo3 only.
  void storeViewBlock(const std::string& memo3) {
    kiwa::TSettingsRowValues values;
    values.MEMO3 = memo3;
    kiwa::SaveSettingsRow("MEMO3", "定義設定", kiwa::ComputerName, values);
  }
};

TEST_F(SettingsRowTest, InsertsThenUpdatesTheRowOfKeyAndComputer) {
  kiwa::TSettingsRowValues values;
  values.N = "7";
  values.MEMO1 = "it's 'memo'\r\n[1]";
  values.S1 = "a'b";
  values.S2 = "x'y";
  kiwa::SaveSettingsRow("MEMO1, S1,S2,N", "定義設定", kiwa::ComputerName, values);
  EXPECT_FALSE(AD4->KuraDatabase1->Connected());
  EXPECT_EQ(settingsRows(),
            std::vector<std::string>{"定義設定|O'Neil's PC|a'b|x'y|7|it's 'memo'\r\n[1]||"});

  // An update writes only the listed columns; an empty N is left out.
  values = {};
  values.S1 = "";
  values.MEMO3 = "[設定]";
  kiwa::SaveSettingsRow("s1,memo3,n", "定義設定", kiwa::ComputerName, values);
  EXPECT_EQ(settingsRows(),
            std::vector<std::string>{"定義設定|O'Neil's PC||x'y|7|it's 'memo'\r\n[1]||[設定]"});
  // Another computer gets a row of its own.
  kiwa::SaveSettingsRow("MEMO2", "定義設定", "PC-2", values);
  EXPECT_EQ(settingsRows().size(), 2u);

  // Nothing but a number is written to N, and an unknown column is no column.
  values.N = "1) OR (1=1";
  EXPECT_THROW(kiwa::SaveSettingsRow("N", "定義設定", "PC-2", values), kiwa::EConvertError);
  EXPECT_THROW(kiwa::SaveSettingsRow("S3", "定義設定", "PC-2", values), kura::Exception);
  EXPECT_EQ(settingsRows().size(), 2u);
}

// The block written for the settings' values before reading.
const char* const kInitialBlock =
    "[設定]\r\n日付読み=1\r\n稼動=1\r\n空白セル読み=0\r\nフォント定義=20,26,30,50,70,80,90,100\r\n"
    "拡大設定=1\r\n色設定=1\r\n文字隠蔽=1\r\n患者簡易抽出=furigana1,tel1,tel2\r\n"
    "電話簡易抽出=furigana1,tel1,tel2\r\n予定検索設定=idno;furigana1,tel1,kani\r\n"
    "予約追加時一覧設定=namae1,furigana1,tel1,tel2\r\n表示形式=1\r\n曜日No=1\r\n年間月=1\r\n"
    "マイカレンダー=1\r\n画面分割=1\r\n本日予定表示=1\r\n主ソート=\r\n副ソート=\r\nパスワード=\r\n"
    "クライアント名=\r\n各クライアントの設定=\r\n休診曜日=0\r\n抽出一覧選択初期=0\r\n"
    "抽出一覧選択ソート=0\r\n明細領収書・西暦日付チェック=0\r\n明細領収書・明細チェック=0\r\n"
    "集計表示No=1\r\n最近の患者選択=\r\n最近の患者選択No=0\r\n印刷表示色=0\r\n"
    "印刷時ダイレクト印刷=0\r\n印刷時切り取り線=0\r\n印刷時印刷初期値=0\r\n電話ポート=\r\n"
    "電話タイプ=0\r\nエディタNo=1\r\n[END]\r\n";

TEST_F(SettingsRowTest, SavingTheViewSettingsWritesTheBlockAndMarksTheBackupDue) {
  makeMmTable();
  kiwa::MmExecMemo("INSERT INTO mm_t (syu, chk, memo) VALUES ('autobackup', false, :memo)", "");
  ASSERT_FALSE(kiwa::AutoBackupDue());
  // A computer without a row reads the values before reading, and its first save inserts the row.
  kiwa::LoadViewSettings();
  kiwa::SaveViewSettings();
  EXPECT_EQ(settingsRows(),
            std::vector<std::string>{"定義設定|O'Neil's PC||||||" + std::string(kInitialBlock)});
  EXPECT_TRUE(kiwa::AutoBackupDue());
  EXPECT_EQ(directory(), kiwa::DataPath);

  // Values travel through the row unchanged; a zoom, colour, view kind or base month of 0 is
  // written as 1.
  kiwa::ZoomLevel = 0;
  kiwa::ViewKind = 3;
  kiwa::ClientName = "受付'1";
  kiwa::CarriedViewSettings.denwaPort = "COM3";
  kiwa::CarriedViewSettings.insatuDirect = true;
  kiwa::SaveViewSettings();
  kiwa::ViewKind = 1;
  kiwa::ClientName.clear();
  kiwa::CarriedViewSettings = {};
  kiwa::LoadViewSettings();
  EXPECT_EQ(kiwa::ZoomLevel, 1);
  EXPECT_EQ(kiwa::ViewKind, 3);
  EXPECT_EQ(kiwa::ClientName, "受付'1");
  EXPECT_EQ(kiwa::CarriedViewSettings.denwaPort, "COM3");
  EXPECT_TRUE(kiwa::CarriedViewSettings.insatuDirect);
  EXPECT_EQ(settingsRows().size(), 1u);
}

TEST_F(SettingsRowTest, EachLineGoesToTheFirstKeyItNames) {
  struct Case {
    std::string line;
    std::function<std::string()> value;
    std::string expected;
  };
  auto text = [](const std::string& value) { return [&value] { return value; }; };
  auto number = [](const int& value) { return [&value] { return std::to_string(value); }; };
  auto flag = [](const bool& value) { return [&value] { return std::string(value ? "1" : "0"); }; };
  kiwa::TCarriedViewSettings& carried = kiwa::CarriedViewSettings;
  const std::vector<Case> cases = {
      {"日付読み=2", number(kiwa::DateReadMode), "2"},
      {"日付読み=0", number(kiwa::DateReadMode), "1"},  // 0 gives 1
      {"表示形式=0", number(kiwa::ViewKind), "1"},
      {"表示形式=x", number(kiwa::ViewKind), "1"},  // no number reads as 0
      {"エディタNo=3", number(kiwa::EditorNo), "3"},
      {"休診曜日=", number(carried.kyusinYoubi), "1"},  // empty gives 1, 0 stays
      {"休診曜日=0", number(carried.kyusinYoubi), "0"},
      {"空白セル読み=1", flag(kiwa::ReadBlankCells), "1"},
      {"空白セル読み=2", flag(kiwa::ReadBlankCells), "0"},
      {"文字隠蔽=0", flag(kiwa::HideCharacters), "0"},
      {"フォント定義=", text(kiwa::ZoomList), ""},
      {"患者簡易抽出=", text(carried.kanjaKanniTyusyutu), "furigana1;tel1;tel2"},
      {"予定検索設定=", text(carried.yoteiKensaku), "idno,furigana1,tel1,kani"},
      {"予約追加時一覧設定=", text(carried.yoyakuTuikaItiran), "idno,furigana1,tel1"},
      {"パスワード=abc", text(kiwa::StartPassword), "abc"},
      // クライアント名 is looked for before パスワード.
      {"クライアント名=パスワード=x", text(kiwa::ClientName), "パスワード=x"},
      {"クライアント名=パスワード=x", text(kiwa::StartPassword), ""},
      // A key's name inside a later key's name does not catch the line.
      {"最近の患者選択No=4", number(carried.saikinKanjaNo), "4"},
      {"最近の患者選択No=4", text(carried.saikinKanja), ""},
      // Written, never read.
      {"印刷時切り取り線=1", flag(carried.insatuKiritori), "0"},
      // 電話ポート, 電話タイプ and エディタNo are found by the key alone.
      {"電話ポート COM3=COM4", text(carried.denwaPort), "COM4"},
      {"X電話タイプ:=2", number(carried.denwaType), "2"},
      {"最近の患者選択=電話ポート", text(carried.denwaPort), ""},
      {"最近の患者選択=電話ポート", text(carried.saikinKanja), "電話ポート"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    storeViewBlock("[設定]\r\n" + c.line + "\r\n[END]");
    kiwa::LoadViewSettings();
    EXPECT_EQ(c.value(), c.expected);
  }
  // The first line is never a setting, and a text of one line changes nothing.
  storeViewBlock("日付読み=3");
  kiwa::DateReadMode = 5;
  kiwa::LoadViewSettings();
  EXPECT_EQ(kiwa::DateReadMode, 1);
}

TEST_F(SettingsRowTest, ColumnWidthsPerZoomLevel) {
  EXPECT_EQ(kiwa::LoadColumnWidths("no,namae1", "MainForm", "定義設定", 1), "60,60");
  EXPECT_EQ(kiwa::LoadColumnWidths("no,namae1", "MainForm", "定義設定", 2), ",");
  // A column without an entry gets eight widths of 60, the new one in its zoom level's place.
  kiwa::SaveColumnWidth("MainForm", "no,namae1", 120, 3, 2);
  EXPECT_EQ(settingsRows(), std::vector<std::string>{"定義設定|O'Neil's PC|||||[MainForm]\r\n"
                                                     "namae1=60,60,120,60,60,60,60,60|"});
  kiwa::SaveColumnWidth("MainForm", "no,namae1", 90, 1, 2);
  kiwa::SaveColumnWidth("TDustF", "no,namae1", 70, 3, 1);
  EXPECT_EQ(kiwa::LoadColumnWidths("no,namae1", "MainForm", "定義設定", 3), ",120");
  EXPECT_EQ(kiwa::LoadColumnWidths("no,namae1", "MainForm", "定義設定", 1), "60,90");
  EXPECT_EQ(kiwa::LoadColumnWidths("no,namae1", "TDustF", "定義設定", 3), "70,");
  EXPECT_EQ(settingsRows().size(), 1u);
}

}  // namespace
}  // namespace kiwa_test
