// The main window at work on a data set of 36,500 records (10 a day over ten years), locally and
// on kurasrv over loopback. The program is the test driver (kiwa3-formtest --startup, offscreen,
// kiwa3's own start-up and main window), started as a process per run; its script stamps the
// system's monotonic clock around the steps measured.
//
// Measured per side:
//   start      process start to the start-up's spoken row (the speech request)
//   key        Down in the day view to its speech request
//   day, week, month, year   PageUp in that view (back among the records) to the new period's
//              speech request
//   burst      twenty PageDowns in a row in the day view: the time to the last speech request,
//              and whether they ended twenty days on with one final text
// The driver's clock is a fake one: the 50 ms by which the window defers its speech pass at once
// there, so "start" and "key" add those 50 ms to what was measured; the view steps are the work
// alone.
//
// Arguments: the number of days of records (3650). KIWA_BENCH_RUNS sets the processes per side
// (3, at least 3); each process measures each step three times. Printed per step: the median, the
// lowest and the highest in ms, and the target.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/driver_run.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kDeferral = 50;

double NowMs() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// What one run of the driver printed, with the parent's clock at its start.
struct TRun {
  double started = 0;
  std::vector<std::string> lines;
  bool ok = false;
};

TRun RunDriver(const std::vector<std::string>& environment,
               const std::vector<std::string>& arguments) {
  TRun run;
  run.started = NowMs();
  const std::string text = kiwa_bench::RunFormtestDriver(environment, arguments, &run.ok);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) run.lines.push_back(line);
  return run;
}

// The steps of one run. Each measured step is framed by "stamp NAME.a" and "stamp NAME.b".
std::string Script() {
  std::string script = "log started\nwait 60\nstamp start\n";
  for (int i = 0; i < 3; ++i) {
    script += "stamp key.a\nkey Down\nwait 50\nstamp key.b\nkey Up\nwait 60\n";
  }
  const char* views[] = {"day", "week", "month", "year"};
  for (int view = 0; view < 4; ++view) {
    script += "pick hyojikeisikig/B_" + std::to_string(view + 1) + "\nwait 60\n";
    for (int i = 0; i < 3; ++i) {
      const std::string name = views[view];
      script += "stamp " + name + ".a\nkey PgUp\nwait 60\nstamp " + name + ".b\n";
    }
  }
  // The burst starts thirty days back, among the records, and ends twenty days on.
  script += "pick hyojikeisikig/B_1\nwait 60\n";
  for (int i = 0; i < 30; ++i) script += "key PgUp\n";
  script += "wait 60\nlog burst\nstamp burst.a\n";
  for (int i = 0; i < 20; ++i) script += "key PgDown\n";
  script += "wait 60\nstamp burst.b\nmenu\nclose\nclose\n";
  return script;
}

// The stamps of run by name, in ms of the monotonic clock; several stamps of one name in order.
std::multimap<std::string, double> Stamps(const TRun& run) {
  std::multimap<std::string, double> stamps;
  for (const std::string& line : run.lines) {
    if (line.rfind("stamp ", 0) != 0) continue;
    const size_t blank = line.rfind(' ');
    stamps.emplace(line.substr(6, blank - 6), std::stod(line.substr(blank + 1)));
  }
  return stamps;
}

struct TSamples {
  std::map<std::string, std::vector<double>> times;
  // Measured steps that requested no speech between their stamps (so did nothing to measure).
  std::map<std::string, int> silent;
  std::vector<std::string> burstNotes;
};

