// Ctrl+Down, the jump to the next date that holds records, on a data set of 36,500 records (10 a
// day over ten years), locally and on kurasrv over loopback. The program is the test driver
// (kiwa3-formtest --startup, offscreen, kiwa3's own start-up and main window), started as a
// process per run; its script stamps the system's monotonic clock around the steps measured.
//
// Measured per side, from the key to the new day's row handed to the speech:
//   first   the first Ctrl+Down after a change of records, which lists the dates anew (the first
//           after the start-up, then the first after each paste)
//   after   a Ctrl+Down with the list already made
// Each process jumps back to 1 January 2020 (Ctrl+J) first, so that every Ctrl+Down finds a date.
// The driver's clock is a fake one, so the 50 ms by which the window defers its speech pass at
// once: the times are the work alone.
//
// Arguments: the number of days of records (3650). KIWA_BENCH_RUNS sets the processes per side
// (3, at least 3); each process measures each step three times. Printed per step: the median, the
// lowest and the highest in ms, and the target.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/driver_run.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

const std::map<std::string, double> kTargets = {{"first", 300}, {"after", 50}};

std::string Script() {
  std::string script = "wait 60\nkey Ctrl+J\nwait 60\ntype 20200101\nkey Enter\nwait 60\n";
  for (int i = 0; i < 3; ++i) {
    // A paste of one record on the day shown makes the list stale (the first time: the start).
    if (i > 0) script += "check 1\npick searthen2\npick searthen3\nanswer はい\nwait 60\n";
    script += "stamp first.a\nkey Ctrl+Down\nwait 60\nstamp first.b\n";
    for (int j = 0; j < 3; ++j) script += "stamp after.a\nkey Ctrl+Down\nwait 60\nstamp after.b\n";
  }
  return script + "close\n";
}

// Adds the times of the steps of one run's output to times; false when a step said no new day
// between its stamps (nothing found, or nothing said).
bool Collect(const std::string& output, std::map<std::string, std::vector<double>>& times) {
  std::istringstream lines(output);
  std::string line, open;
  double openedAt = 0;
  bool spokeDay = false;
  while (std::getline(lines, line)) {
    if (line.rfind("speech ", 0) == 0) {
      spokeDay = spokeDay || line.find("年") != std::string::npos;
      continue;
    }
    if (line.rfind("stamp ", 0) != 0) continue;
    const size_t blank = line.rfind(' ');
    const std::string name = line.substr(6, blank - 6);
    const double at = std::stod(line.substr(blank + 1));
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".a") == 0) {
      open = name.substr(0, name.size() - 2);
      openedAt = at;
      spokeDay = false;
    } else if (!open.empty() && name == open + ".b") {
      if (!spokeDay) return false;
      times[open].push_back(at - openedAt);
      open.clear();
    }
  }
  return true;
}

bool RunSide(const char* side, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments, int runs) {
  std::map<std::string, std::vector<double>> times;
  kiwa_bench::RunFormtestDriver(environment, arguments);  // warms the caches
  for (int i = 0; i < runs; ++i) {
    bool ok = false;
    const std::string output = kiwa_bench::RunFormtestDriver(environment, arguments, &ok);
    if (!ok || !Collect(output, times)) {
      std::fprintf(stderr, "%s: a run failed or a jump said no day:\n%s", side, output.c_str());
      return false;
    }
  }
  for (const auto& [step, target] : kTargets) {
    const std::vector<double>& found = times[step];
    if (found.empty()) continue;
    char label[32];
    std::snprintf(label, sizeof label, "%-8s %-6s n=%-3zu", side, step.c_str(), found.size());
    kiwa_bench::PrintMedianLine(label, found, target);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const char* runsText = std::getenv("KIWA_BENCH_RUNS");
  const int runs = std::max(3, runsText != nullptr ? std::atoi(runsText) : 3);
  char pattern[] = "/tmp/kiwa3-bench-date-jumps-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  int status = 0;
  try {
    const kiwa_bench::TBenchFixtures built =
        kiwa_bench::BuildBenchFixtures(folder, days, 20240305, {{"本日予定表示", "0"}});
    const std::string script = (folder / "script.txt").string();
    std::ofstream(script) << Script();
    std::printf(
        "%lld records; %d processes per side after one warm-up, each step 3 times a process; ms "
        "as median (lowest-highest)\n",
        static_cast<long long>(built.local.records), runs);
    if (!kiwa_bench::RunBenchSides(folder, built, "2024/03/05 10:00:00", script,
                                   [runs](const char* side, const std::vector<std::string>& env,
                                          const std::vector<std::string>& arguments) {
                                     return RunSide(side, env, arguments, runs);
                                   })) {
      status = 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_date_jumps: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
