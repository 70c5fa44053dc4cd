// The main window's timers on a data set of 36,500 records (3650 days, 10 a day):
//   tick      one tick of the alarm timer with nothing due (the clock moves a second; a minute
//             passes every 60 ticks), with 40 alarms pending. The data module is taken away while
//             the ticks run, so a tick that touched a database would crash the run.
//   poll      one change-notice poll of the server edition on kurasrv over loopback, without a
//             notice (the usual case) and with one (read, clear, and the redisplay of a day).
//   key       the longest a key waits behind a poll (a poll with a notice and its redisplay run on
//             the GUI thread) plus the 50 ms for which the deferred speech holds a text: the time
//             from a key pressed during a poll to its speech.
// Arguments: the number of days of records (3650). KIWA_BENCH_RUNS sets the runs (5, at least 3).
// Printed: median (lowest-highest) per operation in ms, with the target.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/alarm_ring.h"
#include "app/core/basic_settings.h"
#include "app/core/change_notice_poll.h"
#include "app/core/clock.h"
#include "app/core/fake_clock.h"
#include "app/core/field_table.h"
#include "app/core/main_grid.h"
#include "app/core/mm_table.h"
#include "app/core/today_alarms.h"
#include "bench/bench_env.h"
#include "tests/server/server_process.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

