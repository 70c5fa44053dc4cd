// The main window's closing (and the extraction-result window's, the same class): the update
// program an older installation left beside the program is deleted, and the automatic backup runs.
#include <QCloseEvent>

#include "app/core/backups.h"
#include "app/core/file_helpers.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/handler_guard.h"
#include "platform/shell/whole_files.h"

namespace kiwa {

void TMainForm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    // The backup of the first close is still running (inside one of its timed messages): the
    // window stays until it has ended.
    event->ignore();
    return;
  }
  closing_ = true;
  bool canClose = true;
  // A failure is shown by the handler's net; the window closes all the same.
  RunHandler([&] { FormCloseQuery(canClose); });
  closing_ = false;
  QMainWindow::closeEvent(event);
}

void TMainForm::FormCloseQuery(bool& /*CanClose*/) {
  // This program never starts an update program, so one left by an update is always removed.
  const std::string leftOver = ExeFolder() + "localverup.exe";
  if (kura::PlainFileExists(leftOver)) DeleteFilesSilent(leftOver);
  AutoBackupAtClose();
}

}  // namespace kiwa
