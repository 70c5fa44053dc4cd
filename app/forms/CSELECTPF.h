// The list-choice dialog: lets the user pick one line of a list built by the mode in SelectMode
// from the parameter in FormParam (app/core/list_choice_rules.h), and answers in FormResult and
// FormParam. Opened by the form key 選択リスト; shown maximised in the colour scheme.
//
// Keys: the dialog sees every key of its list first. Up and Down move and speak the line; Enter
// acts on the selected line (a sort asks first; No keeps the dialog open); Esc closes unconfirmed;
// F1 opens the help. The dialog is confirmed only when it closes with an answer.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>

#include "app/core/list_choice_rules.h"

class QListWidget;

namespace kiwa {

class TCSELECTF : public QDialog {
 public:
  explicit TCSELECTF(QWidget* parent = nullptr);

  // The window's handlers.
  void FormActivate();
  void ListEnter();
  void WMKEYDOWN(QKeyEvent* key);

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::string mode_;
  std::string parameter_;
  TListChoice choice_;
  QListWidget* ListBox1 = nullptr;
  bool activated_ = false;
  bool filling_ = false;
};

}  // namespace kiwa
