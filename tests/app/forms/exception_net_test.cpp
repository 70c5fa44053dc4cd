/*
 * Raises engine errors on purpose inside a running driver, from a timer and from a key handler,
 * and checks from its printed lines that each one ends in a spoken message box and the script
 * carries on.
 */
#include <gtest/gtest.h>

#include "tests/app/forms/formtest_driver.h"

namespace kiwa_test {
namespace {

TEST(ExceptionNet, AnEngineErrorInAHandlerIsShownSpokenAndTheProgramRunsOn) {
  TempFolder folder;
  DriverRun run = RunFormtest(folder, {},
                              // A timer with no window open.
                              "raise timer 30\nwait 40\nanswer OK\n"
                              // A key handler and a timer inside a modal dialog, which then
                              // still takes its text.
                              "open インプット [設定]\\nformcaption=名前\\nlabelcaption=名前\n"
                              "raise key\ntype b\nanswer OK\n"
                              "raise timer 100\nwait 100\nanswer OK\n"
                              "type c\nkey Enter\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  // The number after speech is the fake time in ms: the second timer is raised at 40 with a delay
  // of 100, so its box speaks at 140. The b whose key handler failed never reaches the text, hence
  // FormParam is c alone, and FormResult true shows Enter still closes the dialog.
  EXPECT_EQ(run.Text(),
            "box kiwa3 | Kura Engine Error # 8708 Test error raised in a timer | OK\n"
            "speech 30 kiwa3 Kura Engine Error # 8708 Test error raised in a timer OK\n"
            "answer OK\n"
            "speech 40 名前 名前の 文字入力\n"
            "speech 40 名前の 文字入力 名前\n"
            "box kiwa3 | Kura Engine Error # 8708 Test error raised in a key handler | OK\n"
            "speech 40 kiwa3 Kura Engine Error # 8708 Test error raised in a key handler OK\n"
            "answer OK\n"
            "box kiwa3 | Kura Engine Error # 8708 Test error raised in a timer | OK\n"
            "speech 140 kiwa3 Kura Engine Error # 8708 Test error raised in a timer OK\n"
            "answer OK\n"
            "FormResult true\n"
            "FormParam c\n")
      << run.errors;
}

}  // namespace
}  // namespace kiwa_test
