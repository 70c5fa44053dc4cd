/*
 * Shows a dialog with one OK button, built from the section text in FormParam. FormParam is read
 * only during construction, so it must be filled before the dialog is created. The button and the
 * timer both end in accept(), so the caller gets the same result either way.
 */
#include "app/forms/msgPf.h"

#include <QPushButton>

#include "app/core/app_errors.h"
#include "app/core/form_state.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/forms/qt_ui.h"

namespace kiwa {

Tmsgf::Tmsgf(QWidget* parent) : QDialog(parent) {
  setObjectName("msgf");
  title_ = ReadSectionValue(FormParam, "設定", "タイトル", "");
  setWindowTitle(QString::fromStdString(title_));
  setAccessibleName(QString::fromStdString(title_));
  button_ = new QPushButton("OK", this);
  button_->setObjectName("Button1");
  button_->setAccessibleName("OK");
  button_->setAccessibleDescription(QString::fromStdString(title_));
  button_->setGeometry(20, 20, 100, 40);
  connect(button_, &QPushButton::clicked, this, [this] { accept(); });
  resize(300, 80);
  int interval = 1000;
  // Text that cannot be converted leaves the 1000 milliseconds set above in force.
  try {
    interval = DigitsToInt(ReadSectionValue(FormParam, "設定", "インターバル", "1000"));
  } catch (const EConvertError&) {
  }
  timer1_ = Clock().NewTimer();
  timer1_->SetHandler([this] { Timer1Timer(); });
  timer1_->SetInterval(interval);
  // An interval of 0 leaves the timer off: the message waits for OK.
  if (interval > 0) timer1_->Start();
}

Tmsgf::~Tmsgf() = default;

void Tmsgf::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event can come more than once; the flag keeps the message from being spoken again.
  if (!announced_) {
    announced_ = true;
    AnnounceBox(title_, "", {"OK"});
    button_->setFocus(Qt::OtherFocusReason);
  }
}

void Tmsgf::Timer1Timer() {
  timer1_->Stop();
  accept();
}

}  // namespace kiwa