struct Spread {
  double median = 0, lowest = 0, highest = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

void Print(const char* name, const Spread& s, double target) {
  std::printf("%-34s %9.4f (%.4f-%.4f)   target %5.1f  %s\n", name, s.median, s.lowest, s.highest,
              target, s.median <= target ? "met" : "MISSED");
}

kura::TDateTime At(int hours, int minutes) {
  kura::TDateTime day = 0, time = 0;
  kura::TryEncodeDate(2024, 3, 5, day);
  kura::TryEncodeTime(hours, minutes, 0, 0, time);
  return day + time;
}

// Ticks of the local edition: ms per tick, one value per run of 3600 ticks.
std::vector<double> TimeTicks(const kiwa_fixture::TBuilt& built,
                              const kiwa_fixture::TFixture& fixture, int runs) {
  {
    kiwa_fixture::TFixtureDatabase mm(kiwa_fixture::kProgramFolder, fixture.settings.tablePassword);
    for (int i = 0; i < 40; ++i) {
      mm.Execute(
          "INSERT INTO mm_t (syu, hizuke, gikoku, \"select\", datamei, id, memo) VALUES ('簡単', "
          "20240305, " +
          std::to_string(2300 + i) + ", 0, '家庭', 0, 'x')");
    }
  }
  kiwa::TFakeClock clock(At(9, 0));
  kiwa::SetClock(&clock);
  kiwa::RunMode = 0;
  kiwa::ProgramFolder = kiwa_fixture::kProgramFolder;
  kiwa::DataPath = built.dataFolder;
  kiwa::TablePassword = fixture.settings.tablePassword;
  auto module = std::make_unique<kiwa::TAD4>();
  kiwa::AD4 = module.get();
  if (!kiwa::AD4->Connect()) throw std::runtime_error("the data set does not connect");
  kiwa::LoadTodayAlarms();
  if (kiwa::TodayAlarms.size() != 40) throw std::runtime_error("the alarms did not load");
  // No database from here on.
  kiwa::AD4 = nullptr;
  std::vector<double> perTick;
  size_t rung = 0;
  for (int run = 0; run < runs; ++run) {
    const int ticks = 3600;
    Clock::duration spent{};
    for (int i = 0; i < ticks; ++i) {
      clock.Advance(1000);
      const Clock::time_point begin = Clock::now();
      rung += kiwa::TakeDueAlarms().size();
      spent += Clock::now() - begin;
    }
    perTick.push_back(Ms(spent) / ticks);
  }
  if (rung != 0) throw std::runtime_error("an alarm rang during the ticks");
  kiwa::AD4 = module.get();
  module.reset();
  kiwa::AD4 = nullptr;
  kiwa::SetClock(nullptr);
  return perTick;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = std::max(3, kiwa_bench::EnvInt("KIWA_BENCH_RUNS", 5));
  const std::filesystem::path folder = kiwa_bench::MakeBenchFolder({"local", "server"});
  if (folder.empty()) return 1;
  int status = 0;
  try {
    // Local edition: the ticks.
    setenv("KIWA3_ROOT", (folder / "local").c_str(), 1);
    kiwa_fixture::TFixture local;
    local.computerName = "BENCH";
    local.lastDate = 20240305;
    local.days = days;
    const kiwa_fixture::TBuilt localBuilt = kiwa_fixture::BuildFixture(local);
    std::printf("%lld records; %d runs; ms as median (lowest-highest)\n",
                static_cast<long long>(localBuilt.records), runs);
    Print("tick, nothing due (per tick)", SpreadOf(TimeTicks(localBuilt, local, runs)), 1.0);

    // Server edition: the polls against kurasrv.
    setenv("KIWA3_ROOT", (folder / "server").c_str(), 1);
    kiwa_fixture::TFixture server;
    server.settings.serverEdition = true;
    server.settings.serverComputerName = "LOCALHOST";
    server.computerName = "LOCALHOST";
    server.lastDate = 20240305;
    server.days = days;
    const kiwa_fixture::TBuilt serverBuilt = kiwa_fixture::BuildFixture(server);
    kiwa_test::ServerProcess kurasrv(folder, false, serverBuilt.serverDatabaseLine + "\n");
    setenv("KIWA3_REMOTE_PORT", std::to_string(kurasrv.Port()).c_str(), 1);
    kiwa::SettingsText = kiwa_fixture::BasicSettingsText(server.settings);
    kiwa::TablePassword = server.settings.tablePassword;
    kiwa::RunMode = 1;
    kiwa::ServerAddress = "127.0.0.1";
    kiwa::ComputerName = "LOCALHOST";
    auto module = std::make_unique<kiwa::TAD4>();
    kiwa::AD4 = module.get();
    if (!kiwa::AD4->Connect()) throw std::runtime_error("kurasrv does not connect");
    if (!kiwa::AD4->TeigiDataSet("1", "memo1")) throw std::runtime_error("no field definitions");
    kiwa::TMainGrid grid;
    grid.SetColumns(kiwa::BuildGridColumns(kiwa::FieldTable, false));
    std::vector<double> empty, notice, withRedisplay;
    std::string word;
    for (int run = 0; run < runs; ++run) {
      const int polls = 50;
      Clock::duration spentEmpty{}, spentNotice{};
      double longest = 0;
      for (int i = 0; i < polls; ++i) {
        Clock::time_point begin = Clock::now();
        if (kiwa::TakeChangeNotice(word)) throw std::runtime_error("a notice came from nowhere");
        spentEmpty += Clock::now() - begin;
        // The other computer's notice (its own connection is not this one's to time).
        kiwa::AD4->NonComitSQLExec(
            "UPDATE SET_T SET S1='貼り付け' WHERE key='定義設定' AND S='LOCALHOST'");
        begin = Clock::now();
        if (!kiwa::TakeChangeNotice(word)) throw std::runtime_error("the notice was not seen");
        const Clock::time_point taken = Clock::now();
        grid.Fill(20240305, 20240305, 0, [](int, int) { return std::string(); });
        spentNotice += taken - begin;
        longest = std::max(longest, Ms(Clock::now() - begin));
      }
      empty.push_back(Ms(spentEmpty) / polls);
      notice.push_back(Ms(spentNotice) / polls);
      withRedisplay.push_back(longest);
    }
    Print("poll, no notice", SpreadOf(empty), 10.0);
    Print("poll, notice taken and cleared", SpreadOf(notice), 10.0);
    Spread key = SpreadOf(withRedisplay);
    key.median += 50;
    key.lowest += 50;
    key.highest += 50;
    Print("key during a poll, to its speech", key, 60.0);
    module.reset();
    kiwa::AD4 = nullptr;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_timers: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
