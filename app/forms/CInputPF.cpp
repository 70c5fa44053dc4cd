/*
 * Asks for one value in either a single-line field or a memo, as the parameters parsed from
 * FormParam decide, and leaves the answer in FormParam and FormResult. The constructor builds one
 * of the two fields; the first showing then speaks the prompt and gives the field the focus. Keys
 * pass through eventFilter to FieldEvent before the field gets them, and Enter and Esc go on to
 * WMKEYDOWN, where InputEnter's outcome decides what Enter does. The memo's button confirms by a
 * path of its own. FormResult must be set before accept or reject, because done reads it.
 */
#include "app/forms/CInputPF.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>

#include "app/core/AVoiceUnit_K.h"
#include "app/core/form_state.h"
#include "app/core/text_lines.h"
#include "app/core/ui.h"
#include "app/forms/handler_guard.h"
#include "platform/gui/qt_text.h"

namespace kiwa {
namespace {

using kura::Q;

// Refuses a text holding a character the dialog does not take (typed or pasted).
class TAllowedCharsValidator : public QValidator {
 public:
  TAllowedCharsValidator(const TInputDialogParams& params, QObject* parent)
      : QValidator(parent), params_(params) {}
  // One refused character makes the whole edit Invalid, so the field keeps its former text; an
  // empty text passes.
  State validate(QString& input, int&) const override {
    std::string text = input.toStdString();
    for (std::string_view ch : Utf8Chars(text)) {
      if (!InputCharAllowed(params_, ch)) return Invalid;
    }
    return Acceptable;
  }

 private:
  const TInputDialogParams& params_;
};

}  // namespace

TCInputF::TCInputF(QWidget* parent) : QDialog(parent) {
  setObjectName("CInputF");
  // Parsed first, since FormParam is also where the answer goes and the rest of the class reads
  // params_.
  params_ = ParseInputDialogParams(FormParam);
  FormResult = false;
  setWindowTitle(Q(params_.formCaption));
  label_ = new QLabel(Q(params_.labelCaption), this);
  label_->setObjectName("Label1");
  // The label must have its text's size now: its width and height place the field below.
  label_->adjustSize();
  label_->move(10, 10);
  const int labelWidth = label_->width();
  if (params_.IsMemo()) {
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    memo_->setPlainText(Q(params_.text));
    // With a label 20 high the memo starts at 10 + 20 + 5 = 35 and its bottom is 184, so the
    // button starts at 194.
    memo_->setGeometry(10, 10 + label_->height() + 5, params_.controlWidth, 150);
    memo_->setAttribute(Qt::WA_InputMethodEnabled, params_.imeOn);
    memo_->setAccessibleName(Q(params_.labelCaption));
    memo_->installEventFilter(this);
    button_ = new QPushButton("決定", this);
    button_->setObjectName("Button1");
    QFont font = button_->font();
    font.setPointSize(14);
    button_->setFont(font);
    button_->setGeometry(10, memo_->geometry().bottom() + 10, 100, 60);
    button_->setEnabled(false);
    button_->setAutoDefault(false);
    // Enter or Esc pressed on the button is also taken by FieldEvent, so Enter there runs
    // WMKEYDOWN and not ButtonClick.
    button_->installEventFilter(this);
    // Connected after the starting text is set, so filling the memo does not enable the button.
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] { button_->setEnabled(true); });
    connect(button_, &QPushButton::clicked, this,
            [this] { RunHandler([this] { ButtonClick(); }); });
    resize(std::max(labelWidth, params_.controlWidth) + 20, button_->geometry().bottom() + 10);
  } else {
    edit_ = new QLineEdit(this);
    edit_->setObjectName("Edit1");
    edit_->setText(Q(params_.text));
    edit_->setGeometry(labelWidth + 15, 10, params_.controlWidth, edit_->sizeHint().height());
    if (params_.IsPassword()) edit_->setEchoMode(QLineEdit::Password);
    edit_->setAttribute(Qt::WA_InputMethodEnabled, params_.imeOn);
    // A max of 0 or less leaves the field's own length limit.
    if (params_.max > 0) edit_->setMaxLength(params_.max);
    edit_->setValidator(new TAllowedCharsValidator(params_, edit_));
    edit_->setAccessibleName(Q(params_.labelCaption));
    edit_->installEventFilter(this);
    resize(edit_->width() + labelWidth + 65, edit_->height() + 60);
  }
}

std::string TCInputF::FieldText() const {
  return (memo_ != nullptr ? memo_->toPlainText() : edit_->text()).toStdString();
}

void TCInputF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A later showing does not start the dialog again.
  if (!activated_) {
    activated_ = true;
    RunHandler([this] { FormActivate(); });
  }
}

void TCInputF::FormActivate() {
  StopSpeech();
  FormResult = false;
  Speak(params_.formCaption + " " + params_.labelCaption + "の 文字入力");
  QWidget* field = memo_ != nullptr ? static_cast<QWidget*>(memo_) : edit_;
  field->setFocus(Qt::OtherFocusReason);
}

void TCInputF::EditEnter() {
  StopSpeech();
  Speak(params_.labelCaption + "の 文字入力 " + params_.formCaption);
}

bool TCInputF::eventFilter(QObject* watched, QEvent* event) {
  bool consumed = false;
  RunHandler([&] { consumed = FieldEvent(watched, event); });
  return consumed || QDialog::eventFilter(watched, event);
}

bool TCInputF::FieldEvent(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && (watched == edit_ || watched == memo_)) {
    // The field is announced when it first gets the focus and when the user moves to it, not
    // each time the window becomes active again (after a box closed).
    auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (!fieldAnnounced_ ||
        (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)) {
      fieldAnnounced_ = true;
      EditEnter();
    }
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter and Esc are the dialog's commands: they act and go no further.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
        key->key() == Qt::Key_Escape) {
      WMKEYDOWN(key);
      return true;
    }
    if (watched == memo_ && !key->text().isEmpty()) {
      std::string typed = key->text().toStdString();
      for (std::string_view ch : Utf8Chars(typed)) {
        // The cast keeps the lead byte of a multi-byte character from counting as negative;
        // control characters below 0x20, such as Backspace, pass to the memo.
        if (static_cast<unsigned char>(ch[0]) >= 0x20 && !InputCharAllowed(params_, ch)) {
          return true;  // refused
        }
      }
    }
  }
  return false;
}

void TCInputF::WMKEYDOWN(QKeyEvent* key) {
  if (key->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  const std::string text = FieldText();
  const bool changed = text != params_.text;
  TInputOutcome outcome = InputEnter(params_, text, changed);
  if (outcome.clearField) {
    if (edit_ != nullptr) edit_->clear();
    if (memo_ != nullptr) memo_->clear();
  }
  if (!outcome.message.empty()) {
    Ui().MessageBox(outcome.message, outcome.caption, TBoxButtons::kOk);
  }
  if (outcome.setFormParam) FormParam = outcome.formParam;
  if (outcome.close) {
    FormResult = outcome.confirmed;
    if (outcome.confirmed) {
      accept();
    } else {
      reject();
    }
  }
}

// Takes the memo's text as it stands, without InputEnter; No leaves the dialog open and FormParam
// untouched.
void TCInputF::ButtonClick() {
  if (!AskYesNo("決定しますか")) return;
  FormParam = FieldText();
  FormResult = true;
  accept();
}

// Both accept and reject end here, so an unconfirmed end resets SelectIndex on either path.
void TCInputF::done(int result) {
  if (!FormResult) SelectIndex = 0;
  QDialog::done(result);
}

}  // namespace kiwa
