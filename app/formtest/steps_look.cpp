// Driver steps of the main window's look: the grid's column widths and whether they can be
// dragged, dragging a column edge as the user does, whether text hiding is drawn, and time
// stamps for measuring the steps between them.
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTableView>
#include <chrono>
#include <cstdio>

#include "app/forms/MainFormpf.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"

namespace kiwa {
namespace {

QTableView* ScriptGrid() {
  QWidget* window = ScriptActiveWindow();
  return window != nullptr ? window->findChild<QTableView*>("Grid1") : nullptr;
}

// "widths W0,W1,... sizing on|off": the column widths of Grid1 and whether the user can drag them.
const TScriptStep widthsStep("widths", [](const std::string&) {
  QTableView* grid = ScriptGrid();
  if (grid == nullptr) {
    LogLine("error: no grid");
    return;
  }
  std::string widths;
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    widths += (c == 0 ? "" : ",") + std::to_string(grid->columnWidth(c));
  }
  const bool sizing = grid->horizontalHeader()->sectionResizeMode(0) == QHeaderView::Interactive;
  LogLine("widths " + widths + " sizing " + (sizing ? "on" : "off"));
});

void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// "drag COLUMN WIDTH": the mouse takes the right edge of the column's header and lets it go where
// the column is WIDTH wide.
const TScriptStep dragStep("drag", [](const std::string& rest) {
  QTableView* grid = ScriptGrid();
  const size_t blank = rest.find(' ');
  if (grid == nullptr || blank == std::string::npos) {
    LogLine("error: no grid or no column and width in \"" + rest + "\"");
    return;
  }
  const int column = std::stoi(rest.substr(0, blank));
  const int width = std::stoi(rest.substr(blank + 1));
  QHeaderView* header = grid->horizontalHeader();
  QWidget* target = header->viewport();
  const int left = header->sectionViewportPosition(column);
  const int y = header->height() / 2;
  const QPoint from(left + header->sectionSize(column) - 1, y);
  const QPoint to(left + width - 1, y);
  SendMouse(target, QEvent::MouseMove, from, Qt::NoButton);
  SendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
  SendMouse(target, QEvent::MouseMove, to, Qt::LeftButton);
  SendMouse(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
});

// "hiding on|off": whether the main window draws its texts hidden now.
const TScriptStep hidingStep("hiding", [](const std::string&) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<TMainForm*>(widget); window != nullptr && window->isVisible()) {
      LogLine(std::string("hiding ") + (window->TextHiddenNow() ? "on" : "off"));
      return;
    }
  }
  LogLine("error: no main window");
});

// "stamp NAME": prints "stamp NAME MS", MS being the system's monotonic clock in milliseconds (the
// clock a parent process measures with), for timing the steps between two stamps.
const TScriptStep stampStep("stamp", [](const std::string& rest) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double, std::milli>(now).count());
  LogLine("stamp " + rest + " " + text);
});

}  // namespace
}  // namespace kiwa
