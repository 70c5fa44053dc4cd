// The main window's record operations driven by keys and menu items on a small fixture: what each
// speaks and asks, the rows stored afterwards, the backup marked due, and the list choice of the
// paste target outside the day view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/forms/app_driver_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// The lines of a run that start with one of prefixes, leaving out the speech of boxes (which the
// box tests check).
std::string OpsLines(const DriverRun& run, const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& line : run.lines) {
    if (line.rfind("speech ", 0) == 0 && line.find(" 確認 ") != std::string::npos) continue;
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        text += line + "\n";
        break;
      }
    }
  }
  return text;
}

class RecordOpsTest : public ::testing::Test, protected AppDriverFixture {
 protected:
  using AppDriverFixture::Run;  // not gtest's own Test::Run
  // Three days of records up to 1 March 2025 in the view kind viewKind; record 21 (row 1 of that
  // day) has a memo.
  void Build(const std::string& viewKind = "1") {
    if (server) UseServerEdition();
    fixture_.lastDate = 20250301;
    fixture_.days = 3;
    fixture_.viewSettings = {{"本日予定表示", "0"}, {"表示形式", viewKind}, {"エディタNo", "2"}};
    built_ = kiwa_fixture::BuildFixture(fixture_);
    OnDataSet("UPDATE yotei_t SET memo1='持ち物' WHERE idno=21");
    if (server) {
      OnDataSet("INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC2', '')");
      OnDataSet("INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC3', '')");
      StartServer();
    }
  }
  // Editor 2 of computer_'s editor list: a script in the test's folder that logs its option and
  // the file it got, then rewrites the file.
  std::filesystem::path AddEditor() {
    const std::filesystem::path editor = folder_.Path() / "editor.sh";
    std::ofstream(editor) << "#!/bin/sh\n"
                             "for last; do :; done\n"
                             "log=\"$(dirname \"$0\")/editor.log\"\n"
                             "echo \"$1\" >> \"$log\"\n"
                             "cat \"$last\" >> \"$log\"\n"
                             "printf '新しいメモ\\n二行目\\n' > \"$last\"\n";
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    std::string folder = folder_.Path().string();
    for (char& c : folder) c = c == '/' ? '\\' : c;
    OnDataSet(
        "INSERT INTO set_t (KEY, S, MEMO1) VALUES ('エディタ設定', '" + computer_ + "', :memo)",
        "memo",
        {"[設定]\r\n1=名前=内臓エディタ,プログラム名=標準,,,\r\n2=名前=試験,プログラム名="
         "editor.sh,パス=" +
         folder + ",オプション=-e;-v\r\n[END]"});
    return editor;
  }
  void OnDataSet(const std::string& sql, const std::string& names = "",
                 const std::vector<std::string>& values = {}) {
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture_.settings.tablePassword);
    if (names.empty()) {
      database.Execute(sql);
    } else {
      database.ExecuteWithParameters(sql, names, values);
    }
  }
  bool server = false;  // the server edition on kurasrv, this computer being the server
};

const char* kDump = "dump yotei_t idno,timeline,koumoku1,memo1,DELCHK\ndump mm_t syu,chk\n";

