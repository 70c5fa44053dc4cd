// An extraction on a data set of 36,500 records (10 a day over ten years): from the start of the
// extraction to the result window's first row handed to the speech. That covers what the user
// waits for after "抽出実行": the copy of the records the WHERE text finds into the memory table,
// the unmarking of those the pattern does not accept, the result window's own start-up, its run of
// the extraction again, and its fill. The WHERE text is wider than the pattern (as when the
// condition window's LIKE also finds the text inside a value), so thousands of rows are unmarked
// and about 1,000 stay.
//
// The program is the test driver (kiwa3-formtest --startup, offscreen); one process per side runs
// the extraction again and again, closing the result window in between. The deferred speech's
// own 50 ms (on the driver's fake clock) are added to each time.
//
// Sides: the local edition on a data set folder; the server edition (this computer named as the
// server) on kurasrv over loopback.
//
// Arguments: the number of days of records (3650). KIWA_BENCH_RUNS sets the extractions per side
// (9). Printed per side: the rows marked, and the median, lowest and highest time in ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/driver_run.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

constexpr double kSpeechDeferral = 50;
constexpr double kTarget = 1000;
// Every record whose text holds "item 3" is found; the pattern keeps those that begin with
// "item 35".
const char* const kExtraction = "extract all | koumoku1 | koumoku1 LIKE '%item 3%' | item 35*";

// The script: count extractions, each timed from its start to the result window's first row.
// The window's start-up runs after the step that follows the extraction (wait 0).
std::string ExtractionScript(int count) {
  std::string script = "wait 60\n";
  for (int i = 0; i < count; ++i) {
    script += "entrywatch start\n" + std::string(kExtraction) + "\nwait 0\nentrywatch\nkey Esc\n";
  }
  return script + "close\n";
}

// The times of the extractions (the first is the warm-up and is dropped) and the rows marked;
// empty when an extraction did not show its window with the same count.
std::vector<double> ExtractionTimes(const std::string& output, int count, int& marked) {
  std::vector<double> times;
  size_t at = 0;
  marked = -1;
  for (int i = 0; i < count; ++i) {
    const size_t extraction = output.find("extraction ", at);
    const size_t watch = output.find("entrywatch ", at);
    if (extraction == std::string::npos || watch == std::string::npos || extraction > watch) {
      return {};
    }
    const int rows = std::atoi(output.c_str() + extraction + 11);
    if (rows <= 0 || (marked >= 0 && rows != marked)) return {};
    marked = rows;
    const double ms = std::atof(output.c_str() + watch + 11);
    if (i > 0) times.push_back(ms + kSpeechDeferral);
    at = watch + 11;
  }
  return times;
}

bool RunSide(const char* name, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments, int runs) {
  const std::string output = kiwa_bench::RunFormtestDriver(environment, arguments);
  int marked = 0;
  std::vector<double> times = ExtractionTimes(output, runs + 1, marked);
  if (times.empty()) {
    std::fprintf(stderr, "%s: an extraction did not show its rows:\n%s", name, output.c_str());
    return false;
  }
  char label[32];
  std::snprintf(label, sizeof label, "%-10s %5d rows", name, marked);
  kiwa_bench::PrintMedianLine(label, times, kTarget);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = std::max(3, kiwa_bench::EnvInt("KIWA_BENCH_RUNS", 9));
  return kiwa_bench::RunDriverBench(
      "bench_extraction", "/tmp/kiwa3-bench-extraction-XXXXXX", days, ExtractionScript(runs + 1),
      "2024/03/05 10:00:00",
      [runs](long long records) {
        std::printf(
            "%lld records; %d extractions per side after one warm-up; ms from the extraction's "
            "start to the result window's first row spoken (the 50 ms speech deferral included), "
            "as median (lowest-highest)\n",
            records, runs);
      },
      [runs](const char* side, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments) {
        return RunSide(side, environment, arguments, runs);
      });
}
