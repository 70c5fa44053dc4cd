// The main window's data sets: the menu lists the data root's data sets only and switches to the
// one clicked, with its definitions, lists and records; the data root opens on the desktop; the
// word list opens in the chosen editor, which is waited for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/section_texts.h"
#include "tests/app/forms/formtest_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

const char* kDataRoot = "c:\\sorakaze\\kiwa3\\kiwa3data";

class DataSetsTest : public ::testing::Test {
 protected:
  // The data sets names (the first in use), one day of records on 1 March 2025 in the first.
  void Build(const std::vector<std::string>& names) {
    fixture_.dataSets = names;
    fixture_.lastDate = 20250301;
    fixture_.days = 1;
    fixture_.viewSettings = {{"本日予定表示", "0"}, {"エディタNo", "2"}};
    kiwa_fixture::BuildFixture(fixture_);
  }
  void OnDataSet(const std::string& name, const std::string& sql) {
    kiwa_fixture::TFixtureDatabase database(std::string(kDataRoot) + "\\" + name,
                                            fixture_.settings.tablePassword);
    database.Execute(sql);
  }
  fs::path DataRootPath() const { return folder_.DriveC() / "sorakaze" / "kiwa3" / "kiwa3data"; }
  DriverRun Run(const std::string& script) {
    return RunFormtest(folder_, {"--startup", "--computer", "PC1", "--now", "2025/03/01 10:00:00"},
                       "wait 60\n" + script + "close\n");
  }
  TempFolder folder_;
  kiwa_fixture::TFixture fixture_;
};

// Two data sets of this computer and one of another, beside a folder without records and a plain
// file. Each item switches to its data set: the folder, Haset.ini, info2, the check mark, the
// field names, the selection lists (the other data set's entries gone) and the records, spoken with
// the title; refusing another computer's definitions keeps the data set in use. The data root
// opens on the desktop from the menu and by command 105. Nothing else opens or asks.
TEST_F(DataSetsTest, TheMenuListsTheDataSetsAndEachItemSwitchesToItsOwn) {
  Build({"家庭", "仕事"});
  kiwa_fixture::MakeDataSet(std::string(kDataRoot) + "\\他", fixture_.settings.tablePassword,
                            "PC9");
  fs::create_directories(DataRootPath() / "空");
  WriteFile(DataRootPath() / "メモ.txt", "x");
  OnDataSet("家庭", "UPDATE yotei_t SET slistn1=1 WHERE idno=1");
  OnDataSet("仕事",
            "INSERT INTO yotei_t (timeline, gikoku1, koumoku1, slistn1) VALUES (20250301, 800, "
            "'会議', 1)");
  OnDataSet("仕事", "INSERT INTO etc_t (ID, syu, str) VALUES (1, 1, '社内')");
  // In 仕事 the field koumoku1 is named 作業.
  std::string definitions = kiwa::ReadBlock(kiwa_fixture::DataSetDefinition(), "定義設定", "{}");
  const std::string unnamed = "koumoku1=規定=予定,名称=";
  definitions.insert(definitions.find(unnamed) + unnamed.size(), "作業");
  kiwa_fixture::TFixtureDatabase(std::string(kDataRoot) + "\\仕事", fixture_.settings.tablePassword)
      .ExecuteWithParameters("UPDATE set_t SET memo1=:memo WHERE key='定義設定'", "memo",
                             {definitions});
  DriverRun run =
      Run("dataset\npick dataselect0/S_1\nwait 60\ndataset\npick dataselect0/S_3\nwait 60\n"
          "dataset\npick dataselect0/S_2\nanswer いいえ\nwait 60\ndataset\n"
          "pick D1\ncommand 105\nwait 60\n");
  const std::string root = DataRootPath().string();
  auto dataSet = [](const std::string& name, const std::string& items) {
    const std::string folder = std::string(kDataRoot) + "\\" + name;
    return "dataset " + name + " | " + folder + " | Haset " + name + " | 現データ　" + folder +
           " | " + items + "\n";
  };
  // 家庭's first record is in selection list 1 as entry 1, which only 仕事 has: it has no 分類.
  const std::string homeRow =
      " 3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 1 field 0 場所 "
      "item 1 field 1\n";
  EXPECT_EQ(LinesStartingWith(
                run, {"dataset", "speech", "box", "answer", "open", "form", "ended", "script"}),
            "speech 50 " + homeRow + dataSet("家庭", "仕事,他,家庭*") +
                "speech 110  3月 1日 土曜 1件　 1 日付 2025年 3月 1日 土曜 開始時刻 8時 0分 作業 "
                "会議 分類 社内\n" +
                dataSet("仕事", "仕事*,他,家庭") + "speech 170 " + homeRow +
                dataSet("家庭", "仕事,他,家庭*") +
                "box 確認 | 定義の設定を変更しますか | はい,いいえ\n"
                "speech 180 確認 定義の設定を変更しますか はい いいえ\n"
                "answer いいえ\n"
                "speech 230 " +
                homeRow + dataSet("家庭", "仕事,他,家庭*") + "open " + root + "\nopen " + root +
                "\nspeech 290 " + homeRow + "ended closed\n")
      << run.Text() << run.errors;
}

