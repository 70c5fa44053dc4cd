// The record entry window driven by keys from the main window's day view, on the real engine in a
// temporary root; the rows are read back after each script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_database.h"
#include "engine/components/kura_session.h"
#include "engine/components/kura_table.h"
#include "tests/app/forms/app_driver_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

// text with the first from replaced by to.
std::string ReplaceText(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class RecordEntryTest : public ::testing::Test, protected AppDriverFixture {
 protected:
  using AppDriverFixture::Run;  // not gtest's own Test::Run
  void SetUp() override { Build(); }
  // Records on 28 February and 1 March 2025; the view settings without today's schedule, with
  // editor 2 (a script in the test's folder that logs the file it got and rewrites it).
  // Server edition: on kurasrv, this computer being the server, with two more computers' rows.
  void Build(bool server = false) {
    if (server) UseServerEdition();
    fixture_.lastDate = 20250301;
    fixture_.days = 2;
    fixture_.viewSettings = {{"本日予定表示", "0"}, {"エディタNo", "2"}};
    built_ = kiwa_fixture::BuildFixture(fixture_);
    // Selection list 1 with two entries of the access key "s".
    Execute("DELETE FROM etc_t");
    Execute(
        "INSERT INTO etc_t (ID, syu, str, chk, key, sortno) VALUES (1, 1, '仕事', true, 's', 1)");
    Execute(
        "INSERT INTO etc_t (ID, syu, str, chk, key, sortno) VALUES (2, 1, '私用', true, 's', 2)");
    Execute(
        "INSERT INTO etc_t (ID, syu, str, chk, key, sortno) VALUES (3, 1, '旅行', true, 't', 3)");
    std::string folder = folder_.Path().string();
    for (char& c : folder) c = c == '/' ? '\\' : c;
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture_.settings.tablePassword);
    database.ExecuteWithParameters(
        "INSERT INTO set_t (KEY, S, MEMO1) VALUES ('エディタ設定', '" + computer_ + "', :memo)",
        "memo",
        {"[設定]\r\n1=名前=内臓エディタ,プログラム名=標準,,,\r\n2=名前=試験,プログラム名="
         "editor.sh,パス=" +
         folder + ",オプション=-e;-v\r\n[END]"});
    const fs::path editor = folder_.Path() / "editor.sh";
    std::ofstream(editor) << "#!/bin/sh\n"
                             "for last; do :; done\n"
                             "echo \"$1 $last\" >> \"$(dirname \"$0\")/editor.log\"\n"
                             "printf '新しいメモ\\n' > \"$last\"\n";
    fs::permissions(editor, fs::perms::owner_all);
    if (server) {
      Execute("INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC2', '')");
      Execute("INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC3', '')");
      StartServer();
    }
  }
  void Execute(const std::string& sql) {
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture_.settings.tablePassword);
    database.Execute(sql);
  }
};

class RecordEntryServerTest : public RecordEntryTest {
 protected:
  void SetUp() override { Build(true); }
};

const char* const kColumns =
    "timeline,gikoku1,gikoku2,koumoku1,koumoku2,slistn1,num1,hizuke1,url1,chk1,memo1,copychk,"
    "DELCHK,ArarmChk";

// The dumped rows of yotei_t (one per record).
int RowCount(const DriverRun& run) {
  int count = 0;
  for (const std::string& line : run.lines) count += line.rfind("row yotei_t |", 0) == 0 ? 1 : 0;
  return count;
}

std::string RowOf(const DriverRun& run, const std::string& idno) {
  return LinesStartingWith(run, {"row yotei_t | idno=" + idno + " |"});
}

