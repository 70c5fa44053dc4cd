// The main window's keys and focus: the key handler that sees every key of the grid and the memo
// pane first, the speech when the user moves the focus, the check commands, the view and zoom
// steps and the menu states that follow the checks.
#include "app/core/main_keys.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/core/AVoiceUnit_K.h"
#include "app/core/clock.h"
#include "app/core/deferred_speech.h"
#include "app/core/key_codes.h"
#include "app/core/record_ops.h"
#include "app/core/view_period.h"
#include "app/core/view_settings.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/handler_guard.h"
#include "app/forms/main_grid_view.h"
#include "app/forms/run_time_menus.h"
#include "platform/gui/qt_text.h"

namespace kiwa {
namespace {

// The toolkit's key as the key code the rules use; 0 for a key they do not tell apart.
int KeyCode(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kKeyEnter;
    case Qt::Key_Escape:
      return kKeyEscape;
    case Qt::Key_Space:
      return kKeySpace;
    case Qt::Key_PageUp:
      return kKeyPageUp;
    case Qt::Key_PageDown:
      return kKeyPageDown;
    case Qt::Key_End:
      return kKeyEnd;
    case Qt::Key_Home:
      return kKeyHome;
    case Qt::Key_Left:
      return kKeyLeft;
    case Qt::Key_Up:
      return kKeyUp;
    case Qt::Key_Right:
      return kKeyRight;
    case Qt::Key_Down:
      return kKeyDown;
    case Qt::Key_J:
      return kKeyJ;
    case Qt::Key_F1:
      return kKeyF1;
    case Qt::Key_F6:
      return kKeyF6;
    default:
      return 0;
  }
}

int ModifierState(const QKeyEvent* event) {
  const Qt::KeyboardModifiers held = event->modifiers();
  return MainKeyModifierState(held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier),
                              held.testFlag(Qt::AltModifier));
}

// The key and its modifiers as a key sequence, to compare with the menu shortcuts.
QKeySequence SequenceOf(const QKeyEvent* event) {
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
  return QKeySequence(QKeyCombination(held, static_cast<Qt::Key>(event->key())));
}

// A menu caption as it is spoken: without its access key "(&X)" and the key hint in brackets.
std::string SpokenCaption(const QAction* item) {
  QString text = item->text();
  const qsizetype bracket = text.indexOf('(');
  if (bracket > 0) text = text.left(bracket);
  text.remove('&');
  return text.trimmed().toStdString();
}

// Runs its function when the event posted to it arrives: the refill after period steps is posted
// with a high priority, so that it runs before the input and the work already queued.
class TPostedRun : public QObject {
 public:
  TPostedRun(QObject* parent, std::function<void()> run) : QObject(parent), run_(std::move(run)) {}
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    RunHandler(run_);
    return true;
  }

 private:
  std::function<void()> run_;
};

}  // namespace

QAction* TMainForm::ShortcutItem(const QKeyEvent* event) const {
  const QKeySequence sequence = SequenceOf(event);
  for (const auto& [name, item] : items_) {
    if (!item->shortcut().isEmpty() && item->shortcut() == sequence) return item;
  }
  return nullptr;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Grid1 && watched != Memo1) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // A menu item that can run takes its key: the control must not claim it first (the memo
      // pane would take Ctrl+A and Ctrl+C for itself). The event is left unaccepted, so the menu's
      // shortcut runs.
      const QAction* item = ShortcutItem(static_cast<QKeyEvent*>(event));
      if (item != nullptr && item->isEnabled() && item->isVisible()) return true;
      return false;
    }
    case QEvent::KeyPress: {
      bool consumed = false;
      // A key whose handling failed (the error is shown) goes no further either: the grid must not
      // move on unannounced.
      if (!RunHandler([&] { consumed = WMKEYDOWN(static_cast<QKeyEvent*>(event)); })) return true;
      return consumed;
    }
    case QEvent::FocusIn: {
      // Only a move of the user's speaks: not the window's activation (start-up, a modal window
      // closing) nor a menu closing.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
          reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason) {
        if (reason == Qt::MouseFocusReason && watched == Grid1) {
          // The click moves the cursor after the focus has come: the row is read once it has.
          QTimer::singleShot(0, this, [this] { RunHandler([this] { Grid1Enter(); }); });
        } else {
          RunHandler([&] { watched == Grid1 ? Grid1Enter() : Memo1Enter(); });
        }
      }
      return false;
    }
    default:
      return false;
  }
}

