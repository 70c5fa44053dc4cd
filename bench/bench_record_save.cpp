// Saving a new record from the entry window: from F5 to the main window's speech of the new row,
// on a data set of 36,500 records (10 a day over ten years), in the day view of the newest day.
// The program is the test driver (kiwa3-formtest --startup, offscreen); one process per side saves
// the record again and again. The time runs from the key F5 through the question "登録しますか。",
// its Yes, the INSERT with its identity, the refill of the grid, to the row's text handed to the
// speech (the deferred speech's own 50 ms, run on the driver's fake clock, are added afterwards).
//
// Sides: the local edition on a data set folder; the server edition (this computer named as the
// server) on kurasrv over loopback.
//
// Arguments: the number of days of records (3650). KIWA_BENCH_RUNS sets the saves per side (9).
// Printed per side: the median, lowest and highest time in ms, with the deferral included.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/driver_run.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

constexpr double kSpeechDeferral = 50;

int EnvRuns() {
  const char* text = std::getenv("KIWA_BENCH_RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 9;
  return std::max(3, runs);
}

// The script: saves records "計測1" .. "計測<count>", each timed from F5 to its row spoken.
std::string SaveScript(int count) {
  std::string script = "wait 60\n";
  for (int i = 1; i <= count; ++i) {
    script += "key F2\nentrygoto koumoku1\ntype 計測" + std::to_string(i) +
              "\nentrywatch start\nkey F5\nanswer はい\nwait 60\nentrywatch\n";
  }
  return script + "close\n";
}

// The times of the saves whose row was spoken (the first is the warm-up and is dropped); empty
// when a save did not speak its row.
std::vector<double> SaveTimes(const std::string& output, int count) {
  std::vector<double> times;
  size_t at = 0;
  for (int i = 1; i <= count; ++i) {
    const size_t spoken = output.find("予定 計測" + std::to_string(i) + " ", at);
    const size_t watch = output.find("entrywatch ", at);
    if (spoken == std::string::npos || watch == std::string::npos || spoken > watch) return {};
    const double ms = std::atof(output.c_str() + watch + 11);
    if (i > 1) times.push_back(ms + kSpeechDeferral);
    at = watch + 11;
  }
  return times;
}

bool RunSide(const char* name, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments, int runs, double target) {
  const std::string output = kiwa_bench::RunFormtestDriver(environment, arguments);
  std::vector<double> times = SaveTimes(output, runs + 1);
  if (times.empty()) {
    std::fprintf(stderr, "%s: a save did not speak its row:\n%s", name, output.c_str());
    return false;
  }
  char label[16];
  std::snprintf(label, sizeof label, "%-10s", name);
  kiwa_bench::PrintMedianLine(label, times, target);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = EnvRuns();
  char pattern[] = "/tmp/kiwa3-bench-save-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  int status = 0;
  try {
    const kiwa_bench::TBenchFixtures built =
        kiwa_bench::BuildBenchFixtures(folder, days, 20240305, {{"本日予定表示", "0"}});
    const std::string script = (folder / "script.txt").string();
    std::ofstream(script) << SaveScript(runs + 1);
    std::printf(
        "%lld records; %d saves per side after one warm-up; ms from F5 to the new row spoken "
        "(the 50 ms speech deferral included), as median (lowest-highest)\n",
        static_cast<long long>(built.local.records), runs);
    const std::map<std::string, double> targets = {{"local", 250}, {"kurasrv", 400}};
    if (!kiwa_bench::RunBenchSides(folder, built, "2024/03/05 10:00:00", script,
                                   [&](const char* side, const std::vector<std::string>& env,
                                       const std::vector<std::string>& arguments) {
                                     return RunSide(side, env, arguments, runs, targets.at(side));
                                   })) {
      status = 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_record_save: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