// More data sets than the Tags 31 to 50 hold: every item switches to its own data set and does
// nothing else (by its Tag the 21st would open the backup window and the 22nd a restore). The
// data sets are copies of the first.
TEST_F(DataSetsTest, MoreThanTwentyDataSetsAllSwitch) {
  Build({"d01"});
  std::vector<std::string> names = {"d01"};
  for (int n = 2; n <= 22; ++n) {
    names.push_back((n < 10 ? "d0" : "d") + std::to_string(n));
    fs::copy(DataRootPath() / "d01", DataRootPath() / names.back());
  }
  std::string script;
  for (int n = 22; n >= 1; --n) script += "pick dataselect0/S_" + std::to_string(n) + "\ndataset\n";
  DriverRun run = Run(script);
  std::vector<std::string> switched;
  for (const std::string& line : run.lines) {
    if (line.rfind("dataset ", 0) == 0) switched.push_back(line.substr(8, 3));
    EXPECT_EQ(line.rfind("box", 0), std::string::npos) << line;
  }
  EXPECT_EQ(switched, std::vector<std::string>(names.rbegin(), names.rend()))
      << run.Text() << run.errors;
  EXPECT_EQ(run.lines.back(), "ended closed") << run.Text();
}

// Word list editing opens tango.txt of the program folder (made empty when missing) in editor 2,
// and waits for it: the editor holds on until the script lets it go, and the final speech comes
// only after that. The list it leaves is kept in Shift-JIS with CR LF; the next edit gets it in
// UTF-8.
TEST_F(DataSetsTest, TheWordListOpensInTheEditorWhichIsWaitedFor) {
  Build({"家庭"});
  const fs::path editor = folder_.Path() / "editor.sh";
  // Call n waits for the file "go" + n, logs, adds a word and leaves "done" + n.
  std::ofstream(editor) << "#!/bin/sh\n"
                           "for last; do :; done\n"
                           "dir=\"$(dirname \"$0\")\"\n"
                           "n=$(($(cat \"$dir/editor.log\" 2>/dev/null | grep -c -- '^-e') + 1))\n"
                           "i=0\n"
                           "while [ ! -e \"$dir/go$n\" ] && [ $i -lt 1000 ]; do sleep 0.01; "
                           "i=$((i+1)); done\n"
                           "echo \"$@\" >> \"$dir/editor.log\"\n"
                           "cat \"$last\" >> \"$dir/editor.log\"\n"
                           "printf '出張\\n' >> \"$last\"\n"
                           "touch \"$dir/done$n\"\n";
  fs::permissions(editor, fs::perms::owner_all);
  std::string folder = folder_.Path().string();
  for (char& c : folder) c = c == '/' ? '\\' : c;
  kiwa_fixture::TFixtureDatabase database(std::string(kDataRoot) + "\\家庭",
                                          fixture_.settings.tablePassword);
  database.ExecuteWithParameters(
      "INSERT INTO set_t (KEY, S, MEMO1) VALUES ('エディタ設定', 'PC1', :memo)", "memo",
      {"[設定]\r\n1=名前=内臓エディタ,プログラム名=標準,,,\r\n2=名前=試験,プログラム名="
       "editor.sh,パス=" +
       folder + ",オプション=-e;-v\r\n[END]"});
  const fs::path wordFile = folder_.DriveC() / "sorakaze" / "kiwa3" / "tango.txt";
  const std::string dir = folder_.Path().string() + "/";
  // Each edit: while the editor runs, fake time passes without the final speech; it comes after.
  std::string script;
  for (const auto& [command, n] : {std::pair{"pick tangog", "1"}, std::pair{"command 70", "2"}}) {
    script += std::string(command) + "\nwait 60\ntouch " + dir + "go" + n + "\nawait " + dir +
              "done" + n + "\nsleep 200\nwait 60\n";
  }
  DriverRun run = Run(script);
  const std::string row =
      " 3月 1日 土曜 5件　 1 日付 2025年 3月 1日 土曜 開始時刻 9時 0分 予定 item 1 field 0 場所 "
      "item 1 field 1 分類 登録なし\n";
  EXPECT_EQ(LinesStartingWith(run, {"speech", "box", "error"}),
            "speech 50 " + row + "speech 170 " + row + "speech 290 " + row)
      << run.Text() << run.errors;
  EXPECT_EQ(ReadFile(folder_.Path() / "editor.log"),
            "-e " + wordFile.string() + "\n-e " + wordFile.string() + "\n出張\r\n");
  // 出張 twice, in Shift-JIS.
  EXPECT_EQ(ReadFile(wordFile), "\x8f\x6f\x92\xa3\r\n\x8f\x6f\x92\xa3\r\n");
}

}  // namespace
}  // namespace kiwa_test