void Collect(const TRun& run, TSamples& samples) {
  const std::multimap<std::string, double> stamps = Stamps(run);
  // The start-up's row is spoken inside the first wait, just before the stamp "start".
  if (auto start = stamps.find("start"); start != stamps.end()) {
    samples.times["start"].push_back(start->second - run.started + kDeferral);
  }
  for (const char* step : {"key", "day", "week", "month", "year", "burst"}) {
    auto a = stamps.equal_range(std::string(step) + ".a");
    auto b = stamps.equal_range(std::string(step) + ".b");
    for (; a.first != a.second && b.first != b.second; ++a.first, ++b.first) {
      double ms = b.first->second - a.first->second;
      if (std::string(step) == "key") ms += kDeferral;
      samples.times[step].push_back(ms);
    }
  }
  // Which steps spoke between their stamps.
  std::string open;
  int texts = 0;
  for (const std::string& line : run.lines) {
    if (line.rfind("stamp ", 0) == 0) {
      const std::string name = line.substr(6, line.rfind(' ') - 6);
      if (name.size() > 2 && name.compare(name.size() - 2, 2, ".a") == 0) {
        open = name.substr(0, name.size() - 2);
        texts = 0;
      } else if (!open.empty() && name == open + ".b") {
        if (texts == 0) ++samples.silent[open];
        open.clear();
      }
    } else if (line.rfind("speech ", 0) == 0) {
      ++texts;
    }
  }
  // The burst: the texts spoken after it began, and the period the window shows at its end.
  int spoken = 0;
  std::string last, window;
  bool inBurst = false;
  for (const std::string& line : run.lines) {
    if (line == "burst") inBurst = true;
    if (inBurst && line.rfind("speech ", 0) == 0) {
      ++spoken;
      last = line;
    }
    if (inBurst && line.rfind("window ", 0) == 0) window = line;
  }
  samples.burstNotes.push_back(std::to_string(spoken) + " text(s); last: " + last + "; " + window);
}

void Report(const char* side, const TSamples& samples) {
  const std::map<std::string, double> targets = {{"start", 0}, {"key", 60},    {"day", 80},
                                                 {"week", 80}, {"month", 150}, {"year", 600},
                                                 {"burst", 0}};
  for (const char* step : {"start", "key", "day", "week", "month", "year", "burst"}) {
    auto found = samples.times.find(step);
    if (found == samples.times.end() || found->second.empty()) {
      std::printf("%-8s %-6s no measure\n", side, step);
      continue;
    }
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    double target = targets.at(step);
    if (std::string(step) == "start") target = std::string(side) == "local" ? 1500 : 2500;
    std::printf("%-8s %-6s %8.1f (%.1f-%.1f) n=%zu", side, step, times[times.size() / 2],
                times.front(), times.back(), times.size());
    if (auto silent = samples.silent.find(step); silent != samples.silent.end()) {
      std::printf("   %d of them spoke nothing", silent->second);
    }
    if (target > 0) {
      std::printf("   target %.0f  %s", target,
                  times[times.size() / 2] <= target ? "met" : "MISSED");
    }
    std::printf("\n");
  }
  for (const std::string& note : samples.burstNotes)
    std::printf("%-8s burst  %s\n", side, note.c_str());
}

bool RunSide(const char* side, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments, int runs) {
  TSamples samples;
  RunDriver(environment, arguments);  // warms the caches
  for (int i = 0; i < runs; ++i) {
    const TRun run = RunDriver(environment, arguments);
    if (!run.ok) {
      std::fprintf(stderr, "%s: the driver failed:\n", side);
      for (const std::string& line : run.lines) std::fprintf(stderr, "%s\n", line.c_str());
      return false;
    }
    Collect(run, samples);
  }
  Report(side, samples);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = std::max(3, kiwa_bench::EnvInt("KIWA_BENCH_RUNS", 3));
  // The records end on the driver's day; today's schedule box stays off. The driver runs on the
  // real clock (no --now); its update probe goes nowhere.
  return kiwa_bench::RunDriverBench(
      "bench_main_window", "/tmp/kiwa3-bench-main-window-XXXXXX", days, Script(), "",
      [runs](long long records) {
        std::printf(
            "%lld records; %d processes per side after one warm-up, each step 3 times a "
            "process; ms as median (lowest-highest)\n",
            records, runs);
      },
      [runs](const char* side, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments) {
        return RunSide(side, environment, arguments, runs);
      },
      {"KIWA3_PROBE_URL=http://127.0.0.1:9/"});
}
