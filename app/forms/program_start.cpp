#include "app/forms/program_start.h"

#include "app/core/app_termination.h"
#include "app/forms/MainFormpf.h"

namespace kiwa {

int RunMainWindow(QApplication& application) {
  // Once the loop runs, ending the program ends every loop, modal ones included.
  SetQuitHook([] { QCoreApplication::exit(0); });
  TMainForm mainForm;
  if (ApplicationTerminated()) return 0;
  mainForm.show();
  if (ApplicationTerminated()) return 0;
  application.setQuitOnLastWindowClosed(true);
  return application.exec();
}

}  // namespace kiwa
