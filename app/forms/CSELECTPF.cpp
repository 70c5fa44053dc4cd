/*
 * Shows the lines that ListChoiceLines builds for the mode and parameter taken over at
 * construction, and speaks the line the user moves to. The first showing fills the list; Enter
 * then hands the 1-based row to ListChoiceEnter, whose outcome may show a message, ask a question
 * or close with an answer. SelectMode and FormParam must be set before the dialog is built, and
 * SelectIndex before it is shown.
 */
#include "app/forms/CSELECTPF.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/core/AVoiceUnit_K.h"
#include "app/core/basic_settings.h"
#include "app/core/deferred_speech.h"
#include "app/core/form_state.h"
#include "app/core/ui.h"
#include "app/forms/grid_look.h"
#include "app/forms/handler_guard.h"
#include "app/forms/run_time_menus.h"
#include "platform/gui/qt_text.h"

namespace kiwa {

using kura::Q;

TCSELECTF::TCSELECTF(QWidget* parent) : QDialog(parent) {
  setObjectName("CSELECTF");
  mode_ = SelectMode;
  parameter_ = FormParam;
  FormResult = false;
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListBox1);
  ApplyZoomFont(*ListBox1);
  ApplyColorsToGrid(*ListBox1);
  ListBox1->installEventFilter(this);
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
    // Filling the list moves the current row too, and clearing it gives row -1; neither is to be
    // spoken.
    if (filling_ || row < 0) return;
    RunHandler([&] {
      StopSpeech();
      Voice(ListBox1->item(row)->text().toStdString());
    });
  });
  setWindowState(windowState() | Qt::WindowMaximized);
}

void TCSELECTF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!activated_) {
    activated_ = true;
    RunHandler([this] { FormActivate(); });
  }
}

void TCSELECTF::FormActivate() {
  StopSpeech();
  choice_ = ListChoiceLines(mode_, parameter_, SelectIndex, ProductTitle);
  filling_ = true;
  ListBox1->clear();
  for (const std::string& line : choice_.lines) ListBox1->addItem(Q(line));
  // selected counts from 1, so 3 selects row 2; 0 selects nothing here.
  if (choice_.selected > 0) ListBox1->setCurrentRow(choice_.selected - 1);
  filling_ = false;
  setWindowTitle(Q(choice_.caption));
  ListBox1->setAccessibleName(Q(choice_.caption));
  ListBox1->setFocus(Qt::OtherFocusReason);
  if (!choice_.message.empty()) ShowBox(choice_.message);
  Voice(choice_.spoken);
  setWindowTitle(Q(mode_));
}

bool TCSELECTF::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
        key->key() == Qt::Key_Escape || key->key() == Qt::Key_F1) {
      RunHandler([&] { WMKEYDOWN(key); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TCSELECTF::WMKEYDOWN(QKeyEvent* key) {
  if (key->key() == Qt::Key_Escape) {
    reject();
  } else if (key->key() == Qt::Key_F1) {
    ShowHelp();
  } else {
    ListEnter();
  }
}

void TCSELECTF::ListEnter() {
  // With no current row, -1 + 1 gives 0.
  const int chosen = ListBox1->currentRow() + 1;
  TListChoiceOutcome outcome =
      ListChoiceEnter(mode_, parameter_, choice_, chosen, SelectIndex, SelectIndex2);
  if (!outcome.message.empty()) {
    ShowBox(outcome.message);
    return;
  }
  if (!outcome.close) return;
  // A No returns before FormParam and FormResult are set, so the list stays open for another
  // choice.
  if (!outcome.question.empty() && !AskYesNo(outcome.question)) return;
  FormParam = outcome.formParam;
  if (outcome.setSelectIndex) SelectIndex = outcome.selectIndex;
  FormResult = true;
  accept();
}

void TCSELECTF::done(int result) {
  // Runs for a confirmed and a cancelled end alike, so SelectIndex2 does not carry over to the
  // next list.
  SelectIndex2 = 0;
  QDialog::done(result);
}

}  // namespace kiwa
