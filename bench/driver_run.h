// Runs the test driver kiwa3-formtest as a child process for the application's benchmarks.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/server_process.h"
#include "tools/fixture/kiwa3_fixture.h"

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

// Prints one line of results: label, then the median of times with the lowest and the highest
// ("  12.3 (10.0-15.0)"), the target and whether the median met it. REQUIRES: times not empty.
inline void PrintMedianLine(const std::string& label, std::vector<double> times, double target) {
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%s %8.1f (%.1f-%.1f)   target %.0f  %s\n", label.c_str(), median, times.front(),
              times.back(), target, median <= target ? "met" : "MISSED");
}

// The two data sets the application's benchmarks run on, each in a root of its own under folder:
// the local edition on computer BENCH, and the server edition whose server is this computer
// (LOCALHOST, which resolves to loopback). Both hold days of records ending on lastDate.
struct TBenchFixtures {
  std::filesystem::path localRoot;
  std::filesystem::path serverRoot;
  kiwa_fixture::TBuilt local;
  kiwa_fixture::TBuilt server;
};

inline TBenchFixtures BuildBenchFixtures(
    const std::filesystem::path& folder, int days, int32_t lastDate,
    const std::vector<std::pair<std::string, std::string>>& viewSettings = {}) {
  TBenchFixtures built;
  built.localRoot = folder / "local";
  built.serverRoot = folder / "server";
  std::filesystem::create_directories(built.localRoot);
  std::filesystem::create_directories(built.serverRoot);
  kiwa_fixture::TFixture local;
  local.computerName = "BENCH";
  local.lastDate = lastDate;
  local.days = days;
  local.viewSettings = viewSettings;
  setenv("KIWA3_ROOT", built.localRoot.c_str(), 1);
  built.local = kiwa_fixture::BuildFixture(local);

  kiwa_fixture::TFixture server = local;
  server.settings.serverEdition = true;
  server.settings.serverComputerName = "LOCALHOST";
  server.computerName = "LOCALHOST";
  setenv("KIWA3_ROOT", built.serverRoot.c_str(), 1);
  built.server = kiwa_fixture::BuildFixture(server);
  unsetenv("KIWA3_ROOT");
  return built;
}

// Runs one side of a benchmark: its name, and the driver's environment and arguments.
using TRunBenchSide =
    std::function<bool(const char* side, const std::vector<std::string>& environment,
                       const std::vector<std::string>& arguments)>;

// Runs runSide for "local" (the local edition of built on computer BENCH) and then for "kurasrv"
// (the server edition on LOCALHOST, against a kurasrv on loopback started in folder for it), the
// driver offscreen with its clock at now and the script file script. False when a side failed.
inline bool RunBenchSides(const std::filesystem::path& folder, const TBenchFixtures& built,
                          const std::string& now, const std::string& script,
                          const TRunBenchSide& runSide) {
  const std::vector<std::string> quiet = {"QT_QPA_PLATFORM=offscreen"};
  bool ok = runSide("local", quiet,
                    {"--startup", "--computer", "BENCH", "--now", now, "--root",
                     built.localRoot.string(), "--script", script});
  kiwa_test::ServerProcess kurasrv(folder, false, built.server.serverDatabaseLine + "\n");
  std::vector<std::string> remote = quiet;
  remote.push_back("KIWA3_REMOTE_PORT=" + std::to_string(kurasrv.Port()));
  ok = runSide("kurasrv", remote,
               {"--startup", "--computer", "LOCALHOST", "--now", now, "--root",
                built.serverRoot.string(), "--script", script}) &&
       ok;
  return ok;
}

}  // namespace kiwa_bench