TEST_F(RecordEntryTest, AddingOnTheDayView) {
  DriverRun run =
      Run("key F2\n"
          "entryfields\n"
          "key Tab\ntype 930\nkey Tab\n"        // 開始時刻, then 終了時刻 left empty
          "key Tab\ntype 会議\nkey Tab\n"       // 予定
          "key Tab\nkey Tab\n"                  // 場所, 相手
          "key Down\nkey Tab\n"                 // 分類: the first entry; 金額 left empty
          "key Tab\ntype 2025/3/10\nkey Tab\n"  // 期限
          "key Tab\nkey Space\nkey Tab\n"       // 済み checked, then メモ
          "type 持ち物\n"
          "key F5\nanswer はい\nwait 60\ncell\n" +
          std::string("dump yotei_t idno,") + kColumns + "\ndump mm_t syu,chk\n");
  EXPECT_EQ(LinesStartingWith(run, {"field"}),
            "field timeline edit w60 | 2025年 3月 1日\n"
            "field gikoku1 edit w60 | \n"
            "field gikoku2 edit w60 | \n"
            "field koumoku1 edit w200 | \n"
            "field koumoku2 edit w200 | \n"
            "field koumoku3 edit w200 | \n"
            "field slistn1 list items 4 w120 | 登録なし\n"
            "field num1 edit w80 | \n"
            "field hizuke1 edit w60 | \n"
            "field url1 edit w60 | \n"
            "field chk1 check w60 | off\n"
            "field memo1 memo w60 | \n")
      << run.Text() << run.errors;
  // Each field says the command, its label and its content; a date or time left is said in words
  // before the next field.
  EXPECT_EQ(LinesStartingWith(run, {"speech 60", "speech 110", "box", "cell"}),
            "speech 60 追加 日付の 文字入力 2025年 3月 1日\n"
            "speech 60 2025年 3月 1日 追加 開始時刻の 文字入力 \n"
            "speech 60 9時30分 追加 終了時刻の 文字入力 \n"
            "speech 60 追加 予定の 文字入力 \n"
            "speech 60 追加 場所の 文字入力 \n"
            "speech 60 追加 相手の 文字入力 \n"
            "speech 60 追加 分類の 選択 登録なし\n"
            "speech 60 仕事\n"
            "speech 60 追加 金額の 文字入力 \n"
            "speech 60 追加 期限の 文字入力 \n"
            "speech 60 2025年 3月10日 追加 リンクの 文字入力 \n"
            "speech 60 追加 済みの 選択 ﾁｪｯｸ　ﾅｼ \n"
            "speech 60  ﾁｪｯｸ \n"
            "speech 60 追加 メモの 文字入力 \n"
            "box 確認 | 登録しますか。 | はい,いいえ\n"
            "speech 60 確認 登録しますか。 はい いいえ\n"
            // The main window: the title and the new row, once, the row current.
            "speech 110  3月 1日 土曜 6件　 6 日付 2025年 3月 1日 土曜 開始時刻 9時30分 予定 会議 "
            "分類 仕事 済み ﾁｪｯｸ \n"
            "cell 6 0 6 | memo 持ち物\n")
      << run.Text() << run.errors;
  EXPECT_EQ(RowCount(run), 21);
  EXPECT_EQ(RowOf(run, "21"),
            "row yotei_t | idno=21 | timeline=20250301 | gikoku1=930 | gikoku2=<null> | "
            "koumoku1=会議 | koumoku2=<null> | slistn1=1 | num1=0 | hizuke1=20250310 | "
            "url1=<null> | chk1=True | memo1=持ち物 | copychk=False | DELCHK=False | "
            "ArarmChk=False\n");
  EXPECT_NE(run.Text().find("row mm_t | syu=autobackup | chk=True"), std::string::npos);
}

TEST_F(RecordEntryTest, WithoutTheDateFieldTheDayStillGoesIntoTheRecord) {
  {
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture_.settings.tablePassword);
    database.ExecuteWithParameters(
        "UPDATE set_t SET memo1=:m WHERE key='定義設定'", "m",
        {"[1]\r\ntimeline=規定=日付,名称=,表示=1,IME=0,入力=0,並び=1,co=E\r\n"
         "koumoku1=規定=予定,名称=,表示=1,IME=1,入力=1,並び=2,co=E\r\n[END]\r\n"});
  }
  DriverRun run =
      Run("key F2\ntype 散歩\nkey F5\nanswer はい\nwait 60\n"
          "dump yotei_t idno,timeline,koumoku1,gikoku1\n");
  EXPECT_EQ(RowOf(run, "21"),
            "row yotei_t | idno=21 | timeline=20250301 | koumoku1=散歩 | gikoku1=<null>\n")
      << run.Text() << run.errors;
}

