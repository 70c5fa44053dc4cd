/*
 * Starts the whole main window in the form test driver and checks what it prints and what it
 * leaves on disk. A test first prepares the program folder on a temporary drive C, with an
 * encrypted settings file and data sets or with a built fixture, then runs a script and compares
 * the printed lines. The tests go from start-ups that end early, through the choice of data set
 * and the independence from a slow web site, to the full menu and the day grid with its memo pane.
 * Preparation must come before the run, because start-up reads these files.
 */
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

// Several values have to agree with the helpers below: tablepassword is the "pw" the tables are
// made with, the local computer name is the PC1 that Start passes by default, and dataph is the
// folder AddDataSet puts its data sets in. The user name 山田 comes back in the menu.
const char* kLocalSettings =
    "[定義]\r\nタイプ=ローカル版\r\nseihinname=キワ３\r\nproname=kiwa3.exe\r\ndataph=kiwa3data\r\n"
    "tablepassword=pw\r\n名前1=山田\r\n[更新]\r\nローカルコンピュータ名=PC1\r\n[フォルダ設定]\r\n";

// The menu of the main window in the local edition with one empty data set and the view settings
// as a new data set has them, after start-up: name | caption | Tag | shortcut | state. Without
// records the commands on records are hidden.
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
    "menu   teiseig | データ訂正(&U) | 2 | F3 | hidden\n"
    "menu   file3 | データ閲覧 (Enter) | 3 |  | hidden\n"
    "menu   searthen1 | データ切り取り(&T) | 6 | Ctrl+X | hidden\n"
    "menu   searthen2 | データコピー(&C) | 7 | Ctrl+C | hidden\n"
    "menu   searthen3 | データ貼り付け(&P) | 8 | Ctrl+V | hidden\n"
    "menu   searthen4 | データ削除(&D) | 9 | Ctrl+D | hidden\n"
    "menu   EditOpen1 | エディタで訂正 | 92 | Ctrl+F3 | hidden\n"
    "menu   EditOpen2 | エディタで閲覧 (Ctrl+Enter) | 93 |  | hidden\n"
    "menu   searthen5 | 全データ選択(&S) | 10 | Ctrl+A | hidden\n"
    "menu   searthen6 | 全データ選択解除(&K) | 20 |  | hidden\n"
    "menu   searthen7 | セル内容コピー | 94 |  | hidden\n"
    "menu   searthen8 | アイテムを開く(&I) | 90 | Ctrl+F4 | disabled\n"
    "menu Tyu0 | 抽出 | - |  |\n"
    "menu   tyusyutu1 | データの抽出 | 91 | F5 |\n"
    "menu hizukehen | 日付操作(&J) | - |  |\n"
    "menu   A_1 | 何日前後(&P) マイナスで前　プラスで後に移動 | 11 |  |\n"
    "menu   A_2 | 日付ジャンプ(&J)   Ctrl+J | 12 |  |\n"
    "menu   A_3 | 本日に戻る(&H)   Ctrl+Shift+Home | 13 |  |\n"
    "menu   A_4 | １日前へ(&E)   PageUp | 14 |  |\n"
    "menu   A_5 | １日後へ(&L)  PageDown | 15 |  |\n"
    "menu   A_6 | １週間前へ(&U)   Ctrl+PageUp | 16 |  |\n"
    "menu   A_7 | １週間後へ(&D)   Ctrl+PageDown | 17 |  |\n"
    "menu   A_8 | 前のデータ登録日へ(&B)   Ctrl+上矢印キー | 18 |  |\n"
    "menu   A_9 | 次のデータ登録日へ(&T)   Ctrl+下矢印キー | 19 |  |\n"
    "menu show0 | 表示 | - |  |\n"
    "menu   hyojikeisikig | 表示形式(&T) | - |  |\n"
    "menu     B_1 | 日間表示(&D) | 21 |  | checked\n"
    "menu     B_2 | 週間表示(&W) | 22 |  |\n"
    "menu     B_3 | 月間表示(&M) | 23 |  |\n"
    "menu     B_4 | 年間表示(&Y) | 24 |  |\n"
    "menu     B_5 | 期間設定入力 | 25 |  |\n"
    "menu   show1 | 拡大率切替(&K) | - |  |\n"
    "menu     E_1 | (0)標準 | 51 |  | checked\n"
    "menu     E_2 | (1)拡大1 | 52 |  |\n"
    "menu     E_3 | (2)拡大2 | 53 |  |\n"
    "menu     E_4 | (3)拡大3 | 54 |  |\n"
    "menu     E_5 | (4)拡大4 | 55 |  |\n"
    "menu     E_6 | (5)拡大5 | 56 |  |\n"
    "menu     E_7 | (6)拡大6 | 57 |  |\n"
    "menu     E_8 | (7)拡大7 | 58 |  |\n"
    "menu   show2 | 表示色変更(&C) | - |  |\n"
    "menu     F_1 | 白黒 | 61 |  | checked\n"
    "menu     F_2 | 白黒反転 | 62 |  |\n"
    "menu     F_3 | 黒黄 | 63 |  |\n"
    "menu     F_4 | 黒黄反転 | 64 |  |\n"
    "menu     F_5 | 黒緑 | 65 |  |\n"
    "menu     F_6 | 黒緑反転 | 66 |  |\n"
    "menu     F_7 | 青黄 | 67 |  |\n"
    "menu     F_8 | 青黄反転 | 68 |  |\n"
    "menu   kijunyoubig | 週間表示の基準曜日(&W) | - |  |\n"
    "menu     C_1 | 日曜日(&S) | 31 |  | checked\n"
    "menu     C_2 | 月曜日(&M) | 32 |  |\n"
    "menu     C_3 | 火曜日(&T) | 33 |  |\n"
    "menu     C_4 | 水曜日(&W) | 34 |  |\n"
    "menu     C_5 | 木曜日(&S) | 35 |  |\n"
    "menu     C_6 | 金曜日(&F) | 36 |  |\n"
    "menu   SyukeiTukiHen | 年間表示の基準月(&C) | - |  |\n"
    "menu     D_1 | １月 | 39 |  | checked\n"
    "menu     D_2 | ２月 | 40 |  |\n"
    "menu     D_3 | ３月 | 41 |  |\n"
    "menu     D_4 | ４月 | 42 |  |\n"
    "menu     D_5 | ５月 | 43 |  |\n"
    "menu     D_6 | ６月 | 44 |  |\n"
    "menu     D_7 | ７月 | 45 |  |\n"
    "menu     D_8 | ８月 | 46 |  |\n"
    "menu     D_9 | ９月 | 47 |  |\n"
    "menu     D_10 | １０月 | 48 |  |\n"
    "menu     D_11 | １１月 | 49 |  |\n"
    "menu     D_12 | １２月 | 50 |  |\n"
    "menu   mainsort0 | 主ソート(&S) (Shift+F1) | - |  |\n"
    "menu     M_1 | 日付 | 21 timeline |  |\n"
    "menu     M_2 | 開始時刻 | 22 gikoku1 |  |\n"
    "menu     M_3 | 終了時刻 | 23 gikoku2 |  |\n"
    "menu     M_4 | 予定 | 24 koumoku1 |  |\n"
    "menu     M_5 | 場所 | 25 koumoku2 |  |\n"
    "menu     M_6 | 相手 | 26 koumoku3 |  |\n"
    "menu     M_7 | 分類 | 27 slistn1 |  |\n"
    "menu     M_8 | 分類2 | 28 slistn2 |  |\n"
    "menu     M_9 | 分類3 | 29 slistn3 |  |\n"
    "menu     M_10 | 分類4 | 30 slistn4 |  |\n"
    "menu     M_11 | 分類5 | 31 slistn5 |  |\n"
    "menu     M_12 | 金額 | 32 num1 |  |\n"
    "menu     M_13 | 期限 | 33 hizuke1 |  |\n"
    "menu     M_14 | リンク | 34 url1 |  |\n"
    "menu   subsort0 | 副ソート(&S) | - |  |\n"
    "menu     S_1 | 日付 | 41 timeline |  |\n"
    "menu     S_2 | 開始時刻 | 42 gikoku1 |  |\n"
    "menu     S_3 | 終了時刻 | 43 gikoku2 |  |\n"
    "menu     S_4 | 予定 | 44 koumoku1 |  |\n"
    "menu     S_5 | 場所 | 45 koumoku2 |  |\n"
    "menu     S_6 | 相手 | 46 koumoku3 |  |\n"
    "menu     S_7 | 分類 | 47 slistn1 |  |\n"
    "menu     S_8 | 分類2 | 48 slistn2 |  |\n"
    "menu     S_9 | 分類3 | 49 slistn3 |  |\n"
    "menu     S_10 | 分類4 | 50 slistn4 |  |\n"
    "menu     S_11 | 分類5 | 51 slistn5 |  |\n"
    "menu     S_12 | 金額 | 52 num1 |  |\n"
    "menu     S_13 | 期限 | 53 hizuke1 |  |\n"
    "menu     S_14 | リンク | 54 url1 |  |\n"
    "menu   mycalender0 | マイカレンダーをタイトル表示(&T) | - |  |\n"
    "menu     mycalender1 | 表示する | 29 |  | checked\n"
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
    "menu     slistn1 | 分類 | 15 |  |\n"
    "menu     slistn2 | 分類2 | 16 |  |\n"
    "menu     slistn3 | 分類3 | 17 |  |\n"
    "menu     slistn4 | 分類4 | 18 |  |\n"
    "menu     slistn5 | 分類5 | 19 |  |\n"
    "menu   tangog | 単語編集 | 4 |  |\n"
    "menu   Kan5 | 日付読み(&Y) | - |  |\n"
    "menu     SyosaiYomi1 | 曜日も読む | 26 |  | checked\n"
    "menu     SyosaiYomi2 | 通常 | 27 |  |\n"
    "menu     N4 | 年は省く | 28 |  |\n"
    "menu   BackUp | バックアップ・復元(B) | - |  |\n"
    "menu     bk1 | バックアップ | 51 |  |\n"
    "menu     fuku1 | 自動バックアップから復元 (&A) | 52 |  |\n"
    "menu     M1 | 手動バックアップから復元 (&M) | 53 |  |\n"
    "menu   honjituyoteig | 初回起動時に本日の予定表示(&H) | - |  |\n"
    "menu     FMsg1 | する | 11 |  | checked\n"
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

