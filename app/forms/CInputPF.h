// The input dialog: asks one value (text, number, date, password, user password, folder or
// memo) as its parameters in FormParam describe (app/core/input_dialog_rules.h), and answers in
// FormResult and FormParam. Opened by the form key インプット.
//
// Keys: the dialog sees every key of its field first. Enter acts by the value type; Esc closes.
// A "," is never typed, and with a keypress list only its characters are (also when pasted).
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>

#include "app/core/input_dialog_rules.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kiwa {

class TCInputF : public QDialog {
 public:
  explicit TCInputF(QWidget* parent = nullptr);

  // The window's handlers.
  void FormActivate();
  void EditEnter();
  void WMKEYDOWN(QKeyEvent* key);
  void ButtonClick();

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The field's events: true when the event is consumed.
  bool FieldEvent(QObject* watched, QEvent* event);
  std::string FieldText() const;

  TInputDialogParams params_;
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QPushButton* button_ = nullptr;
  bool activated_ = false;
  bool fieldAnnounced_ = false;
};

}  // namespace kiwa
