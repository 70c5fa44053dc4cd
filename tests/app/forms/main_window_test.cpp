#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/core/EncryptionPF.h"
#include "app/core/file_helpers.h"
#include "tests/app/forms/formtest_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_http_server.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

const char* kLocalSettings =
    "[定義]\r\nタイプ=ローカル版\r\nseihinname=キワ３\r\nproname=kiwa3.exe\r\ndataph=kiwa3data\r\n"
    "tablepassword=pw\r\n名前1=山田\r\n[更新]\r\nローカルコンピュータ名=PC1\r\n[フォルダ設定]\r\n";

// The menu of the main window in the local edition with one empty data set, after its first
// showing: name | caption | Tag | shortcut | state.
const char* kExpectedMenu =
    "menu file0 | ファイル(&F) | - |  |\n"
    "menu   file6 | データの新規作成(&N) | 60 | Ctrl+N |\n"
    "menu   dataselect0 | データの切り替え(&O) | - |  | disabled\n"
    "menu   D1 | データフォルダを開く | 54 |  |\n"
    "menu   file5 | ファイル保存(&F) | - |  | disabled\n"
    "menu     txtsave | TEXTファイル(&T) | 57 |  |\n"
    "menu     csvsave | CSVファイル(&C) | 57 |  |\n"
    "menu   TextOutView1 | ファイル保存先フォルダを開く | 55 |  |\n"
    "menu   csvinportg | CSVデータの取り込み | 56 |  |\n"
    "menu   gomig | データゴミ箱(&D) | 2 |  | disabled\n"
    "menu   exit1 | キワの終了(&X) | 99 |  |\n"
    "menu hensyu0 | データ編集(&E) | - |  |\n"
    "menu   file1 | データ追加(&A) | 1 | F2 |\n"
    "menu   teiseig | データ訂正(&U) | 2 | F3 | disabled\n"
    "menu   file3 | データ閲覧 (Enter) | 3 |  | disabled\n"
    "menu   searthen1 | データ切り取り(&T) | 6 | Ctrl+X |\n"
    "menu   searthen2 | データコピー(&C) | 7 | Ctrl+C |\n"
    "menu   searthen3 | データ貼り付け(&P) | 8 | Ctrl+V |\n"
    "menu   searthen4 | データ削除(&D) | 9 | Ctrl+D |\n"
    "menu   EditOpen1 | エディタで訂正 | 92 | Ctrl+F3 |\n"
    "menu   EditOpen2 | エディタで閲覧 (Ctrl+Enter) | 93 |  |\n"
    "menu   searthen5 | 全データ選択(&S) | 10 | Ctrl+A |\n"
    "menu   searthen6 | 全データ選択解除(&K) | 20 |  |\n"
    "menu   searthen7 | セル内容コピー | 94 |  |\n"
    "menu   searthen8 | アイテムを開く(&I) | 90 | Ctrl+F4 | disabled\n"
    "menu Tyu0 | 抽出 | - |  |\n"
    "menu   tyusyutu1 | データの抽出 | 91 | F5 |\n"
    "menu hizukehen | 日付操作(&J) | - |  |\n"
    "menu show0 | 表示 | - |  |\n"
    "menu   hyojikeisikig | 表示形式(&T) | - |  |\n"
    "menu   show1 | 拡大率切替(&K) | - |  |\n"
    "menu   show2 | 表示色変更(&C) | - |  |\n"
    "menu   kijunyoubig | 週間表示の基準曜日(&W) | - |  |\n"
    "menu   SyukeiTukiHen | 年間表示の基準月(&C) | - |  |\n"
    "menu   mainsort0 | 主ソート(&S) (Shift+F1) | - |  |\n"
    "menu   subsort0 | 副ソート(&S) | - |  |\n"
    "menu   mycalender0 | マイカレンダーをタイトル表示(&T) | - |  |\n"
    "menu     mycalender1 | 表示する | 29 |  |\n"
    "menu     mycalender2 | 表示しない | 30 |  |\n"
    "menu Ararm0 | アラーム(&A) | - |  |\n"
    "menu   Ararm2 | 簡単アラーム(&E) | 21 |  |\n"
    "menu   Ararm1 | データアラーム(&D) | 22 |  | disabled\n"
    "menu   N8 | アラームのリスト | 23 |  |\n"
    "menu calender0 | カレンダー(&C) | - |  |\n"
    "menu   calender1 | えとカレンダー(&C) | 37 |  |\n"
    "menu   calender2 | マイカレンダー編集(&E) | 38 |  |\n"
    "menu N1 | 環境設定 | - |  |\n"
    "menu   passwordset0 | 起動パスワード設定(&P) | 1 |  |\n"
    "menu   kan2 | エディタの設定(&E) | 2 |  |\n"
    "menu   kan3 | 定義設定(&D) | 3 |  |\n"
    "menu   Kan4 | 各選択設定(&S) | - |  |\n"
    "menu   tangog | 単語編集 | 4 |  |\n"
    "menu   Kan5 | 日付読み(&Y) | - |  |\n"
    "menu     SyosaiYomi1 | 曜日も読む | 26 |  |\n"
    "menu     SyosaiYomi2 | 通常 | 27 |  |\n"
    "menu     N4 | 年は省く | 28 |  |\n"
    "menu   BackUp | バックアップ・復元(B) | - |  |\n"
    "menu     bk1 | バックアップ | 51 |  |\n"
    "menu     fuku1 | 自動バックアップから復元 (&A) | 52 |  |\n"
    "menu     M1 | 手動バックアップから復元 (&M) | 53 |  |\n"
    "menu   honjituyoteig | 初回起動時に本日の予定表示(&H) | - |  |\n"
    "menu     FMsg1 | する | 11 |  |\n"
    "menu     FMsg2 | しない | 12 |  |\n"
    "menu   cellhen0 | セル幅編集 | - |  |\n"
    "menu     cellhen1 | する | 110 |  |\n"
    "menu     cellhen2 | しない | 111 |  | checked\n"
    "menu   cellWg | セル幅変更 | 112 | Shift+F3 | hidden\n"
    "menu info | 使用者 | - |  |\n"
    "menu   siyosyajohog | 使用者　山田 | - |  |\n"
    "menu   pcnameg | コンピュータ設定名 | - |  |\n"
    "menu   info2 | 現データ　c:\\sorakaze\\kiwa3\\kiwa3data\\家庭 | - |  |\n"
    "menu help0 | ヘルプ(&H) | - |  |\n"
    "menu   online1 | ソフトウェア開発部　ホームページを開く(&W) | 101 |  |\n"
    "menu   verupg | バージョンアップ(&V) | 102 |  | disabled\n"
    "menu   helpkosin | ヘルプ更新(&H) | 103 |  |\n"
    "menu   online5 | 開発元に問い合わせ | 104 |  |\n"
    "menu   info3 | ヘルプテキストファイルを開く(&M) | 106 |  |\n"
    "menu   info4 | ヘルプを開く(&H) (F1) | 107 |  |\n"
    "menu   Verinfo | ﾊﾞｰｼﾞｮﾝ 3.013_1 2015年5月21日 | - |  |\n"
    "menu   N2 | てすと | - |  |\n";