// Copy speaks; each paste asks, then adds a new record per copied one (memo included) and speaks;
// the sources stay as they were; the backup is marked due.
TEST_F(RecordOpsTest, CopyAndPasteTwiceOnTheDay) {
  Build();
  DriverRun run =
      Run("check 1 2\npick searthen2\nwait 60\npick searthen3\nanswer いいえ\npick searthen3\n"
          "answer はい\nwait 60\npick searthen3\nanswer はい\nwait 60\n" +
          std::string(kDump));
  EXPECT_EQ(OpsLines(run, {"speech 1", "speech 2", "box", "answer"}),
            "speech 110 2件のコピー\n"
            "box 確認 | 2件のデータを2025年 3月 1日に貼り付けますか? | はい,いいえ\n"
            "answer いいえ\n"
            "box 確認 | 2件のデータを2025年 3月 1日に貼り付けますか? | はい,いいえ\n"
            "answer はい\n"
            "speech 170 2件の貼り付け\n"
            "box 確認 | 2件のデータを2025年 3月 1日に貼り付けますか? | はい,いいえ\n"
            "answer はい\n"
            "speech 230 2件の貼り付け\n")
      << run.Text() << run.errors;
  EXPECT_EQ(OpsLines(run, {"row yotei_t | idno=21 ", "row yotei_t | idno=23 ",
                           "row yotei_t | idno=3", "row mm_t"}),
            "row yotei_t | idno=21 | timeline=20250301 | koumoku1=item 21 field 0 | memo1=持ち物 | "
            "DELCHK=False\n"
            "row yotei_t | idno=23 | timeline=20250301 | koumoku1=item 23 field 0 | memo1=<null> | "
            "DELCHK=False\n"
            "row yotei_t | idno=3 | timeline=20250227 | koumoku1=item 3 field 0 | memo1=<null> | "
            "DELCHK=False\n"
            "row yotei_t | idno=30 | timeline=20250301 | koumoku1=item 30 field 0 | memo1=<null> | "
            "DELCHK=False\n"
            "row yotei_t | idno=31 | timeline=20250301 | koumoku1=item 21 field 0 | memo1=持ち物 | "
            "DELCHK=False\n"
            "row yotei_t | idno=32 | timeline=20250301 | koumoku1=item 23 field 0 | memo1=<null> | "
            "DELCHK=False\n"
            "row yotei_t | idno=33 | timeline=20250301 | koumoku1=item 21 field 0 | memo1=持ち物 | "
            "DELCHK=False\n"
            "row yotei_t | idno=34 | timeline=20250301 | koumoku1=item 23 field 0 | memo1=<null> | "
            "DELCHK=False\n"
            "row mm_t | syu=autobackup | chk=True\n")
      << run.Text();
}

// Cut and delete ask first (No changes nothing), move the rows to the trash and speak; a cut
// record pasted stays in the trash while its copy is new.
TEST_F(RecordOpsTest, CutAndDeleteMoveRowsToTheTrash) {
  Build();
  DriverRun run =
      Run("check 1\npick searthen1\nanswer いいえ\ndump mm_t syu,chk\n"
          "pick searthen1\nanswer はい\nwait 60\ncell\n"
          "check 1\npick searthen4\nanswer はい\nwait 60\ncell\n"
          "pick searthen3\nanswer はい\nwait 60\nmenu\n" +
          std::string(kDump));
  EXPECT_EQ(
      OpsLines(run, {"speech 1", "speech 2", "box", "answer", "cell", "row mm_t", "menu   gomig"}),
      "box 確認 | 選択された 1件のデータを切り取りますか? | はい,いいえ\n"
      "answer いいえ\n"
      "row mm_t | syu=autobackup | chk=False\n"
      "box 確認 | 選択された 1件のデータを切り取りますか? | はい,いいえ\n"
      "answer はい\n"
      "speech 110 1件の切り取りコピー\n"
      "cell 1 0 1 | memo \n"
      "box 確認 | 選択された 1件のデータを削除しますか? | はい,いいえ\n"
      "answer はい\n"
      "speech 170 1件の削除\n"
      "cell 1 0 1 | memo \n"
      "box 確認 | 1件のデータを2025年 3月 1日に貼り付けますか? | はい,いいえ\n"
      "answer はい\n"
      "speech 230 1件の貼り付け\n"
      "menu   gomig | データゴミ箱(&D) | 2 |  |\n"
      "row mm_t | syu=autobackup | chk=True\n")
      << run.Text() << run.errors;
  const std::string rows = OpsLines(run, {"row yotei_t | idno=21 ", "row yotei_t | idno=23 ",
                                          "row yotei_t | idno=31 ", "row mm_t"});
  EXPECT_EQ(rows,
            "row mm_t | syu=autobackup | chk=False\n"
            "row yotei_t | idno=21 | timeline=20250301 | koumoku1=item 21 field 0 | memo1=持ち物 | "
            "DELCHK=True\n"
            "row yotei_t | idno=23 | timeline=20250301 | koumoku1=item 23 field 0 | memo1=<null> | "
            "DELCHK=True\n"
            "row yotei_t | idno=31 | timeline=20250301 | koumoku1=item 21 field 0 | memo1=持ち物 | "
            "DELCHK=False\n"
            "row mm_t | syu=autobackup | chk=True\n")
      << run.Text();
}

