/*
 * Runs the input dialog inside the form test driver and compares what the driver prints. The cases
 * are turned into one script and one expected text in the same order, so a single process opens
 * the dialogs in turn and a single string comparison judges them. A case that leaves its dialog
 * open or prints a line too many therefore upsets the cases behind it. Speech is filtered out
 * there and is checked by itself in the second test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/forms/formtest_driver.h"

namespace kiwa_test {
namespace {

// The lines of a run without the spoken ones and without a FormParam that still holds the
// dialog's own parameters (no answer), for checks about answers and boxes.
std::string WithoutSpeech(const DriverRun& run) {
  std::string text;
  for (const std::string& line : run.lines) {
    // rfind with position 0 is a prefix test. An answer such as "FormParam 50" passes, while
    // echoed parameters, which begin with [設定], are dropped.
    if (line.rfind("speech ", 0) == 0 || line.rfind("FormParam [設定]", 0) == 0) continue;
    text += line + "\n";
  }
  return text;
}

// params becomes part of the one-line open step, so its breaks are a backslash and an n. steps and
// expected hold real newlines and must end with one, or the next case would be joined to their
// last line.
struct InputCase {
  const char* name;
  const char* params;  // after "[設定]\n", in the driver's "\n" form
  const char* steps;   // steps while the dialog is open
  // For the number out of range, 5 is below min 10 and brings the box, the text stays, and typing
  // 0 makes it 50, hence "FormParam 50".
  const char* expected;
};

// Every value type of the input dialog, with its answers and refusals. All cases run in one
// driver process, one dialog after the other.
const InputCase kCases[] = {
    {"password typed in capitals",
     "type=パスワード\\ndata=abc1\\nkeypress=abcdefghijklmnopqrstuvwxyz0123456789",
     "focus\ntype ABC1\nkey Enter\n", "focus Edit1 ime off echo * text \nFormResult true\n"},
    {"password stored with a capital", "type=パスワード\\ndata=Abc", "type abc\nkey Enter\n",
     "FormResult true\n"},
    {"wrong password empties the field", "type=パスワード\\ndata=abc",
     "type abd\nkey Enter\nanswer OK\nfocus\nkey Esc\n",
     "box 確認 | パスワードが違います | OK\nanswer OK\nfocus Edit1 ime off echo * text \n"
     "FormResult false\n"},
    {"empty password does nothing", "type=パスワード\\ndata=abc", "key Enter\nkey Esc\n",
     "FormResult false\n"},
    {"user password answers its place", "type=ユーザーパスワード\\ndata=aa,Bb,cc",
     "type BB\nkey Enter\n", "FormResult true\nFormParam 2\n"},
    {"unknown user password", "type=ユーザーパスワード\\ndata=aa,bb",
     "type zz\nkey Enter\nanswer OK\nfocus\nkey Esc\n",
     "box 確認 | このﾊﾟｽﾜｰﾄﾞは登録がありません。 | OK\nanswer OK\n"
     "focus Edit1 ime off echo * text \nFormResult false\n"},
    {"number out of range stays",
     "type=数値\\nmin=10\\nmax=100\\ntext=", "type 5\nkey Enter\nanswer OK\ntype 0\nkey Enter\n",
     "box 確認 | 10から100の範囲で入力してください。 | OK\nanswer OK\nFormResult true\nFormParam "
     "50\n"},
    {"number without max is plain text", "type=数値\\ntext=", "type 1x\nkey Enter\n",
     "FormResult true\nFormParam 1x\n"},
    {"date in the current era", "type=日付\\nime=on", "focus\ntype 令和6年3月5日\nkey Enter\n",
     "focus Edit1 ime on echo plain text \nFormResult true\nFormParam 20240305\n"},
    {"date that is none", "type=日付", "type 2月30日\nkey Enter\nanswer OK\nkey Esc\n",
     "box 日付確認 | 日付入力エラー | OK\nanswer OK\nFormResult false\n"},
    {"empty date", "type=日付", "key Enter\nanswer OK\nkey Esc\n",
     "box 確認 | 日付をクリアしますか | OK\nanswer OK\nFormResult false\n"},
    {"unchanged text is not confirmed", "text=元", "key Enter\n",
     "FormResult false\nFormParam 元\n"},
    {"comma refused", "text=", "type a,b\nkey Enter\n", "FormResult true\nFormParam ab\n"},
    {"keypress list", "text=\\nkeypress=0123456789", "type 1a2\nkey Enter\n",
     "FormResult true\nFormParam 12\n"},
    {"max limits the length", "text=\\nmax=3", "type 12345\nkey Enter\n",
     "FormResult true\nFormParam 123\n"},
    {"existing folder", "type=フォルダ設定", "type c:\\data\nkey Enter\n",
     "FormResult true\nFormParam c:\\data\n"},
    {"missing folder closes unconfirmed", "type=フォルダ設定",
     "type c:\\nowhere\nkey Enter\nanswer OK\n",
     "box kiwa3 | フォルダがありません。 | OK\nanswer OK\nFormResult false\n"},
    {"memo answers its text", "type=メモ\\ntext=", "type 一行,目\nkey Enter\n",
     "FormResult true\nFormParam 一行目\n"},
    {"memo button asks first", "type=メモ\\ntext=", "type メモ\nanswer 決定\nanswer はい\n",
     "box 確認 | 決定しますか | はい,いいえ\nanswer はい\nFormResult true\nFormParam メモ\n"},
};

TEST(InputDialog, EveryValueType) {
  TempFolder folder;
  // The accepted folder case types c:\data, so it must exist; c:\nowhere is not made, which gives
  // the refused case its box.
  std::filesystem::create_directories(folder.DriveC() / "data");
  std::string script;
  std::string expected;
  for (const InputCase& c : kCases) {
    // The log step prints the case's name, which is also put into the expected text, so a
    // difference can be traced to its case.
    script += std::string("log ") + c.name + "\n";
    script += std::string("open インプット [設定]\\nformcaption=題\\nlabelcaption=欄\\n") +
              c.params + "\n" + c.steps;
    expected += std::string(c.name) + "\n" + c.expected;
  }
  DriverRun run = RunFormtest(folder, {}, script);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(WithoutSpeech(run), expected) << run.errors;
}

TEST(InputDialog, SpeaksItsCaptionAndLabel) {
  TempFolder folder;
  DriverRun run = RunFormtest(
      folder,
      {"--form", "インプット", "--param",
       "[設定]\\nformcaption=起動パスワード\\nlabelcaption=パスワード\\ntype=パスワード\\ndata=a"},
      "key Esc\n");
  // The unfiltered text is compared here: Esc gives no answer, so FormParam still holds the
  // parameters passed in. Both speech lines come at time 0, with caption and label in opposite
  // order.
  EXPECT_EQ(
      run.Text(),
      "speech 0 起動パスワード パスワードの 文字入力\n"
      "speech 0 パスワードの 文字入力 起動パスワード\n"
      "FormResult false\n"
      "FormParam "
      "[設定]\\nformcaption=起動パスワード\\nlabelcaption=パスワード\\ntype=パスワード\\ndata=a\n")
      << run.errors;
}

}  // namespace
}  // namespace kiwa_test
