// The timed message: a short notice in the window caption with an OK button, which closes by
// itself after its interval. Parameters in FormParam: "[設定]" with タイトル (the message) and
// インターバル (milliseconds, digits; "1000" when missing; 0 never closes by itself). Opened by
// the form key メッセージ; speaks its message and button when it opens, as a box does.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "app/core/clock.h"

class QPushButton;

namespace kiwa {

class Tmsgf : public QDialog {
 public:
  explicit Tmsgf(QWidget* parent = nullptr);
  ~Tmsgf() override;

  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string title_;
  QPushButton* button_ = nullptr;
  std::unique_ptr<ITimer> timer1_;
  bool announced_ = false;
};

}  // namespace kiwa
