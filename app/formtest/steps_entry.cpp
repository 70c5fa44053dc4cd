// Driver steps of the record entry window:
//   entryfields         prints one line per input control of the open entry window: its field
//                       name, kind, state (ro: read-only, items: the number of list items), width
//                       and text (the chosen item of a list, the check state of a check box)
//   entryclip <text>    puts text on the system clipboard
//   entrycmd <tag>      runs the entry window's menu command of that Tag (also a hidden item's)
//   entrygoto <field>   moves the focus to the entry window's control of that field as Tab would
//   entrywatch [start]  starts a real-time stopwatch, or prints "entrywatch <ms>" since its start
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <chrono>

#include "app/forms/MdataInput1PF.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"

namespace kiwa {
namespace {

TMdataInput1F* EntryWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<TMdataInput1F*>(widget);
    if (window != nullptr && window->isVisible()) return window;
  }
  LogLine("error: no entry window");
  return nullptr;
}

void PrintFields() {
  TMdataInput1F* window = EntryWindow();
  if (window == nullptr) return;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const std::string name = widget->objectName().toStdString();
    const std::string width = " w" + std::to_string(widget->width());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      LogLine("field " + name + " edit" + (edit->isReadOnly() ? " ro" : "") + width + " | " +
              edit->text().toStdString());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
      LogLine("field " + name + " memo" + (memo->isReadOnly() ? " ro" : "") + width + " | " +
              LogText(memo->toPlainText().toStdString()));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      LogLine("field " + name + " list items " + std::to_string(combo->count()) + width + " | " +
              combo->currentText().toStdString());
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      LogLine("field " + name + " check" + width + " | " + (check->isChecked() ? "on" : "off"));
    }
  }
}

TScriptStep fieldsStep("entryfields", [](const std::string&) { PrintFields(); });

TScriptStep entryClipStep("entryclip", [](const std::string& rest) {
  QApplication::clipboard()->setText(QString::fromStdString(rest));
});

TScriptStep entryStep("entrycmd", [](const std::string& rest) {
  if (TMdataInput1F* window = EntryWindow()) window->HenClick(std::stoi(rest));
});

TScriptStep gotoStep("entrygoto", [](const std::string& rest) {
  TMdataInput1F* window = EntryWindow();
  if (window == nullptr) return;
  QWidget* control = window->findChild<QWidget*>(QString::fromStdString(rest));
  if (control == nullptr) {
    LogLine("error: no field " + rest);
    return;
  }
  control->setFocus(Qt::TabFocusReason);
});

std::chrono::steady_clock::time_point stopwatchStart;

TScriptStep stopwatchStep("entrywatch", [](const std::string& rest) {
  if (rest == "start") {
    stopwatchStart = std::chrono::steady_clock::now();
    return;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopwatchStart)
          .count();
  LogLine("entrywatch " + std::to_string(ms));
});

}  // namespace
}  // namespace kiwa
