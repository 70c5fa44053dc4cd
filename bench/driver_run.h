// Runs the test driver kiwa3-formtest as a child process for the application's benchmarks.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kiwa_bench {

// Runs the driver with environment ("NAME=value" settings added to this process's) and arguments,
// its errors discarded; returns what it printed. exitOk, when given, tells whether it ended with
// status 0.
inline std::string RunFormtestDriver(const std::vector<std::string>& environment,
                                     const std::vector<std::string>& arguments,
                                     bool* exitOk = nullptr) {
  if (exitOk != nullptr) *exitOk = false;
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, 2);
    close(out[0]);
    close(out[1]);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(KIWA3_FORMTEST)};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(KIWA3_FORMTEST, argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (exitOk != nullptr) *exitOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return output;
}

}  // namespace kiwa_bench
