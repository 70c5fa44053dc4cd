// Starting other programs: a program file with a Windows-style parameter text, started at once or
// waited for, and documents or web addresses opened with the desktop's own handler (xdg-open).
//
// A program file given with a folder is a Windows-form path (os_paths.h); a bare name is looked up
// in $PATH. The parameter text is split as Windows splits a command line: at blanks, with double
// quotes grouping a part that holds blanks.
//
// Thread-safety: every routine may be called from any thread. Programs started without waiting are
// reaped by a detached thread, so they leave no zombie behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kura {

// The parts of a Windows-style parameter text (see above).
std::vector<std::string> SplitParameterText(const std::string& parameters);

// Starts program with parameters in workingFolder (Windows form; "" keeps the current folder) and
// returns at once. True when the program was started.
bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& workingFolder = "");

// Starts program with parameters and waits until it ends, calling whileWaiting (when given) about
// every 20 ms in between so that a user interface can handle its events. True when the program
// was started (whatever its exit status); false at once when it could not be started.
bool StartProgramAndWait(const std::string& program, const std::string& parameters,
                         const std::function<void()>& whileWaiting = {});

// Opens a document (Windows-form path) or a web address with the desktop's handler (xdg-open),
// from workingFolder. True when the handler was started.
bool OpenWithDesktop(const std::string& documentOrUrl, const std::string& workingFolder = "");

}  // namespace kura