class MainWindowTest : public ::testing::Test {
 protected:
  fs::path ProgramFolder() const { return folder_.DriveC() / "sorakaze" / "kiwa3"; }
  void WriteSettings(const std::string& text, const char* key = "grumbifo") {
    kiwa::ForceFolder("c:\\sorakaze\\kiwa3");
    kiwa::EncryptTextToFile(text, key, "c:\\sorakaze\\kiwa3\\kiwa3kihon.dat");
  }
  // A data set of PC1 made from the repository's definition, and mm_t in the program folder.
  void AddDataSet(const std::string& name) {
    if (!fs::exists(ProgramFolder() / "mm_t.dat")) {
      kiwa_fixture::MakeMmTable("c:\\sorakaze\\kiwa3", "pw");
    }
    kiwa_fixture::MakeDataSet("c:\\sorakaze\\kiwa3\\kiwa3data\\" + name, "pw", "PC1");
  }
  DriverRun Start(const std::string& script, const std::string& computer = "PC1",
                  const std::vector<std::string>& environment = {}) {
    return RunFormtest(folder_, {"--startup", "--computer", computer}, script, environment);
  }
  TempFolder folder_;
};

TEST_F(MainWindowTest, WithoutTheSettingsFileTheProgramEndsAfterItsBox) {
  DriverRun run = Start("answer OK\n");
  EXPECT_EQ(run.Text(),
            "box 確認 | の基本定義ファイルがありません。 | OK\n"
            "speech 0 確認 の基本定義ファイルがありません。 OK\n"
            "started\n"
            "answer OK\n"
            "ended terminated\n")
      << run.errors;
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "sorakaze"));
}