// Each test gets its own temporary drive C, so no settings file or data set is carried from one
// test to the next. The order within a test is WriteSettings, AddDataSet where needed, then Start.
class MainWindowTest : public ::testing::Test {
 protected:
  fs::path ProgramFolder() const { return folder_.DriveC() / "sorakaze" / "kiwa3"; }
  // The default key is the one most tests here use; passing the other one tests that start-up also
  // tries a second key.
  void WriteSettings(const std::string& text, const char* key = "grumbifo") {
    // The folder has to be there before the file is written into it, since a fresh drive C does
    // not contain it.
    kiwa::ForceFolder("c:\\sorakaze\\kiwa3");
    kiwa::EncryptTextToFile(text, key, "c:\\sorakaze\\kiwa3\\kiwa3kihon.dat");
  }
  // A data set of PC1 made from the repository's definition, and mm_t in the program folder.
  void AddDataSet(const std::string& name) {
    // mm_t belongs to the program folder and is shared by its data sets, so it is made with the
    // first one; a second call, as for 仕事 after 家庭, must not make it again.
    if (!fs::exists(ProgramFolder() / "mm_t.dat")) {
      kiwa_fixture::MakeMmTable("c:\\sorakaze\\kiwa3", "pw");
    }
    kiwa_fixture::MakeDataSet("c:\\sorakaze\\kiwa3\\kiwa3data\\" + name, "pw", "PC1");
  }
  // Passes no --now, unlike the grid test, so the date is the driver's own: the titles expected
  // after this start show 5 March 2024. environment holds NAME=value entries for the driver's
  // process.
  DriverRun Start(const std::string& script, const std::string& computer = "PC1",
                  const std::vector<std::string>& environment = {}) {
    return RunFormtest(folder_, {"--startup", "--computer", computer}, script, environment);
  }
  TempFolder folder_;
};

