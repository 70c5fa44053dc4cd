/*
 * Builds the application object: it loads the toolkit's Japanese texts, hands the core its clock,
 * user interface, opener and runner, and registers the windows. From then on each event passes
 * through notify, where RunHandler turns an exception into a ShowException call. The flag
 * showingException keeps a second box from opening over the first.
 */
#include "app/forms/kiwa_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <exception>

#include "app/core/clock.h"
#include "app/core/deferred_speech.h"
#include "app/core/ui.h"
#include "app/forms/desktop_programs.h"
#include "app/forms/form_registry.h"
#include "app/forms/handler_guard.h"
#include "app/forms/qt_clock.h"
#include "app/forms/qt_ui.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {
namespace {

// The core is given the addresses of these objects, so they have static lifetime rather than
// belonging to the constructor.
TQtClock programClock;
TQtUi programUi;
// The desktop opener and the program runner of the record operations.
TQtDesktopOpener programOpener;
TQtProgramRunner programRunner;
bool showingException = false;

}  // namespace

TKiwaApplication::TKiwaApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The toolkit's own texts (dialog buttons we do not set ourselves) in Japanese.
  auto* translator = new QTranslator(this);
  // If the translation cannot be loaded, the toolkit's texts stay as they are and startup goes on.
  if (translator->load(QLocale(QLocale::Japanese), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(translator);
  }
  SetClock(&programClock);
  SetUi(&programUi);
  SetDesktopOpener(&programOpener);
  SetProgramRunner(&programRunner);
  RegisterApplicationForms();
}

TKiwaApplication::~TKiwaApplication() {
  DeferredSpeech().FreeTimer();
  SetUi(nullptr);
  SetClock(nullptr);
}

bool TKiwaApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  // Modal loops nest notify calls. The innermost one catches, so the exception does not unwind
  // through the outer loops; the event then counts as not handled.
  RunHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

void TKiwaApplication::ShowException(const std::string& message) {
  // The open box runs events too, and an exception from one of them comes back here through
  // notify.
  if (showingException) {
    std::fprintf(stderr, "kiwa3: %s\n", message.c_str());
    return;
  }
  showingException = true;
  // Catching the box's own exception lets the flag be cleared below; left true, it would send
  // later messages to standard error only.
  try {
    Ui().MessageBox(message, ApplicationTitle(), TBoxButtons::kOk);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kiwa3: %s (%s)\n", message.c_str(), e.what());
  }
  showingException = false;
}

}  // namespace kiwa