// No to the question writes nothing and keeps the window; Esc asks only after a change; the
// access key of the selection list steps through its entries.
TEST_F(RecordEntryTest, NoEscAndTheAccessKeys) {
  DriverRun run =
      Run("key F2\nentrygoto slistn1\n"
          "type s\ntype s\ntype s\ntype t\ntype x\n"
          "entrygoto koumoku1\ntype 会議\nkey F5\nanswer いいえ\nentryfields\n"
          "key Esc\nanswer いいえ\nkey Esc\nanswer はい\nwait 60\n"
          "key F2\nkey Esc\nwait 60\n"
          "dump yotei_t idno\n");
  EXPECT_EQ(LinesStartingWith(run, {"speech", "box", "field koumoku1", "field slistn1", "answer"}),
            "speech 50  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item "
            "11 field 0 場所 item 11 field 1 分類 登録なし\n"
            "speech 60 追加 日付の 文字入力 2025年 3月 1日\n"
            "speech 60 2025年 3月 1日 追加 分類の 選択 登録なし\n"
            "speech 60 仕事\n"
            "speech 60 私用\n"
            "speech 60 仕事\n"
            "speech 60 旅行\n"  // "x" is no access key: nothing moves
            "speech 60 追加 予定の 文字入力 \n"
            "box 確認 | 登録しますか。 | はい,いいえ\n"
            "speech 60 確認 登録しますか。 はい いいえ\n"
            "answer いいえ\n"
            "field koumoku1 edit w200 | 会議\n"
            "field slistn1 list items 4 w120 | 旅行\n"
            "box 確認 | 編集中のデータを登録せずにデータ表に戻りますか | はい,いいえ\n"
            "speech 60 確認 編集中のデータを登録せずにデータ表に戻りますか はい いいえ\n"
            "answer いいえ\n"
            "box 確認 | 編集中のデータを登録せずにデータ表に戻りますか | はい,いいえ\n"
            "speech 60 確認 編集中のデータを登録せずにデータ表に戻りますか はい いいえ\n"
            "answer はい\n"
            "speech 110  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item "
            "11 field 0 場所 item 11 field 1 分類 登録なし\n"
            // A clean window closes without a question.
            "speech 120 追加 日付の 文字入力 2025年 3月 1日\n"
            "speech 170  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item "
            "11 field 0 場所 item 11 field 1 分類 登録なし\n")
      << run.Text() << run.errors;
  EXPECT_EQ(RowCount(run), 20);
  EXPECT_EQ(run.lines.back(), "ended closed");
}

TEST_F(RecordEntryTest, ViewThenEditUpdatesThatRecordOnly) {
  Execute("UPDATE yotei_t SET slistn1=2, memo1='持ち物' WHERE idno=11");
  const std::string dump = std::string("dump yotei_t idno,") + kColumns + "\n";
  DriverRun before = Run(dump);
  DriverRun run =
      Run("pick file3\nentryfields\n"
          "key F3\nentryfields\n"
          "entrygoto koumoku1\nentrycmd 8\ntype 変更\nkey F5\nanswer はい\nwait 60\n" +
          dump);
  // The view mode: read-only, each list its one entry, the memo holding a text has the focus.
  EXPECT_EQ(LinesStartingWith(run, {"field", "speech 60", "speech 110"}),
            "speech 60 閲覧 メモ 持ち物\n"
            "field timeline edit ro w60 | 2025年 3月 1日\n"
            "field gikoku1 edit ro w60 | 900\n"
            "field gikoku2 edit ro w60 | \n"
            "field koumoku1 edit ro w200 | item 11 field 0\n"
            "field koumoku2 edit ro w200 | item 11 field 1\n"
            "field koumoku3 edit ro w200 | item 11 field 2\n"
            "field slistn1 list items 1 w120 | 私用\n"
            "field num1 edit ro w80 | \n"
            "field hizuke1 edit ro w60 | \n"
            "field url1 edit ro w60 | \n"
            "field chk1 check w60 | off\n"
            "field memo1 memo ro w60 | 持ち物\n"
            "speech 60 訂正 メモ\n"
            "field timeline edit w60 | 2025年 3月 1日\n"
            "field gikoku1 edit w60 | 900\n"
            "field gikoku2 edit w60 | \n"
            "field koumoku1 edit w200 | item 11 field 0\n"
            "field koumoku2 edit w200 | item 11 field 1\n"
            "field koumoku3 edit w200 | item 11 field 2\n"
            "field slistn1 list items 4 w120 | 私用\n"
            "field num1 edit w80 | \n"
            "field hizuke1 edit w60 | \n"
            "field url1 edit w60 | \n"
            "field chk1 check w60 | off\n"
            "field memo1 memo w60 | 持ち物\n"
            "speech 60 訂正 予定の 文字入力 item 11 field 0\n"
            "speech 60 全て選択\n"
            "speech 60 確認 登録しますか。 はい いいえ\n"
            "speech 110  3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 "
            "変更 場所 item 11 field 1 分類 私用\n")
      << run.Text() << run.errors;
  // Exactly that row changed (the empty number became 0).
  const std::string old = RowOf(before, "11");
  std::string changed = ReplaceText(old, "koumoku1=item 11 field 0", "koumoku1=変更");
  changed = ReplaceText(changed, "num1=<null>", "num1=0");
  EXPECT_EQ(LinesStartingWith(run, {"row yotei_t"}),
            ReplaceText(LinesStartingWith(before, {"row yotei_t"}), old, changed));
}