TEST_F(MainWindowTest, WithoutTheSettingsFileTheProgramEndsAfterItsBox) {
  DriverRun run = Start("answer OK\n");
  // The box and its speech stand before "started": start-up itself raises the box, and the program
  // ends only once it has been answered.
  EXPECT_EQ(run.Text(),
            "box 確認 | の基本定義ファイルがありません。 | OK\n"
            "speech 0 確認 の基本定義ファイルがありません。 OK\n"
            "started\n"
            "answer OK\n"
            "ended terminated\n")
      << run.errors;
  // A start that fails for want of settings must leave the disk as it was, without even creating
  // the program folder.
  EXPECT_FALSE(fs::exists(folder_.DriveC() / "sorakaze"));
}

// The settings are valid but AddDataSet is not called, so start-up has nothing to open and asks
// whether to create a data set.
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
  // The folder for the data sets is created even though the answer was いいえ, but Haset.ini is not,
  // as there is no data set whose name it could keep.
  EXPECT_TRUE(fs::is_directory(ProgramFolder() / "kiwa3data"));
  EXPECT_FALSE(fs::exists(ProgramFolder() / "Haset.ini"));
}

TEST_F(MainWindowTest, ASettingsFileOnlyTheSecondKeyOpensAndAStaleDataSetNameIsCorrected) {
  WriteSettings(kLocalSettings, "pakrult4");
  // Two real data sets are needed: with one only, as in the full menu test, the switching menu is
  // disabled.
  AddDataSet("家庭");
  AddDataSet("仕事");
  fs::create_directories(ProgramFolder() / "kiwa3data" / "空");         // no yotei_t.dat
  WriteFile(ProgramFolder() / "Haset.ini", "[データ]\r\nパス=空\r\n");  // saved in UTF-8
  DriverRun run = Start("menu\nclose\n");
  // Stops the test before lines[1] and lines.back() are read; a driver that failed to start would
  // otherwise be read past its end.
  ASSERT_GE(run.lines.size(), 3u) << run.errors;
  EXPECT_EQ(run.lines[1], "window 2024年 3月 5日 火曜   0件　 [仕事] キワ３");
  std::string text = run.Text();
  // The data set named by Haset.ini holds no records: the first data set takes its place and is
  // written back in Shift-JIS.
  EXPECT_NE(text.find("menu     S_1 | 仕事 | 31 |  | checked\n"), std::string::npos) << text;
  // 家庭 was added first but is expected second, so the items do not stand in the order of creation.
  // The caption is part of the searched text because the sub sort menu uses the names S_1 and S_2
  // as well.
  EXPECT_NE(text.find("menu     S_2 | 家庭 | 32 |  |\n"), std::string::npos) << text;
  // A folder without records is no data set and has no item.
  EXPECT_EQ(text.find(" | 空 | "), std::string::npos) << text;
  // Searching across the line break checks two things at once: the state after the last bar is
  // empty, so the menu is enabled, and the first data set follows directly beneath it.
  EXPECT_NE(text.find("menu   dataselect0 | データの切り替え(&O) | - |  |\nmenu     S_1"),
            std::string::npos);
  EXPECT_NE(text.find("menu   info2 | 現データ　c:\\sorakaze\\kiwa3\\kiwa3data\\仕事 | - |  |\n"),
            std::string::npos);
  EXPECT_NE(text.find("menu   siyosyajohog | 使用者　山田 | - |  |\n"), std::string::npos);
  // Compared byte for byte, with escapes because this source is UTF-8 and the file is not. The
  // equality also shows that the UTF-8 content written above was replaced as a whole.
  EXPECT_EQ(ReadFile(ProgramFolder() / "Haset.ini"),
            "[\x83\x66\x81\x5b\x83\x5e]\r\n\x83\x70\x83\x58=\x8e\x64\x8e\x96\r\n");
  EXPECT_EQ(run.lines.back(), "ended closed");
}

