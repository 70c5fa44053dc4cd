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

// Runs the driver with the script on a private session bus that offers the accessibility status
// double (a11y_double with doubleArguments after its ready file).
std::string RunOnSessionBus(const TempFolder& folder, const std::string& script,
                            const std::string& doubleArguments) {
  const std::string ready = (folder.Path() / "a11y.ready").string();
  const std::string scriptFile = (folder.Path() / "script.txt").string();
  std::ofstream(scriptFile) << script;
  std::string inner =
      ShellQuoted(std::string(KIWA_TEST_BIN_DIR) + "/a11y_double") + " " +
      doubleArguments.substr(0, doubleArguments.find(' ')) + " " + ShellQuoted(ready) +
      (doubleArguments.find(' ') == std::string::npos
           ? std::string()
           : doubleArguments.substr(doubleArguments.find(' '))) +
      " & double=$!; n=0; while [ ! -e " + ShellQuoted(ready) +
      " ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; " + "QT_QPA_PLATFORM=offscreen " +
      ShellQuoted(KIWA3_FORMTEST) + " --script " + ShellQuoted(scriptFile) + "; kill $double";
  std::string command = "dbus-run-session -- sh -c " + ShellQuoted(inner) + " 2>/dev/null";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST(Boxes, WithAScreenReaderRunningBoxesLeaveTheSpeakingToIt) {
  TempFolder folder;
  // The window's own speech stays; the box says nothing itself, and the deferred text of the
  // window beneath is still said once the box has closed. The accessible names are there for the
  // screen reader.
  EXPECT_EQ(RunOnSessionBus(folder, kWrongPassword, "on"),
            "speech 0 題 欄の 文字入力\n"
            "speech 0 欄の 文字入力 題\n"
            "box 確認 | パスワードが違います | OK\n"
            "accessible 確認 | パスワードが違います | OK\n"
            "answer OK\n"
            "speech 50 下の窓の声\n"
            "FormResult false\n"
            "FormParam [設定]\\nformcaption=題\\nlabelcaption=欄\\ntype=パスワード\\ndata=a\n");
}

TEST(Boxes, AScreenReaderStartedLaterIsNoticed) {
  TempFolder folder;
  // No screen reader at first: the first box speaks. Then the reader starts (the double turns
  // the property over when the script creates the flip file); the second box leaves the speaking
  // to it.
  const std::string flip = (folder.Path() / "flip").string();
  EXPECT_EQ(RunOnSessionBus(folder,
                            "open メッセージ [設定]\\nタイトル=一\\nインターバル=0\n"
                            "answer OK\ntouch " +
                                flip +
                                "\nsleep 500\n"
                                "open メッセージ [設定]\\nタイトル=二\\nインターバル=0\n"
                                "answer OK\n",
                            "off " + ShellQuoted(flip)),
            "speech 0 一 OK\n"
            "FormResult false\nFormParam [設定]\\nタイトル=一\\nインターバル=0\n"
            "FormResult false\nFormParam [設定]\\nタイトル=二\\nインターバル=0\n");
}

}  // namespace
}  // namespace kiwa_test
