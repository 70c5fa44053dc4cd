#include <gtest/gtest.h>

#include "tests/app/forms/formtest_driver.h"

namespace kiwa_test {
namespace {

const char* kWrongPassword =
    "open インプット [設定]\\nformcaption=題\\nlabelcaption=欄\\ntype=パスワード\\ndata=a\n"
    "voice 下の窓の声\n"
    "type b\nkey Enter\ninspect\nanswer OK\nwait 100\nkey Esc\n";

TEST(Boxes, WithoutAScreenReaderABoxSpeaksCaptionTextAndButtonsAtOnce) {
  TempFolder folder;
  DriverRun run = RunFormtest(folder, {}, kWrongPassword);
  // The box replaces the pending deferred text of the window beneath: that text is never said.
  EXPECT_EQ(run.Text(),
            "speech 0 題 欄の 文字入力\n"
            "speech 0 欄の 文字入力 題\n"
            "box 確認 | パスワードが違います | OK\n"
            "speech 0 確認 パスワードが違います OK\n"
            "accessible 確認 | パスワードが違います | OK\n"
            "answer OK\n"
            "FormResult false\n"
            "FormParam [設定]\\nformcaption=題\\nlabelcaption=欄\\ntype=パスワード\\ndata=a\n")
      << run.errors;
}

TEST(Boxes, TimedMessageSpeaksAndClosesAfterItsInterval) {
  TempFolder folder;
  DriverRun run = RunFormtest(folder, {},
                              "open メッセージ [設定]\\nタイトル=経過1\\nインターバル=300\n"
                              "inspect\nwait 299\nlog open\nwait 1\nlog closed\n"
                              "open メッセージ [設定]\\nタイトル=待つ\\nインターバル=0\n"
                              "wait 5000\nanswer OK\n");
  EXPECT_EQ(run.Text(),
            "speech 0 経過1 OK\n"
            "accessible 経過1 |  | OK\n"
            "open\n"
            "FormResult false\nFormParam [設定]\\nタイトル=経過1\\nインターバル=300\n"
            "closed\n"
            "speech 300 待つ OK\n"
            "FormResult false\nFormParam [設定]\\nタイトル=待つ\\nインターバル=0\n")
      << run.errors;
}

TEST(Boxes, WithAScreenReaderRunningBoxesLeaveTheSpeakingToIt) {
  TempFolder folder;
  const std::string ready = (folder.Path() / "a11y.ready").string();
  const std::string scriptFile = (folder.Path() / "script.txt").string();
  std::ofstream(scriptFile) << kWrongPassword;
  // A private session bus with the accessibility status double on it; the driver runs inside.
  std::string inner = ShellQuoted(std::string(KIWA_TEST_BIN_DIR) + "/a11y_double") + " on " +
                      ShellQuoted(ready) + " & double=$!; n=0; while [ ! -e " + ShellQuoted(ready) +
                      " ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; " +
                      "QT_QPA_PLATFORM=offscreen " + ShellQuoted(KIWA3_FORMTEST) + " --script " +
                      ShellQuoted(scriptFile) + "; kill $double";
  std::string command = "dbus-run-session -- sh -c " + ShellQuoted(inner) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  // The window's own speech stays; the box says nothing itself, and the deferred text of the
  // window beneath is still said once the box has closed. The accessible names are there for the
  // screen reader.
  EXPECT_EQ(output,
            "speech 0 題 欄の 文字入力\n"
            "speech 0 欄の 文字入力 題\n"
            "box 確認 | パスワードが違います | OK\n"
            "accessible 確認 | パスワードが違います | OK\n"
            "answer OK\n"
            "speech 50 下の窓の声\n"
            "FormResult false\n"
            "FormParam [設定]\\nformcaption=題\\nlabelcaption=欄\\ntype=パスワード\\ndata=a\n");
}

}  // namespace
}  // namespace kiwa_test
