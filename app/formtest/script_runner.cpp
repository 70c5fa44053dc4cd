#include "app/formtest/script_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <fstream>
#include <map>
#include <sstream>

#include "app/core/basic_settings.h"
#include "app/core/deferred_speech.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/start_password.h"
#include "app/core/text_lines.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/handler_guard.h"
#include "app/forms/run_time_menus.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"
#include "app/formtest/table_dump.h"
#include "engine/library/engine_error.h"

namespace kiwa {
namespace {

// The widget that receives keys: the focused one, else the active modal window, else the active
// window.
QWidget* ActiveWindow();

QWidget* KeyTarget() {
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  QWidget* window = ActiveWindow();
  if (window != nullptr && window->focusWidget() != nullptr) return window->focusWidget();
  return window;
}

// The window a step acts on: the open modal window, else the active window, else the one shown
// top-level window.
QWidget* ActiveWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->isWindow()) return widget;
  }
  return nullptr;
}

[[noreturn]] void RaiseTestEngineError(const std::string& where) {
  kura::TErrorContext context;
  context.errorCode = 8708;
  context.message = where;
  throw kura::EKuraEngineError(context, "Test error raised in a " + where);
}

// Raises an engine error from the next key press its widget receives, once.
class TRaisingFilter : public QObject {
 public:
  explicit TRaisingFilter(QObject* parent) : QObject(parent) {}
  // Raises as a window's key handler would, inside the guard that every handler runs in.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    deleteLater();
    RunHandler([] { RaiseTestEngineError("key handler"); });
    return true;
  }
};

// One line per menu item, indented by depth: name | caption | Tag (followed by the field of a sort
// item) | shortcut | state.
void PrintMenuItems(const QList<QAction*>& actions, const std::string& indent) {
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    QVariant tag = action->property("Tag");
    const std::string field = SortFieldOf(action);
    std::string state;
    if (!action->isVisible()) state += " hidden";
    // A hidden item also counts as disabled in the toolkit: only a shown one says so.
    if (action->isVisible() && !action->isEnabled()) state += " disabled";
    if (action->isChecked()) state += " checked";
    LogLine("menu " + indent + action->objectName().toStdString() + " | " +
            action->text().toStdString() + " | " +
            (tag.isValid() ? std::to_string(tag.toInt()) : "-") +
            (field.empty() ? "" : " " + field) + " | " +
            action->shortcut().toString().toStdString() + " |" + state);
    if (action->menu() != nullptr) PrintMenuItems(action->menu()->actions(), indent + "  ");
  }
}

// "cell ROW COL TEXT | memo MEMO" for the current cell of the grid Grid1 of the active window (data
// rows counted from 1) and the text of its memo pane.
void PrintCell() {
  QWidget* window = ActiveWindow();
  auto* grid = window != nullptr ? window->findChild<QTableView*>("Grid1") : nullptr;
  if (grid == nullptr) {
    LogLine("error: no grid");
    return;
  }
  const QModelIndex current = grid->currentIndex();
  if (!current.isValid()) {
    LogLine("cell none");
    return;
  }
  std::string line = "cell " + std::to_string(current.row() + 1) + " " +
                     std::to_string(current.column()) + " " +
                     current.data(Qt::DisplayRole).toString().toStdString();
  if (auto* memo = window->findChild<QPlainTextEdit*>("Memo1")) {
    line += " | memo " + LogText(memo->toPlainText().toStdString());
  }
  LogLine(line);
}