TEST_F(MainWindowTest, NoDataSetAndNoClosesTheWindow) {
  WriteSettings(kLocalSettings);
  DriverRun run = Start("answer いいえ\n");
  EXPECT_EQ(
      run.Text(),
      "started\n"
      "box データ作成の確認 | データファイルがありませんので新規に作成しますか | はい,いいえ\n"
      "speech 0 データ作成の確認 データファイルがありませんので新規に作成しますか はい いいえ\n"
      "answer いいえ\n"
      "ended closed\n")
      << run.errors;
  EXPECT_TRUE(fs::is_directory(ProgramFolder() / "kiwa3data"));
  EXPECT_FALSE(fs::exists(ProgramFolder() / "Haset.ini"));
}

TEST_F(MainWindowTest, ASettingsFileOnlyTheSecondKeyOpensAndAStaleDataSetNameIsCorrected) {
  WriteSettings(kLocalSettings, "pakrult4");
  AddDataSet("家庭");
  AddDataSet("仕事");
  fs::create_directories(ProgramFolder() / "kiwa3data" / "空");         // no yotei_t.dat
  WriteFile(ProgramFolder() / "Haset.ini", "[データ]\r\nパス=空\r\n");  // saved in UTF-8
  DriverRun run = Start("menu\nclose\n");
  ASSERT_GE(run.lines.size(), 3u) << run.errors;
  EXPECT_EQ(run.lines[1], "window 2024年 3月 5日 火曜   0件　 [仕事] キワ３");
  std::string text = run.Text();
  // The data set named by Haset.ini holds no records: the first data set takes its place and is
  // written back in Shift-JIS.
  EXPECT_NE(text.find("menu     S_1 | 仕事 | 31 |  | checked\n"), std::string::npos) << text;
  EXPECT_NE(text.find("menu     S_2 | 家庭 | 32 |  |\n"), std::string::npos) << text;
  EXPECT_NE(text.find("menu     S_3 | 空 | 33 |  |\n"), std::string::npos) << text;
  EXPECT_NE(text.find("menu   dataselect0 | データの切り替え(&O) | - |  |\nmenu     S_1"),
            std::string::npos);
  EXPECT_NE(text.find("menu   info2 | 現データ　c:\\sorakaze\\kiwa3\\kiwa3data\\仕事 | - |  |\n"),
            std::string::npos);
  EXPECT_NE(text.find("menu   siyosyajohog | 使用者　山田 | - |  |\n"), std::string::npos);
  EXPECT_EQ(ReadFile(ProgramFolder() / "Haset.ini"),
            "[\x83\x66\x81\x5b\x83\x5e]\r\n\x83\x70\x83\x58=\x8e\x64\x8e\x96\r\n");
  EXPECT_EQ(run.lines.back(), "ended closed");
}

