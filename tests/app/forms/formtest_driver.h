// Runs kiwa3-formtest with a script and gives back what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace kiwa_test {

struct DriverRun {
  std::vector<std::string> lines;  // standard output, line by line
  std::string errors;              // standard error
  int status = -1;                 // exit status
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the driver in folder (KIWA3_ROOT is the folder's root, set by TempFolder) with arguments
// and the script lines; environment holds extra "NAME=value" settings. No session bus is reached
// unless environment names one.
inline DriverRun RunFormtest(const TempFolder& folder, const std::vector<std::string>& arguments,
                             const std::string& script,
                             const std::vector<std::string>& environment = {}) {
  const std::string scriptFile = (folder.Path() / "script.txt").string();
  const std::string errorFile = (folder.Path() / "errors.txt").string();
  std::ofstream(scriptFile) << script;
  std::string command = "env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen";
  for (const std::string& setting : environment) command += " " + ShellQuoted(setting);
  command += " " + ShellQuoted(KIWA3_FORMTEST);
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  command += " --script " + ShellQuoted(scriptFile) + " 2>" + ShellQuoted(errorFile);
  DriverRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) run.lines.push_back(line);
  std::ifstream errors(errorFile);
  run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return run;
}

// The lines of run that start with one of prefixes, each followed by a line break.
inline std::string LinesStartingWith(const DriverRun& run,
                                     const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& line : run.lines) {
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        text += line + "\n";
        break;
      }
    }
  }
  return text;
}

}  // namespace kiwa_test