QMainWindow* ShownMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QMainWindow*>(widget);
    if (window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

void PrintMenu() {
  QMainWindow* window = ShownMainWindow();
  if (window == nullptr) {
    LogLine("error: no main window");
    return;
  }
  LogLine("window " + window->windowTitle().toStdString());
  PrintMenuItems(window->menuBar()->actions(), "");
}

// The first item named name among actions and their submenus, depth first.
QAction* FindMenuItem(const QList<QAction*>& actions, const std::string& name) {
  for (QAction* action : actions) {
    if (action->objectName().toStdString() == name) return action;
    if (action->menu() == nullptr) continue;
    if (QAction* found = FindMenuItem(action->menu()->actions(), name)) return found;
  }
  return nullptr;
}

// Clicks the menu item of path: names separated by "/", each looked for under the one before.
void PickMenuItem(const std::string& path) {
  QMainWindow* window = ShownMainWindow();
  QAction* item = nullptr;
  if (window != nullptr) {
    QList<QAction*> actions = window->menuBar()->actions();
    std::istringstream names(path);
    std::string name;
    while (std::getline(names, name, '/')) {
      item = FindMenuItem(actions, name);
      if (item == nullptr) break;
      if (item->menu() != nullptr) actions = item->menu()->actions();
    }
  }
  if (item == nullptr) {
    LogLine("error: no menu item \"" + path + "\"");
    return;
  }
  item->trigger();
}

std::string Rest(const std::string& step, size_t wordLength) {
  return step.size() > wordLength + 1 ? step.substr(wordLength + 1) : "";
}

std::map<std::string, TScriptStepHandler>& RegisteredSteps() {
  static std::map<std::string, TScriptStepHandler> steps;
  return steps;
}

}  // namespace

TScriptStep::TScriptStep(const std::string& word, TScriptStepHandler handler) {
  RegisteredSteps().emplace(word, std::move(handler));
}

const TScriptStepHandler* FindScriptStep(const std::string& word) {
  auto found = RegisteredSteps().find(word);
  return found == RegisteredSteps().end() ? nullptr : &found->second;
}

QWidget* ScriptActiveWindow() { return ActiveWindow(); }
QWidget* ScriptKeyTarget() { return KeyTarget(); }

TMainForm* ScriptMainForm() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* form = dynamic_cast<TMainForm*>(widget);
    if (form != nullptr && form->isVisible() && !form->IsExtraction()) return form;
  }
  return nullptr;
}