TEST_F(MainWindowTest, AClientThatCannotFindTheServerEnds) {
  WriteSettings(
      "[定義]\r\nタイプ=サーバー版\r\nseihinname=キワ３\r\nproname=kiwa3.exe\r\n"
      "[更新]\r\nサーバーコンピュータ名=no-such-host.invalid\r\n");
  DriverRun run = Start("answer OK\n", "PC2");
  EXPECT_EQ(
      run.Text(),
      "box 確認 | サーバーのｱﾄﾞﾚｽが取得できません\\nサーバーのパソコンが起動していないか\\n"
      "ネットワークの接続ができていない場合があります。 | OK\n"
      "speech 0 確認 サーバーのｱﾄﾞﾚｽが取得できません\\nサーバーのパソコンが起動していないか\\n"
      "ネットワークの接続ができていない場合があります。 OK\n"
      "started\n"
      "answer OK\n"
      "ended terminated\n")
      << run.errors;
}

TEST_F(MainWindowTest, AStalledProbeSiteHoldsNothingUp) {
  // The probe page sends its headers and then a byte every 100 ms: the probe waits on its own
  // thread, and start-up goes on at once.
  LoopbackHttpServer site(folder_.Path());
  WriteSettings(kLocalSettings);
  AddDataSet("家庭");
  auto start = std::chrono::steady_clock::now();
  DriverRun run = Start("close\n", "PC1", {"KIWA3_PROBE_URL=" + site.BaseUrl() + "trickle/100000"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(run.Text(), "started\nended closed\n") << run.errors;
}

TEST_F(MainWindowTest, TheFixedMenu) {
  WriteSettings(kLocalSettings);
  AddDataSet("家庭");
  DriverRun run = Start("menu\nclose\n");
  std::string expected = "started\nwindow 2024年 3月 5日 火曜   0件　 [家庭] キワ３\n";
  expected += kExpectedMenu;
  expected += "ended closed\n";
  EXPECT_EQ(run.Text(), expected) << run.errors;
}

// The grid of the day view on a fixture of five visible records a day up to 1 March 2025: the
// current cell moves with the keys, the memo pane follows the row and keeps it within the row.
TEST_F(MainWindowTest, TheGridShowsTheDayWithItsMemoPane) {
  kiwa_fixture::TFixture fixture;
  fixture.lastDate = 20250301;
  fixture.days = 14;
  fixture.viewSettings = {{"本日予定表示", "0"}};
  const kiwa_fixture::TBuilt built = kiwa_fixture::BuildFixture(fixture);
  {
    kiwa_fixture::TFixtureDatabase database(built.dataFolder, fixture.settings.tablePassword);
    database.Execute("UPDATE yotei_t SET memo1='持ち物' WHERE idno=133");
  }
  const std::string script =
      "cell\nkey Down\ncell\nkey Right\nkey Right\ncell\nkey Up\ncell\nclose\n";
  DriverRun run =
      RunFormtest(folder_, {"--startup", "--computer", "PC1", "--now", "2025/03/01 10:00:00"},
                  "menu\n" + script);
  ASSERT_GE(run.lines.size(), 2u) << run.errors;
  EXPECT_EQ(run.lines[1], "window 2025年 3月 1日 土曜   5件　 [家庭] キワ３");
  std::string cells;
  for (const std::string& line : run.lines) {
    if (line.rfind("cell ", 0) == 0) cells += line + "\n";
  }
  EXPECT_EQ(cells,
            "cell 1 0 1 | memo \n"
            "cell 2 0 2 | memo 持ち物\n"
            "cell 2 2 1100 | memo 持ち物\n"
            "cell 1 2 900 | memo \n")
      << run.Text() << run.errors;

  // A day without records: one empty row, the memo pane empty.
  run = RunFormtest(folder_, {"--startup", "--computer", "PC1", "--now", "2025/03/02 10:00:00"},
                    "menu\ncell\nkey Down\ncell\nclose\n");
  ASSERT_GE(run.lines.size(), 2u) << run.errors;
  EXPECT_EQ(run.lines[1], "window 2025年 3月 2日 日曜   0件　 [家庭] キワ３");
  EXPECT_NE(run.Text().find("cell 1 0  | memo \ncell 1 0  | memo \n"), std::string::npos)
      << run.Text();
}

}  // namespace
}  // namespace kiwa_test
