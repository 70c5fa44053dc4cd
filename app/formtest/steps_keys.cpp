// Driver steps for the main window's keys:
//   burst <n> <keys>   the key with modifiers pressed n times at once, inside one step, as a held
//                      key's repeats arrive ("burst 20 PageDown")
//   pending            prints "pending refill" or "pending none" (whether the main window still
//                      has a refill queued after period steps) and "fills n", how often the grid
//                      was filled since the window was made
//   clipboard          prints the text of the clipboard
//   setclip <text>     puts text on the clipboard
//   clickcell <r> <c>  clicks the cell of data row r (from 1) and column c of the grid Grid1
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QTableView>
#include <QtTest/QTest>

#include "app/forms/MainFormpf.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"

namespace kiwa {
namespace {

TScriptStep burst("burst", [](const std::string& rest) {
  const size_t blank = rest.find(' ');
  const int count = blank == std::string::npos ? 0 : std::atoi(rest.substr(0, blank).c_str());
  const QKeySequence sequence(QString::fromStdString(rest.substr(blank + 1)));
  QWidget* target = ScriptKeyTarget();
  if (count <= 0 || sequence.isEmpty() || target == nullptr) {
    LogLine("error: no count, key or window for \"burst " + rest + "\"");
    return;
  }
  const QKeyCombination combination = sequence[0];
  for (int i = 0; i < count; ++i) {
    QTest::keyPress(target, combination.key(), combination.keyboardModifiers());
  }
  QTest::keyRelease(target, combination.key(), combination.keyboardModifiers());
});

TScriptStep pending("pending", [](const std::string&) {
  TMainForm* form = ScriptMainForm();
  if (form == nullptr) {
    LogLine("error: no main window");
    return;
  }
  LogLine(std::string(form->PeriodRefillPending() ? "pending refill" : "pending none") + " fills " +
          std::to_string(form->FillCount()));
});

TScriptStep setclip("setclip", [](const std::string& rest) {
  QApplication::clipboard()->setText(QString::fromStdString(rest));
});

TScriptStep clickcell("clickcell", [](const std::string& rest) {
  QWidget* window = ScriptActiveWindow();
  auto* grid = window != nullptr ? window->findChild<QTableView*>("Grid1") : nullptr;
  int row = 0, col = -1;
  std::sscanf(rest.c_str(), "%d %d", &row, &col);
  if (grid == nullptr || row < 1 || col < 0) {
    LogLine("error: no grid or cell for \"clickcell " + rest + "\"");
    return;
  }
  const QRect cell = grid->visualRect(grid->model()->index(row - 1, col));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
});

}  // namespace
}  // namespace kiwa
