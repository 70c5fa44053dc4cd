// Driver steps for the timers, alarms and change notices:
//   alarms                  prints the pending alarms' times (AlarmTimes) and their number
//   marks                   prints column 0 of every row of the grid Grid1 (the row numbers and
//                           their alarm marks "A"), joined by ","
//   notice <computer> <word>  leaves the change notice word in the settings row of computer, as
//                           another computer does after changing records
//   jump <ms>               the fake clock moves on without firing timers on the way, as when the
//                           computer sleeps; the timers that fell due fire at the next "wait"
//   sql <statement>         runs a statement on the data set (another computer's change)
//   await <path>            real time passes, the program standing still, until the file path
//                           exists (at most 30 s; says so when it never came)
#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/core/AD4PF.h"
#include "app/core/clock.h"
#include "app/core/fake_clock.h"
#include "app/core/string_helpers.h"
#include "app/core/today_alarms.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"

namespace kiwa {
namespace {

TScriptStep alarmsStep("alarms", [](const std::string&) {
  LogLine("alarms " + AlarmTimes + " | " + std::to_string(TodayAlarms.size()));
});

TScriptStep marksStep("marks", [](const std::string&) {
  // The grid of the active window, else that of a shown window behind an open box.
  QWidget* window = ScriptActiveWindow();
  auto* grid = window != nullptr ? window->findChild<QTableView*>("Grid1") : nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (grid == nullptr && top->isVisible()) grid = top->findChild<QTableView*>("Grid1");
  }
  if (grid == nullptr) {
    LogLine("error: no grid");
    return;
  }
  std::string marks;
  for (int row = 0; row < grid->model()->rowCount(); ++row) {
    marks += (row == 0 ? "" : ",") +
             grid->model()->index(row, 0).data(Qt::DisplayRole).toString().toStdString();
  }
  LogLine("marks " + marks);
});

TScriptStep noticeStep("notice", [](const std::string& rest) {
  const size_t blank = rest.find(' ');
  const std::string computer = rest.substr(0, blank);
  const std::string word = blank == std::string::npos ? "" : rest.substr(blank + 1);
  AD4->SQLExec("UPDATE SET_T SET S1=" + QuotedText(word) +
               " WHERE key='定義設定' AND S=" + QuotedText(computer));
});

TScriptStep jumpStep("jump", [](const std::string& rest) {
  auto* clock = dynamic_cast<TFakeClock*>(&Clock());
  if (clock == nullptr) {
    LogLine("error: no fake clock");
    return;
  }
  clock->Jump(std::stoll(rest));
});

TScriptStep sqlStep("sql", [](const std::string& rest) { AD4->SQLExec(rest); });

TScriptStep awaitStep("await", [](const std::string& rest) {
  // The event loop does not run meanwhile: it would run the script's next steps too early.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(rest)) {
    if (std::chrono::steady_clock::now() > end) {
      LogLine("error: " + rest + " never came");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
});

}  // namespace
}  // namespace kiwa
