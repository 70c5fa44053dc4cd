// The program block of kiwa3: the main window's creation, its first showing and the event loop,
// shared by the program and the test driver.
#pragma once

#include <QApplication>

namespace kiwa {

// Creates the main window (its creation may end the program: then nothing is shown), shows it
// and runs the event loop until the program ends. Answers the loop's exit code (0 when start-up
// ended the program).
int RunMainWindow(QApplication& application);

}  // namespace kiwa
