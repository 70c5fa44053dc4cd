// Record locks as a transaction takes them: the cost of one lock against the number this process
// already holds on the file.
//
// A record lock is one byte of the data file, locked through the platform's LockFileRegion; inside
// a transaction the unlocks are deferred, so a transaction of n record edits ends up holding n
// bytes, all released together at its end (UnlockFileRegions). The kernel keeps a file's locks in
// one list and walks it for each new lock (conflicts, then the place of the new range), so a lock
// costs more the more are held: this program measures by how much.
//
// Each run locks `held` distinct random record bytes of a scratch file (the records of a table of
// 100,000, in random order, as an update of random records takes them), then releases them in one
// call. The counter ns_per_lock is the mean time of one LockFileRegion call over the run; the
// release is not timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/engine_object/lock_layout.h"
#include "platform/os_file_locks.h"
#include "platform/os_files.h"

namespace {

constexpr uint32_t kRecords = 100000;

void BM_RecordLocks(benchmark::State& state) {
  const auto held = static_cast<uint32_t>(state.range(0));
  const std::filesystem::path name = std::filesystem::temp_directory_path() /
                                     ("kiwa3-bench-locks-" + std::to_string(getpid()) + ".dat");
  kura::TFileHandle file = kura::CreateFileHandle(name.string(), true, false, true);
  if (file == kura::kInvalidFileHandle) throw std::runtime_error("cannot make " + name.string());
  const kura::TLockLayout layout = kura::ComputeLockLayout(false);

  std::vector<uint32_t> records(kRecords);
  std::iota(records.begin(), records.end(), 1u);
  std::mt19937 random(20240501);
  std::vector<kura::TFileRegion> regions(held);
  double lockSeconds = 0;
  uint64_t locks = 0;
  for (auto _ : state) {
    // held distinct records in random order: the front of a partial shuffle.
    for (uint32_t i = 0; i < held; ++i) {
      std::uniform_int_distribution<uint32_t> pick(i, kRecords - 1);
      std::swap(records[i], records[pick(random)]);
      regions[i] = {layout.RecordLockOffset(records[i]), 1};
    }
    auto start = std::chrono::steady_clock::now();
    for (const kura::TFileRegion& region : regions) {
      if (!kura::LockFileRegion(file, region.offset, region.length)) {
        throw std::runtime_error("a record lock failed");
      }
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    lockSeconds += elapsed.count();
    locks += held;
    if (!kura::UnlockFileRegions(file, regions)) throw std::runtime_error("the release failed");
  }
  state.counters["ns_per_lock"] = locks > 0 ? lockSeconds * 1e9 / static_cast<double>(locks) : 0;
  kura::CloseFileHandle(file);
  kura::DeleteFileByName(name.string());
}

}  // namespace

BENCHMARK(BM_RecordLocks)
    ->ArgName("held")
    ->Arg(1)
    ->Arg(100)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
