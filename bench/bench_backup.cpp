// The automatic backup when the main window closes, on a data set of 36,500 records (10 a day over
// ten years), locally and on kurasrv over loopback. The program is the test driver
// (kiwa3-formtest --startup, offscreen), one process per run; before each run the bench marks the
// backup due in mm_t. The time runs from the menu item キワの終了 to the completion message's
// opening: the backup files written, the older automatic backups pruned. The timed messages run
// on the driver's fake clock, so their seconds are not in the time (the opening of each is).
//
// Sides: the local edition (mm_t.bkp and one data set's file); the server edition on the server
// computer (one .bpk file of the server's database).
//
// Arguments: the number of days of records (3650). KIWA_BENCH_RUNS sets the processes per side (5,
// at least 3). Printed per side: the median, lowest and highest time in ms, and the target.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/driver_run.h"
#include "tests/server/server_process.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace {

constexpr double kTarget = 2000;

// Closes the window after its first view; the stopwatch stops once the completion message is up.
// fileMessages: the timed messages of the files written before it.
std::string CloseScript(int fileMessages) {
  std::string script = "wait 60\nentrywatch start\npick exit1\n";
  for (int i = 0; i < fileMessages; ++i) script += "wait 1000\n";
  return script + "entrywatch\nwait 1000\n";
}

// The time the run printed after the completion message was spoken; negative when it was not.
double BackupTime(const std::string& output) {
  const size_t done = output.find("バックアップが完了しました。");
  const size_t watch = output.find("entrywatch ", done == std::string::npos ? 0 : done);
  if (done == std::string::npos || watch == std::string::npos) return -1;
  return std::atof(output.c_str() + watch + 11);
}

struct TSide {
  const char* name;
  std::filesystem::path root;  // KIWA3_ROOT
  std::string mmFolder;        // the folder of mm_t (Windows form)
  std::string computer;
  int fileMessages;
};

bool RunSide(const TSide& side, const std::vector<std::string>& environment,
             const std::string& password, const std::filesystem::path& folder, int runs) {
  const std::string script = (folder / (std::string(side.name) + ".txt")).string();
  std::ofstream(script) << CloseScript(side.fileMessages);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    setenv("KIWA3_ROOT", side.root.c_str(), 1);
    {
      kiwa_fixture::TFixtureDatabase mm(side.mmFolder, password);
      mm.Execute("UPDATE mm_t SET chk=true WHERE syu='autobackup'");
    }
    const std::string output = kiwa_bench::RunFormtestDriver(
        environment, {"--startup", "--computer", side.computer, "--now", "2024/03/05 10:00:00",
                      "--root", side.root.string(), "--script", script});
    const double ms = BackupTime(output);
    if (ms < 0) {
      std::fprintf(stderr, "%s: the backup did not complete:\n%s", side.name, output.c_str());
      return false;
    }
    times.push_back(ms);
  }
  char label[16];
  std::snprintf(label, sizeof label, "%-10s", side.name);
  kiwa_bench::PrintMedianLine(label, times, kTarget);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = std::max(3, kiwa_bench::EnvInt("KIWA_BENCH_RUNS", 5));
  return kiwa_bench::RunInTemporaryFolder(
      "bench_backup", "/tmp/kiwa3-bench-backup-XXXXXX", [&](const std::filesystem::path& folder) {
        kiwa_fixture::TFixture local;
        local.computerName = "BENCH";
        local.lastDate = 20240305;
        local.days = days;
        local.viewSettings = {{"本日予定表示", "0"}};
        local.settings.moreLines = "バックアップフォルダ=c:\\bk\r\nオートバックアップ=1\r\n";
        kiwa_fixture::TFixture server = local;
        server.settings.serverEdition = true;
        server.settings.serverComputerName = "LOCALHOST";
        server.computerName = "LOCALHOST";
        const TSide sides[] = {
            {"local", folder / "local", std::string(kiwa_fixture::kProgramFolder), "BENCH", 2},
            {"kurasrv", folder / "server", kiwa_fixture::kServerDataRoot, "LOCALHOST", 0}};
        kiwa_fixture::TBuilt built[2];
        for (int i = 0; i < 2; ++i) {
          std::filesystem::create_directories(sides[i].root / "c" / "bk");
          setenv("KIWA3_ROOT", sides[i].root.c_str(), 1);
          built[i] = kiwa_fixture::BuildFixture(i == 0 ? local : server);
        }
        std::printf(
            "%lld records; %d closings per side; ms from キワの終了 to the completion message (the "
            "timed messages' seconds left out), as median (lowest-highest)\n",
            static_cast<long long>(built[0].records), runs);
        const std::vector<std::string> quiet = {"QT_QPA_PLATFORM=offscreen"};
        const std::string& password = local.settings.tablePassword;
        int status = 0;
        if (!RunSide(sides[0], quiet, password, folder, runs)) status = 1;
        {
          kiwa_test::ServerProcess kurasrv(folder, false, built[1].serverDatabaseLine + "\n");
          std::vector<std::string> remote = quiet;
          remote.push_back("KIWA3_REMOTE_PORT=" + std::to_string(kurasrv.Port()));
          if (!RunSide(sides[1], remote, password, folder, runs)) status = 1;
        }
        return status;
      });
}