// Outside the day view the paste target is chosen from the period's days; Esc there pastes
// nothing and asks nothing.
TEST_F(RecordOpsTest, PasteInAMonthViewThroughTheList) {
  Build("3");
  DriverRun run =
      Run("check 1\npick searthen2\nwait 60\npick searthen3\nwait 60\nkey Esc\n"
          "pick searthen3\nwait 60\nkey Down\nwait 60\nkey Down\nwait 60\nkey Enter\nanswer はい\n"
          "wait 60\n" +
          std::string(kDump));
  EXPECT_EQ(
      OpsLines(run, {"speech", "box", "answer"}),
      "speech 50  2025年 3月度 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 21 "
      "field 0 場所 item 21 field 1 分類 登録なし\n"
      "speech 110 1件のコピー\n"
      "speech 170 データの貼り付け先の選択 2025年 3月 1日\n"
      "speech 230 データの貼り付け先の選択 2025年 3月 1日\n"
      "speech 290 2025年 3月 2日\n"
      "speech 350 2025年 3月 3日\n"
      "box 確認 | 1件のデータを2025年 3月 3日に貼り付けますか? | はい,いいえ\n"
      "answer はい\n"
      "speech 410 1件の貼り付け\n")
      << run.Text() << run.errors;
  EXPECT_EQ(OpsLines(run, {"row yotei_t | idno=31 ", "row yotei_t | idno=32 "}),
            "row yotei_t | idno=31 | timeline=20250303 | koumoku1=item 21 field 0 | memo1=持ち物 | "
            "DELCHK=False\n")
      << run.Text();
}