std::string UnescapeParam(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

TScriptRunner::TScriptRunner(TFakeClock& clock, std::vector<std::string> steps)
    : clock_(clock), steps_(std::move(steps)) {}

TScriptRunner::~TScriptRunner() = default;

void TScriptRunner::Start() {
  QTimer::singleShot(0, [this] { RunNext(); });
}

void TScriptRunner::RunNext() {
  while (next_ < steps_.size()) {
    std::string step = steps_[next_++];
    if (step.empty() || step[0] == '#') continue;
    if (step.rfind("sleep ", 0) == 0) {
      // Real time passes before the next step, with the event loop running.
      QTimer::singleShot(std::stoi(step.substr(6)), [this] { RunNext(); });
      return;
    }
    // The next step is posted first: this one may open a modal window, inside whose loop the
    // script goes on.
    QTimer::singleShot(0, [this] { RunNext(); });
    // The fake clock's timers fire inside "wait" steps: their handlers are guarded here as the
    // program's timers guard theirs.
    RunHandler([&] { Run(step); });
    return;
  }
  if (quitWhenDone_) {
    QCoreApplication::exit(0);
    return;
  }
  if (!endChecked_) {
    endChecked_ = true;
    QTimer::singleShot(0, [this] { CheckEnd(3); });
  }
}

void TScriptRunner::CheckEnd(int rounds) {
  // What the last step set off runs first (a few turns of the loop); a window still waiting after
  // that waits for input the script does not give: the run ends instead of hanging.
  if (rounds > 0) {
    QTimer::singleShot(0, [this, rounds] { CheckEnd(rounds - 1); });
    return;
  }
  QWidget* window = ActiveWindow();
  if (window == nullptr) return;
  LogLine("script ended with a window open: " + LogText(window->windowTitle().toStdString()));
  QCoreApplication::exit(1);
}

void TScriptRunner::Run(const std::string& step) {
  const std::string word = step.substr(0, step.find(' '));
  const std::string rest = Rest(step, word.size());
  if (word == "key") {
    QKeySequence sequence(QString::fromStdString(rest == "Enter" ? "Return" : rest));
    QWidget* target = KeyTarget();
    if (sequence.isEmpty() || target == nullptr) {
      LogLine("error: no key or no window for \"" + step + "\"");
      return;
    }
    QKeyCombination combination = sequence[0];
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
  } else if (word == "type") {
    for (std::string_view ch : Utf8Chars(rest)) {
      QWidget* target = KeyTarget();
      if (target == nullptr) {
        LogLine("error: no window to type into");
        return;
      }
      QString text = QString::fromUtf8(ch.data(), static_cast<qsizetype>(ch.size()));
      if (ch.size() == 1) {
        QTest::keyClick(target, ch[0]);
      } else {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
      }
    }
  } else if (word == "touch") {
    std::ofstream created(rest);
  } else if (word == "wait") {
    clock_.Advance(std::stoll(rest));
  } else if (word == "answer" || word == "inspect") {
    QWidget* window = ActiveWindow();
    if (window == nullptr) {
      LogLine("error: no window for \"" + step + "\"");
      return;
    }
    QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
    if (word == "inspect") {
      std::string names;
      for (QAbstractButton* button : buttons) {
        names += (names.empty() ? "" : ",") + button->accessibleName().toStdString();
      }
      LogLine("accessible " + LogText(window->accessibleName().toStdString()) + " | " +
              LogText(window->accessibleDescription().toStdString()) + " | " + names);
      return;
    }
    for (QAbstractButton* button : buttons) {
      if (button->text().toStdString() == rest) {
        button->click();
        return;
      }
    }
    LogLine("error: no button \"" + rest + "\"");
  } else if (word == "open") {
    const std::string key = rest.substr(0, rest.find(' '));
    const std::string param = UnescapeParam(Rest(rest, key.size()));
    if (!EtcFormOpen(key, param)) {
      LogLine("opened nothing for " + key);
      return;
    }
    LogLine(std::string("FormResult ") + (FormResult ? "true" : "false"));
    LogLine("FormParam " + LogText(FormParam));
  } else if (word == "raise" && rest == "key") {
    if (QWidget* target = KeyTarget()) target->installEventFilter(new TRaisingFilter(target));
  } else if (word == "raise" && rest.rfind("timer ", 0) == 0) {
    auto timer = clock_.NewTimer();
    ITimer* raw = timer.get();
    timer->SetInterval(std::stoi(rest.substr(6)));
    timer->SetHandler([raw] {
      raw->Stop();
      RaiseTestEngineError("timer");
    });
    timer->Start();
    timers_.push_back(std::move(timer));
  } else if (word == "menu") {
    PrintMenu();
  } else if (word == "cell") {
    PrintCell();
  } else if (word == "pick") {
    PickMenuItem(rest);
  } else if (word == "focus") {
    QWidget* focus = KeyTarget();
    if (focus == nullptr) {
      LogLine("error: no focus");
      return;
    }
    std::string line = "focus " + focus->objectName().toStdString() + " ime " +
                       (focus->testAttribute(Qt::WA_InputMethodEnabled) ? "on" : "off");
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
      line += std::string(" echo ") + (edit->echoMode() == QLineEdit::Password ? "*" : "plain") +
              " text " + edit->text().toStdString();
    }
    LogLine(line);
  } else if (word == "close") {
    if (QWidget* window = ActiveWindow()) {
      window->close();
    } else {
      LogLine("error: no window to close");
    }
  } else if (word == "voice") {
    Voice(rest);
  } else if (word == "state") {
    LogLine("state mode " + std::to_string(RunMode) + " data " + DataName + " user " +
            std::to_string(SignedInUserId) + " " + SignedInUserName);
  } else if (word == "dump") {
    DumpTable(rest);
  } else if (word == "log") {
    LogLine(rest);
  } else if (const TScriptStepHandler* handler = FindScriptStep(word)) {
    (*handler)(rest);
  } else {
    LogLine("error: unknown step \"" + step + "\"");
  }
}

}  // namespace kiwa
