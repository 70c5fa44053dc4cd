// kiwa3's start-up: from starting the program to its main window shown with the data set opened,
// the field definitions, the view settings and the editors loaded (the first showing done), on a
// data set of 36,500 records. The program is the test driver (kiwa3-formtest --startup, offscreen,
// the start-up of kiwa3 itself), started as a process per run; the time runs from starting the
// process to the first line its script prints after the first showing.
//
// Sides: the local edition on a data set folder; the server edition (this computer named as the
// server) on kurasrv over loopback; and each again with the internet probe pointed at a loopback
// port that takes the connection and never answers (it must add nothing).
//
// Arguments: the number of days of records (3650, 10 a day). KIWA_BENCH_RUNS sets the runs per
// side (5). Printed per side: the median, lowest and highest time in ms.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/driver_run.h"
#include "tests/server/server_process.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

int EnvRuns() {
  const char* text = std::getenv("KIWA_BENCH_RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 5;
  return std::max(3, runs);
}

// One start of the driver with environment (NAME=value texts) and arguments: the ms from starting
// the process to the line "shown", or a negative number when the run did not get there, showed a
// box other than today's schedule, or did not run in mode.
double TimeOneStart(const std::vector<std::string>& environment,
                    const std::vector<std::string>& arguments, int mode) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, 2);
    close(out[0]);
    close(out[1]);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(KIWA3_FORMTEST)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(KIWA3_FORMTEST, argv.data());
    _exit(127);
  }
  close(out[1]);
  double ms = -1;
  std::string line, output;
  char c;
  while (read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "shown" && ms < 0) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    output += line + "\n";
    line.clear();
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const bool otherBox = ("\n" + output).find("\nbox ") != ("\n" + output).find("\nbox 本日の予定");
  const bool inMode = output.find("state mode " + std::to_string(mode) + " ") != std::string::npos;
  if (ms < 0 || otherBox || !inMode || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "start-up run failed:\n%s", output.c_str());
    return -1;
  }
  return ms;
}

// A loopback port that takes connections into its backlog and never answers.
class SilentPort {
 public:
  SilentPort() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_, 16);
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(socket_); }
  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// Runs one side runs times after one start that warms the caches; prints median (lowest-highest).
bool RunSide(const char* name, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments, int mode, int runs, double target) {
  const double first = TimeOneStart(environment, arguments, mode);
  if (first < 0) return false;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double ms = TimeOneStart(environment, arguments, mode);
    if (ms < 0) return false;
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%-24s %8.1f (%.1f-%.1f)   first start %.1f   target %.0f  %s\n", name, median,
              times.front(), times.back(), first, target, median <= target ? "met" : "MISSED");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = EnvRuns();
  char pattern[] = "/tmp/kiwa3-bench-startup-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  int status = 0;
  try {
    // The records end on the driver's day, so that the start-up schedule has today's to read.
    const kiwa_bench::TBenchFixtures built = kiwa_bench::BuildBenchFixtures(folder, days, 20240305);
    const std::filesystem::path& localRoot = built.localRoot;
    const std::filesystem::path& serverRoot = built.serverRoot;
    const kiwa_fixture::TBuilt& localBuilt = built.local;
    const kiwa_fixture::TBuilt& serverBuilt = built.server;

    const std::string script = (folder / "script.txt").string();
    // The first step runs before the first showing, the second after it (or inside the box of
    // today's schedule, which only the first start of a day shows: then two windows to close).
    std::ofstream(script) << "log started\nlog shown\nstate\nclose\nclose\n";
    std::printf(
        "%lld records; %d runs per side after one warm-up; ms from process start to the "
        "window shown, as median (lowest-highest)\n",
        static_cast<long long>(localBuilt.records), runs);
    SilentPort silent;
    const std::string silentProbe =
        "KIWA3_PROBE_URL=http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    const std::vector<std::string> quiet = {"QT_QPA_PLATFORM=offscreen"};
    auto with = [&](std::vector<std::string> environment, const std::string& more) {
      environment.push_back(more);
      return environment;
    };
    const std::vector<std::string> localArguments = {
        "--startup", "--computer", "BENCH", "--root", localRoot.string(), "--script", script};
    if (!RunSide("local", quiet, localArguments, 0, runs, 1000)) status = 1;
    if (!RunSide("local, silent probe", with(quiet, silentProbe), localArguments, 0, runs, 1000)) {
      status = 1;
    }
    {
      kiwa_test::ServerProcess kurasrv(folder, false, serverBuilt.serverDatabaseLine + "\n");
      const std::vector<std::string> remote =
          with(quiet, "KIWA3_REMOTE_PORT=" + std::to_string(kurasrv.Port()));
      const std::vector<std::string> serverArguments = {
          "--startup",         "--computer", "LOCALHOST", "--root",
          serverRoot.string(), "--script",   script};
      if (!RunSide("kurasrv", remote, serverArguments, 1, runs, 2000)) status = 1;
      if (!RunSide("kurasrv, silent probe", with(remote, silentProbe), serverArguments, 1, runs,
                   2000)) {
        status = 1;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_startup: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
