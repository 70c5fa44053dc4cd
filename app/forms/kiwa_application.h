// The application object of kiwa3 with the program's one exception net: an exception out of any
// event (a key, a menu item, a timer, also inside a modal window's loop) is shown in a box, which
// speaks its text, and the program runs on. The framework's silent abort (EAbort) is dropped
// silently. Nothing an engine raises ends the process.
//
// It also makes the program's clock (TQtClock) and user interface (TQtUi) current and registers
// the windows; the destructor frees the deferred speech's timer before the toolkit goes.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QApplication>
#include <string>

namespace kiwa {

class TKiwaApplication : public QApplication {
 public:
  TKiwaApplication(int& argc, char** argv);
  ~TKiwaApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows message in a box captioned with the program's title (spoken when it opens). Used for
  // an exception caught by the net; an exception raised by the box itself is written to standard
  // error instead, so the net never loops.
  static void ShowException(const std::string& message);
};

}  // namespace kiwa