bool TMainForm::WMKEYDOWN(QKeyEvent* event) {
  if (CellWidthKey(event)) return true;
  // A menu shortcut whose item cannot run now reaches the control: it is answered here, so that
  // the grid does nothing with it (a copied cell, a selection) and the user hears why.
  if (const QAction* item = ShortcutItem(event)) {
    if (item->isEnabled() && item->isVisible()) return false;
    FlushPeriodRefill();
    StopSpeech();
    Voice(SpokenCaption(item) + "は使えません");
    return true;
  }
  // Tab leaves the grid for the memo pane; without records the pane takes no focus, so the key
  // would say nothing: the grid speaks its row instead.
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && Grid1->hasFocus() &&
      !Memo1->isEnabled()) {
    FlushPeriodRefill();
    StopSpeech();
    GridYmiageCon("");
    return true;
  }
  const int state = ModifierState(event);
  const TMainKeyAction action = MainKeyAction(KeyCode(event), state, IsExtraction());
  if (action.kind == TMainKeyKind::kNone) return false;
  const bool periodStep =
      action.kind == TMainKeyKind::kCommand && action.command >= 14 && action.command <= 17;
  if (!periodStep) FlushPeriodRefill();
  const TSpokenMainGrid spoken(grid_, *Grid1);
  const std::string& columns = grid_.Columns().columnList;
  const int key = KeyCode(event);
  TSpokenMove move;
  switch (action.kind) {
    case TMainKeyKind::kCommand:
      HensyuCon(action.command, "");
      return true;
    case TMainKeyKind::kToggleCheck:
      ToggleCheckCommand();
      return true;
    case TMainKeyKind::kZoomDown:
    case TMainKeyKind::kZoomUp:
      StepZoomCommand(action.kind == TMainKeyKind::kZoomUp);
      return true;
    case TMainKeyKind::kHelp:
      StopSpeech();
      ShowHelp();
      return true;
    case TMainKeyKind::kNextView:
      StopSpeech();
      ChangeViewKind(NextViewKind(ViewKind));
      Voice(ViewKindSpokenText(ViewKind) + windowTitle().toStdString());
      return true;
    case TMainKeyKind::kClose:
      close();
      return true;
    case TMainKeyKind::kSpeakRow:
      StopSpeech();
      GridYmiageCon(" " + spokenTitle_);
      return true;
    case TMainKeyKind::kHome:
      move = HomeSpoken(spoken, state, grid_.RecordCount());
      break;
    case TMainKeyKind::kEnd:
      move = EndSpoken(spoken, state, columns, grid_.RecordCount());
      break;
    case TMainKeyKind::kMoveCol:
      move = MoveColSpoken("", spoken, key, columns, grid_.RecordCount());
      break;
    case TMainKeyKind::kMoveRow:
      move = MoveRowSpoken("", spoken, key, columns, grid_.RecordCount());
      break;
    case TMainKeyKind::kNone:
      return false;
  }
  // A spoken move: the cursor lands on the cell the text named, and nowhere else.
  StopSpeech();
  Voice(move.text);
  Grid1->SetCell(move.row, move.col);
  return true;
}

void TMainForm::Grid1Enter() {
  FlushPeriodRefill();
  StopSpeech();
  GridYmiageCon("");
}

void TMainForm::Memo1Enter() {
  StopSpeech();
  const std::string text = Memo1->toPlainText().toStdString();
  SpeakNow(text.empty() ? "メモなし" : text);
}

void TMainForm::Hensyuhyoji() {
  const int checked = grid_.CheckedCount();
  const int records = grid_.RecordCount();
  for (const char* name : {"searthen1", "searthen2", "searthen4", "file5", "searthen6"}) {
    MenuItem(name)->setEnabled(checked > 0);
  }
  MenuItem("searthen3")->setEnabled(!CopiedIds.empty());
  MenuItem("searthen5")->setEnabled(checked < records);
  for (const char* name :
       {"searthen1", "searthen2", "searthen3", "searthen4", "searthen5", "searthen6", "searthen7",
        "teiseig", "file3", "EditOpen1", "EditOpen2"}) {
    MenuItem(name)->setVisible(records > 0);
  }
  MenuItem("searthen8")
      ->setEnabled(records > 0 && grid_.FieldOf(Grid1->Col()).find("url") != std::string::npos);
  MenuItem("Ararm1")->setEnabled(records > 0);
}

void TMainForm::CheckAllCommand(bool check) {
  CheckAllRows(grid_, check);
  gridModel_->MarksChanged();
  Voice(check ? "全て選択" : "全て選択解除");
  Hensyuhyoji();
  captionHyoji();
}

void TMainForm::ToggleCheckCommand() {
  StopSpeech();
  if (grid_.RecordCount() < 1) {
    GridYmiageCon("");
    return;
  }
  const bool checked = ToggleRowCheck(grid_, Grid1->Row());
  gridModel_->MarksChanged();
  Voice(CheckToggleText(checked, grid_.CheckedCount()));
  Hensyuhyoji();
  captionHyoji();
}

void TMainForm::ChangeViewKind(int viewKind) {
  CheckMenuByTag(Submenu("hyojikeisikig"), viewKind + 20);
  ViewKind = viewKind;
  SaveViewSettings();
  BuildViewMenus(
      "1", menuBar(), false, ViewKind, [this](QAction* item) { henclick(item); }, this);
  ShowTodayPeriod();
}

void TMainForm::ShowTodayPeriod() {
  ComputePeriod(ViewKind, ClockToday(), WeekBaseDay, YearBaseMonth, ViewStart, ViewEnd);
  DataHyoji(0);
}

void TMainForm::StepViewPeriod(int key, bool longStep) {
  // Only the period moves here, which is cheap; the grid is read once the steps queued behind
  // this one (a held key) have been taken, so that they are never queued behind refills.
  StepPeriod(key, longStep, ViewKind, ViewStart, ViewEnd);
  if (refillPending_) return;
  refillPending_ = true;
  if (refillPoster_ == nullptr) {
    refillPoster_ = new TPostedRun(this, [this] { FlushPeriodRefill(); });
  }
  QCoreApplication::postEvent(refillPoster_, new QEvent(QEvent::User), Qt::HighEventPriority);
}

void TMainForm::FlushPeriodRefill() {
  if (!refillPending_) return;
  DataHyoji(0);  // clears the pending refill
  GridYmiageCon(" " + spokenTitle_);
}

void TMainForm::StepZoomCommand(bool up) { HensyuCon(50 + StepZoomLevel(ZoomLevel, up), ""); }

}  // namespace kiwa