// No data set is prepared, because start-up gives up at the server's name before it would need
// one.
TEST_F(MainWindowTest, AClientThatCannotFindTheServerEnds) {
  // The top-level name .invalid is reserved and never resolves, so the lookup fails on whatever
  // network the test runs. The server edition is what makes start-up look for a server at all.
  WriteSettings(
      "[定義]\r\nタイプ=サーバー版\r\nseihinname=キワ３\r\nproname=kiwa3.exe\r\n"
      "[更新]\r\nサーバーコンピュータ名=no-such-host.invalid\r\n");
  // PC2 is not the server named in the settings, so this computer starts as a client.
  DriverRun run = Start("answer OK\n", "PC2");
  // The doubled backslashes are meant: the driver prints a line break inside a box text as a
  // backslash and an n, which keeps each box on one line.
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
  // thread (at most 5 s), and start-up goes on at once. A start-up whose probe is answered at once,
  // on the same machine at the same time, is the measure, so a loaded machine does not count.
  LoopbackHttpServer site(folder_.Path());
  WriteSettings(kLocalSettings);
  // With a data set in place no box appears, so neither run waits for an answer and the times
  // measure start-up alone.
  AddDataSet("家庭");
  // Times the driver's process from launch to exit. The output is checked as well, since a run
  // that broke off early would look fast and make the comparison worthless.
  auto timed = [&](const std::vector<std::string>& environment) {
    auto start = std::chrono::steady_clock::now();
    DriverRun run = Start("close\n", "PC1", environment);
    EXPECT_EQ(run.Text(), "started\nended closed\n") << run.errors;
    return std::chrono::steady_clock::now() - start;
  };
  // The same server answers both runs, so they differ only in how the probe page behaves. The
  // quick one runs first and gives the time to subtract.
  auto answered = timed({"KIWA3_PROBE_URL=" + site.BaseUrl() + "no-such-page"});
  auto stalled = timed({"KIWA3_PROBE_URL=" + site.BaseUrl() + "trickle/100000"});
  // The bound is half of the probe's 5 s limit. If start-up waited for the probe, runs of 1 s and
  // 6 s would differ by 5 s and fail; 1 s and 1.4 s differ by 0.4 s and pass. A stalled run that
  // happens to be the faster gives a negative difference, which passes too.
  EXPECT_LT(stalled - answered, std::chrono::milliseconds(2500));
}

