#include "app/forms/program_start.h"

#include "app/core/AD4PF.h"
#include "app/core/app_termination.h"
#include "app/forms/MainFormpf.h"

namespace kiwa {

namespace {

// Makes the data module the process's one (AD4) for as long as it lives.
class TProcessDataModule {
 public:
  TProcessDataModule() { AD4 = &module_; }
  ~TProcessDataModule() { AD4 = nullptr; }
  TProcessDataModule(const TProcessDataModule&) = delete;
  TProcessDataModule& operator=(const TProcessDataModule&) = delete;

 private:
  TAD4 module_;
};

}  // namespace

int RunMainWindow(QApplication& application) {
  // Once the loop runs, ending the program ends every loop, modal ones included.
  SetQuitHook([] { QCoreApplication::exit(0); });
  TMainForm mainForm;
  if (ApplicationTerminated()) return 0;
  // The data module comes after the main window's creation, which needs no database, and before
  // the loop, in which the window's first showing opens the data set.
  TProcessDataModule dataModule;
  mainForm.show();
  if (ApplicationTerminated()) return 0;
  application.setQuitOnLastWindowClosed(true);
  return application.exec();
}

}  // namespace kiwa