// Texts a field does not take, typed or pasted: a box, the focus back in the field, nothing stored.
TEST_F(RecordEntryTest, TextsAFieldDoesNotTakeAreRefused) {
  const std::string refused = "key F5\nanswer OK\nfocus\nentrycmd 8\nkey Backspace\n";
  DriverRun run =
      Run("key F2\n"
          "entrycmd 8\ntype 2023/2/29\nkey F5\nanswer OK\nfocus\nentrycmd 8\ntype 2025/3/1\n"
          "entrygoto gikoku1\ntype 2400\n" +
          refused + "entrygoto num1\ntype 12a\n" + refused + "type 1, DELCHK=1\n" + refused +
          "entryclip 1, DELCHK=1\nkey Ctrl+V\n" + refused + "entrygoto gikoku1\nkey Ctrl+V\n" +
          refused +
          // Typed into a time field, only its digits get in.
          "type 1, DELCHK=1\nfocus\n"
          "key Esc\nanswer はい\ndump yotei_t idno\n");
  EXPECT_EQ(LinesStartingWith(run, {"box", "focus"}),
            "box kiwa3 | 日付入力エラー | OK\n"
            "focus timeline ime off echo plain text 2023/2/29\n"
            "box kiwa3 | 時間は0時0分から23時59分までにして下さい | OK\n"
            "focus gikoku1 ime off echo plain text 2400\n"
            "box kiwa3 | 数値は半角の数字だけで入力して下さい | OK\n"
            "focus num1 ime off echo plain text 12a\n"
            "box kiwa3 | 数値は半角の数字だけで入力して下さい | OK\n"
            "focus num1 ime off echo plain text 1, D\n"
            "box kiwa3 | 数値は半角の数字だけで入力して下さい | OK\n"
            "focus num1 ime off echo plain text 1, D\n"
            "box kiwa3 | 時間は0時0分から23時59分までにして下さい | OK\n"
            "focus gikoku1 ime off echo plain text 1, D\n"
            "focus gikoku1 ime off echo plain text 11\n"  // the digits of "1, DELCHK=1"
            "box 確認 | 編集中のデータを登録せずにデータ表に戻りますか | はい,いいえ\n")
      << run.Text() << run.errors;
  EXPECT_EQ(RowCount(run), 20);
}