TEST_F(MainWindowTest, TheMenuAfterStartUp) {
  WriteSettings(kLocalSettings);
  // The name matters: the expected menu contains this data set's path in its info2 line.
  AddDataSet("家庭");
  DriverRun run = Start("menu\nclose\n");
  std::string expected = "started\nwindow 2024年 3月 5日 火曜   0件　 [家庭] キワ３\n";
  expected += kExpectedMenu;
  expected += "ended closed\n";
  // The whole output is compared, so an item added, moved, renamed or given another Tag, shortcut
  // or state fails here and has to be entered in kExpectedMenu.
  EXPECT_EQ(run.Text(), expected) << run.errors;
}

// The grid of the day view on a fixture of five visible records a day up to 1 March 2025: start-up
// speaks the title without the year and the first row once; the current cell moves with the keys,
// the memo pane follows the row and keeps it within the row.
TEST_F(MainWindowTest, TheGridShowsTheDayWithItsMemoPane) {
  // BuildFixture supplies settings and records together, so WriteSettings and AddDataSet are not
  // used here. The dates are plain numbers, year, month and day in one, and the 14 days end on
  // lastDate.
  kiwa_fixture::TFixture fixture;
  fixture.lastDate = 20250301;
  fixture.days = 14;
  fixture.viewSettings = {{"本日予定表示", "0"}};
  const kiwa_fixture::TBuilt built = kiwa_fixture::BuildFixture(fixture);
  {
    // The inner block closes the database before the driver's process opens the same tables.
    kiwa_fixture::TFixtureDatabase database(built.dataFolder, fixture.settings.tablePassword);
    // Record 133 is the second row of the day. Giving a memo to this row and none to the first
    // makes it visible whether the pane follows the cursor in both directions.
    database.Execute("UPDATE yotei_t SET memo1='持ち物' WHERE idno=133");
  }
  // The path is down one row, right two columns and up again. The last cell step shows that a
  // vertical move keeps the column, and the one before it that a move within the row keeps the
  // memo.
  const std::string script =
      "cell\nkey Down\ncell\nkey Right\nkey Right\ncell\nkey Up\ncell\nclose\n";
  // --now fixes the day shown. The first text is spoken at 50, so waiting 60 lets it come out
  // before the first cell line.
  DriverRun run =
      RunFormtest(folder_, {"--startup", "--computer", "PC1", "--now", "2025/03/01 10:00:00"},
                  "menu\nwait 60\n" + script);
  ASSERT_GE(run.lines.size(), 2u) << run.errors;
  EXPECT_EQ(run.lines[1], "window 2025年 3月 1日 土曜   5件　 [家庭] キワ３");
  std::string cells;
  for (const std::string& line : run.lines) {
    // Keeps the cell and speech lines and drops the menu. No wait follows the keys in the script,
    // so the speech delay does not pass again and the start-up text is the only speech expected.
    if (line.rfind("cell ", 0) == 0 || line.rfind("speech ", 0) == 0) cells += line + "\n";
  }
  // A cell line gives row, column, cell text and memo. Column 2 holds the start time as a number:
  // 1100 for 11:00 in row 2 and 900 for 9:00 in row 1, while the speech reads the latter as 9時 0分.
  EXPECT_EQ(cells,
            "speech 50  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item "
            "131 field 0 場所 item 131 field 1 分類 登録なし\n"
            "cell 1 0 1 | memo \n"
            "cell 2 0 2 | memo 持ち物\n"
            "cell 2 2 1100 | memo 持ち物\n"
            "cell 1 2 900 | memo \n")
      << run.Text() << run.errors;

  // A day without records: one empty row, the memo pane empty.
  run = RunFormtest(folder_, {"--startup", "--computer", "PC1", "--now", "2025/03/02 10:00:00"},
                    "menu\nwait 60\ncell\nkey Down\ncell\nclose\n");
  // run now holds the second start, so its length is checked anew before lines[1] is read.
  ASSERT_GE(run.lines.size(), 2u) << run.errors;
  // 2 March is the day after the fixture's last date, which makes it empty without changing the
  // data.
  EXPECT_EQ(run.lines[1], "window 2025年 3月 2日 日曜   0件　 [家庭] キワ３");
  // The three lines are searched as one text, so they must follow each other directly. The two
  // equal cell lines, taken before and after Down, show that the cursor has nowhere to go, and the
  // double space is the empty cell text.
  EXPECT_NE(
      run.Text().find("speech 50  3月 2日 日曜 0件　 登録なし\ncell 1 0  | memo \ncell 1 0  | "
                      "memo \n"),
      std::string::npos)
      << run.Text();
}

}  // namespace
}  // namespace kiwa_test