// Editor 2 of the editor list is a script that logs its arguments and the file it got, then
// rewrites the file. Editing stores the changed memo; viewing gives the memo back unchanged; an
// editor that cannot start changes nothing; the temporary file is gone each time.
TEST_F(RecordOpsTest, TheMemoInAnExternalEditor) {
  Build();
  const std::filesystem::path editor = AddEditor();
  const std::string script =
      "pick EditOpen1\nsleep 1500\ncell\nexists c:\\sorakaze\\kiwa3\\kiwa3Temp訂正.txt\n"
      "dump mm_t syu,chk\n"
      "pick EditOpen2\nsleep 1500\ncell\nexists c:\\sorakaze\\kiwa3\\kiwa3Temp閲覧.txt\n" +
      std::string(kDump);
  DriverRun run = Run(script);
  // (The log shows line breaks as "\n".)
  EXPECT_EQ(OpsLines(run, {"cell", "exists", "box", "row mm_t", "row yotei_t | idno=21 "}),
            "cell 1 0 1 | memo 新しいメモ\\n二行目\\n\n"
            "exists c:\\sorakaze\\kiwa3\\kiwa3Temp訂正.txt no\n"
            "row mm_t | syu=autobackup | chk=True\n"
            "cell 1 0 1 | memo 新しいメモ\\n二行目\\n\n"
            "exists c:\\sorakaze\\kiwa3\\kiwa3Temp閲覧.txt no\n"
            "row yotei_t | idno=21 | timeline=20250301 | koumoku1=item 21 field 0 | "
            "memo1=新しいメモ\\n二行目 | DELCHK=False\n"
            "row mm_t | syu=autobackup | chk=True\n")
      << run.Text() << run.errors;
  std::ifstream log(folder_.Path() / "editor.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "-e\n持ち物\n-v\n新しいメモ\n二行目\n");

  // Without the editor's program nothing changes.
  std::filesystem::remove(editor);
  run = Run("pick EditOpen1\nanswer OK\ncell\nexists c:\\sorakaze\\kiwa3\\kiwa3Temp訂正.txt\n" +
            std::string(kDump));
  EXPECT_EQ(OpsLines(run, {"cell", "exists", "box", "row yotei_t | idno=21 "}),
            "box 確認 | エディタを起動できませんでした。(" + editor.string() +
                ") | OK\n"
                "cell 1 0 1 | memo 新しいメモ\\n二行目\n"
                "exists c:\\sorakaze\\kiwa3\\kiwa3Temp訂正.txt no\n"
                "row yotei_t | idno=21 | timeline=20250301 | koumoku1=item 21 field 0 | "
                "memo1=新しいメモ\\n二行目 | DELCHK=False\n")
      << run.Text() << run.errors;
}

// Server edition: a paste and a memo save leave their word in the settings rows of the other
// computers only.
TEST_F(RecordOpsTest, ServerEditionNotifiesTheOtherComputers) {
  server = true;
  Build();
  AddEditor();
  DriverRun run =
      Run("check 1\npick searthen2\npick searthen3\nanswer はい\nwait 60\n"
          "dump set_t KEY,S,S1\npick EditOpen1\nsleep 1500\ndump set_t KEY,S,S1\n"
          "dump yotei_t idno,timeline,memo1\n");
  EXPECT_EQ(OpsLines(run, {"row set_t | KEY=定義設定", "row yotei_t | idno=21 ",
                           "row yotei_t | idno=31 "}),
            "row set_t | KEY=定義設定 | S=LOCALHOST | S1=<null>\n"
            "row set_t | KEY=定義設定 | S=PC2 | S1=貼り付け\n"
            "row set_t | KEY=定義設定 | S=PC3 | S1=貼り付け\n"
            "row set_t | KEY=定義設定 | S=LOCALHOST | S1=<null>\n"
            "row set_t | KEY=定義設定 | S=PC2 | S1=訂正\n"
            "row set_t | KEY=定義設定 | S=PC3 | S1=訂正\n"
            "row yotei_t | idno=21 | timeline=20250301 | memo1=新しいメモ\\n二行目\n"
            "row yotei_t | idno=31 | timeline=20250301 | memo1=持ち物\n")
      << run.Text() << run.errors;
}

// The current cell's text goes to the clipboard (94) or, when it is an address, a folder or a
// file that runs nothing, to the desktop (90); anything else is refused with a box.
TEST_F(RecordOpsTest, TheCurrentCellToTheClipboardAndTheDesktop) {
  Build();
  OnDataSet("UPDATE yotei_t SET koumoku1='https://example.com/a?b=1' WHERE idno=21");
  DriverRun run =
      Run("key Right\nkey Right\nkey Right\ncommand 94\nclipboard\ncommand 90\n"
          "key Down\ncommand 94\nclipboard\ncommand 90\nanswer OK\n");
  EXPECT_EQ(
      OpsLines(run, {"clipboard", "open", "box", "answer"}),
      "clipboard https://example.com/a?b=1\n"
      "open https://example.com/a?b=1\n"
      "clipboard item 23 field 0\n"
      "box 確認 | 「item 23 field 0」は開けません。開けるのは http、https、mailto のアドレスと、"
      "存在するフォルダ、実行できないファイルだけです。 | OK\n"
      "answer OK\n")
      << run.Text() << run.errors;
}

// The list-choice window: the keys move and speak, Enter answers (a sort asks first, and No keeps
// the window open), Esc leaves it unconfirmed, an empty word list says so.
TEST(ListChoiceWindow, KeysAndAnswers) {
  TempFolder folder;
  std::filesystem::create_directories(folder.DriveC() / "sorakaze" / "kiwa3");
  DriverRun run = RunFormtest(
      folder, {},
      "selectmode 定義ソート 2\nopen 選択リスト 日付,予定,場所\n"
      "wait 60\nkey Up\nwait 60\nkey Enter\nanswer いいえ\nkey Enter\nanswer はい\n"
      "selectmode 選択ソート\nopen 選択リスト 会議,現在の位置 旅行\nwait 60\nkey Esc\n"
      "selectmode 単語リスト\nopen 選択リスト \nanswer OK\nkey Esc\n"
      "selectmode データコピー\nopen 選択リスト 20241231,20250101\nkey Down\nkey Enter\n");
  std::string text;
  for (const std::string& line : run.lines) {
    if (line.rfind("speech ", 0) == 0 && line.find(" 確認 ") != std::string::npos) continue;
    text += line + "\n";
  }
  EXPECT_EQ(text,
            "speech 50 並び替えの選択 予定 現在の位置\n"
            "speech 110 日付 の上\n"
            "box 確認 | 予定を日付 の上に移動しますか | はい,いいえ\n"
            "answer いいえ\n"
            "box 確認 | 予定を日付 の上に移動しますか | はい,いいえ\n"
            "answer はい\n"
            "FormResult true\n"
            "FormParam 変更\n"
            "speech 170 並び替えの選択 現在の位置 旅行\n"
            "FormResult false\n"
            "FormParam 会議,現在の位置 旅行\n"
            "box 確認 | 単語データがありません | OK\n"
            "answer OK\n"
            "FormResult false\n"
            "FormParam \n"
            "FormResult true\n"
            "FormParam 20250101\n")
      << run.errors;
}

}  // namespace
}  // namespace kiwa_test