// The newest record removed from the table: the counter does not go back, and the record just
// stored is still the one made current and spoken.
TEST_F(RecordEntryTest, TheNewRecordIsCurrentAfterTheNewestWasRemoved) {
  Execute("DELETE FROM yotei_t WHERE idno=20");
  DriverRun run =
      Run("key F2\nentrygoto koumoku1\ntype 新規\nkey F5\nanswer はい\nwait 60\ncell\n"
          "dump yotei_t idno,koumoku1\n");
  EXPECT_EQ(RowOf(run, "21"), "row yotei_t | idno=21 | koumoku1=新規\n") << run.Text();
  EXPECT_EQ(LinesStartingWith(run, {"speech 110", "cell"}),
            "speech 110  3月 1日 土曜 6件　 6 日付 2025年 3月 1日 土曜 予定 新規 分類 登録なし\n"
            "cell 6 0 6 | memo \n")
      << run.Text() << run.errors;
}

// Holds yotei_t of a data set exclusively in a process of its own from the moment a signal file
// appears until a release file appears (or 30 s pass).
class ExclusiveHolder {
 public:
  ExclusiveHolder(const std::string& dataFolder, const std::string& password,
                  const std::string& signalFile, const std::string& releaseFile) {
    pid_ = fork();
    if (pid_ != 0) return;
    auto exists = [](const std::string& file) { return access(file.c_str(), F_OK) == 0; };
    for (int i = 0; i < 3000 && !exists(signalFile); ++i) usleep(10000);
    try {
      auto* session = new kura::TKuraSession(nullptr);
      session->SetSessionName("holder");
      session->SetPrivateDir("c:\\temp");
      session->SetSessionType(kura::stLocal);
      auto* database = new kura::TKuraDatabase(session);
      database->SetDatabaseName("holderdb");
      database->SetSessionName("holder");
      database->SetDirectory(dataFolder);
      session->SetActive(true);
      session->AddPassword(password);
      auto* table = new kura::TKuraTable(nullptr);
      table->SetSessionName("holder");
      table->SetDatabaseName("holderdb");
      table->SetTableName("yotei_t");
      table->SetExclusive(true);
      table->Open();
      std::ofstream(signalFile + ".held") << "held";
      for (int i = 0; i < 3000 && !exists(releaseFile); ++i) usleep(10000);
    } catch (...) {
      std::ofstream(signalFile + ".failed") << "failed";
    }
    _exit(0);
  }
  ~ExclusiveHolder() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(RecordEntryTest, AWriteThatFailsKeepsTheWindowAndItsChanges) {
  const std::string signal = (folder_.Path() / "hold").string();
  const std::string release = (folder_.Path() / "release").string();
  DriverRun run;
  {
    ExclusiveHolder holder(built_.dataFolder, fixture_.settings.tablePassword, signal, release);
    run = Run("key F2\nentrygoto koumoku1\ntype 会議\ntouch " + signal + "\nsleep 1500\n" +
              "key F5\nanswer はい\nanswer OK\nentryfields\ntouch " + release + "\nsleep 300\n" +
              "key Esc\nanswer はい\ndump yotei_t idno\n");
  }
  ASSERT_TRUE(fs::exists(signal + ".held")) << run.Text();
  const std::string boxes = LinesStartingWith(run, {"box", "field koumoku1"});
  EXPECT_EQ(
      boxes.rfind("box 確認 | 登録しますか。 | はい,いいえ\nbox kiwa3 | ロールバックしました:", 0),
      0u)
      << run.Text() << run.errors;
  EXPECT_NE(boxes.find("| OK\nfield koumoku1 edit w200 | 会議\n"
                       "box 確認 | 編集中のデータを登録せずにデータ表に戻りますか | はい,いいえ\n"),
            std::string::npos)
      << boxes;
  EXPECT_EQ(RowCount(run), 20);
}

// The input width of a field's kind, changed through the input dialog: the fields of that kind
// take it at once, and it is stored at the zoom level's place in [入力用] of MEMO2.
TEST_F(RecordEntryTest, InputWidthChange) {
  struct Case {
    const char* field;
    const char* width;
    const char* widths;  // the fields' widths afterwards
    const char* stored;  // the line of [入力用]
  };
  const Case cases[] = {
      {"koumoku2", "300", "koumoku1 w300,koumoku2 w300,koumoku3 w300,memo1 w60",
       "koumoku=300,220,240,260,280,300,320,340"},
      // The next start takes the width stored before.
      {"memo1", "400", "koumoku1 w300,koumoku2 w300,koumoku3 w300,memo1 w400",
       "memo1=400,60,60,60,60,60,60,60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    DriverRun run = Run(std::string("key F2\nentrygoto ") + c.field +
                        "\nentrycmd 30\nkey End\nkey Backspace\nkey Backspace\nkey Backspace\n"
                        "type " +
                        c.width +
                        "\nkey Enter\nentryfields\nkey Esc\n"
                        "dump set_t KEY,MEMO2\n");
    std::string widths;
    for (const char* name : {"koumoku1", "koumoku2", "koumoku3", "memo1"}) {
      const std::string line = LinesStartingWith(run, {std::string("field ") + name + " "});
      const size_t w = line.find(" w");
      widths += (widths.empty() ? "" : ",") + std::string(name) +
                line.substr(w, line.find(' ', w + 1) - w);
    }
    EXPECT_EQ(widths, c.widths) << run.Text() << run.errors;
    EXPECT_NE(run.Text().find(std::string("\\n") + c.stored + "\\n"), std::string::npos)
        << run.Text();
  }
}

// The memo in the external editor (item 22, Ctrl+F3 on the memo): editing takes the editor's text
// into the memo, viewing keeps it; the temporary file is gone afterwards.
TEST_F(RecordEntryTest, TheMemoInTheExternalEditor) {
  Execute("UPDATE yotei_t SET memo1='元のメモ' WHERE idno=11");
  DriverRun run =
      Run("pick file3\nkey Ctrl+F3\nsleep 500\nentryfields\nkey Esc\nwait 60\n"
          "pick teiseig\nentrygoto memo1\nkey Ctrl+F3\nsleep 500\nkey F5\nanswer はい\nwait 60\n"
          "dump yotei_t idno,memo1\n");
  EXPECT_EQ(LinesStartingWith(run, {"field memo1", "row yotei_t | idno=11 "}),
            "field memo1 memo ro w60 | 元のメモ\n"
            "row yotei_t | idno=11 | memo1=新しいメモ\n")
      << run.Text() << run.errors;
  std::ifstream log(folder_.Path() / "editor.log");
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  EXPECT_EQ(first.substr(0, 3), "-v ");
  EXPECT_EQ(second.substr(0, 3), "-e ");
  EXPECT_FALSE(fs::exists(first.substr(3))) << first;
  EXPECT_FALSE(fs::exists(second.substr(3))) << second;
}

// Server edition: a record added and one edited through kurasrv; each save leaves its word in the
// settings rows of the other computers only, and the added record is the one made current.
TEST_F(RecordEntryServerTest, SavesOnTheServerNotifyTheOtherComputers) {
  DriverRun run =
      Run("key F2\nentrygoto koumoku1\ntype 会議\nkey F5\nanswer はい\nwait 60\n"
          "dump set_t KEY,S,S1\n"
          "pick teiseig\nentrygoto koumoku2\ntype 本社\nkey F5\nanswer はい\nwait 60\n"
          "dump set_t KEY,S,S1\ndump yotei_t idno,koumoku1,koumoku2\n");
  EXPECT_EQ(LinesStartingWith(run, {"row set_t | KEY=定義設定", "row yotei_t | idno=21 ",
                                    "speech 110", "speech 170"}),
            "speech 110  3月 1日 土曜 6件　 6 日付 2025年 3月 1日 土曜 予定 会議 分類 登録なし\n"
            "row set_t | KEY=定義設定 | S=LOCALHOST | S1=<null>\n"
            "row set_t | KEY=定義設定 | S=PC2 | S1=追加\n"
            "row set_t | KEY=定義設定 | S=PC3 | S1=追加\n"
            "speech 170  3月 1日 土曜 6件　 6 日付 2025年 3月 1日 土曜 予定 会議 場所 本社 分類 "
            "登録なし\n"
            "row set_t | KEY=定義設定 | S=LOCALHOST | S1=<null>\n"
            "row set_t | KEY=定義設定 | S=PC2 | S1=訂正\n"
            "row set_t | KEY=定義設定 | S=PC3 | S1=訂正\n"
            "row yotei_t | idno=21 | koumoku1=会議 | koumoku2=本社\n")
      << run.Text() << run.errors;
}

}  // namespace
}  // namespace kiwa_test
