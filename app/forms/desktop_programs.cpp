/*
 * Hands a target to the desktop as a URL or a local path, and runs an external program to its end
 * without stopping the timers. The run waits in a local event loop that the process's finished
 * signal ends, while an event filter on the application object drops key, mouse and wheel events.
 */
#include "app/forms/desktop_programs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "platform/gui/qt_text.h"

namespace kiwa {
namespace {

using kura::Q;

// Swallows the user's input to every window of the program while installed.
class TInputBlocker : public QObject {
 public:
  TInputBlocker() { qApp->installEventFilter(this); }
  ~TInputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::InputMethod:
        // True ends the event here, before its receiver sees it; paints and timers take the
        // default branch and go on.
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

bool TQtDesktopOpener::Open(const std::string& target) {
  const bool address = target.find(':') != std::string::npos && target[0] != '/';
  return QDesktopServices::openUrl(address ? QUrl(Q(target)) : QUrl::fromLocalFile(Q(target)));
}

bool TQtProgramRunner::RunAndWait(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << Q(argument);
  QProcess process;
  process.setProgram(Q(program));
  process.setArguments(list);
  // The editor's own output is not the program's.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, [&loop] { loop.quit(); });
  TInputBlocker blocker;
  process.start();
  // Waits without a time limit; false means the program could not be started. Its exit code does
  // not change the result.
  if (!process.waitForStarted(-1)) return false;
  // A short program may already have ended during the wait above. Its quit() then came before
  // exec() and had no effect, so entering the loop would wait forever.
  if (process.state() != QProcess::NotRunning) loop.exec();
  return true;
}

}  // namespace kiwa
