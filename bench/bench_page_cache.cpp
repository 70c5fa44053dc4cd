// Page cache: reads of cached units per second, and write-back throughput of dirty runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/files/buffered_file.h"

namespace {

constexpr uint32_t kUnit = 4096;
// Serves as both the buffer limit and the number of units written, so the whole file, 1024 x 4096
// bytes, fits within the limit.
constexpr uint32_t kUnits = 1024;

class TBenchFile : public kura::TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  std::unique_ptr<kura::TBuffer> NewBuffer() override {
    return std::make_unique<kura::TBuffer>(*this);
  }
  [[noreturn]] void RaiseBuffersCorrupt() override { kura::EngineRaiseError(8962); }
  // Keeps the count that GetUnitCount reports in step with the file as the set-up appends units.
  void AfterAppend() override { ++units; }
  uint32_t GetMaxBuffers() override { return kUnits; }
  uint32_t GetUnitSize() override { return kUnit; }
  uint32_t GetDataSize() override { return kUnit; }
  int64_t GetDataOffset() override { return 512; }
  uint32_t GetUnitCount() override { return units; }
  uint32_t GetReadAheadCount(kura::IUnitReader*, int&, uint32_t) override { return 16; }
  uint32_t units = 0;
};

// Built at the start of each benchmark function, outside the timed loop, so creating and filling
// the file is not measured.
struct TBenchSetup {
  TBenchSetup() {
    folder = std::filesystem::temp_directory_path() / ("kiwa3-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "c");
    // Must be set before the file is created, so that "c:\\bench.dat" lands in the "c" folder made
    // above.
    setenv("KIWA3_ROOT", folder.c_str(), 1);
    file = std::make_unique<TBenchFile>(services, "c:\\bench.dat", false, nullptr);
    file->SetExclusive(true);
    file->CreateFile();
    kura::TBuffer* buffer;
    // Units are numbered from 1 and filled in ascending order, so each one extends the file by one
    // unit.
    for (uint32_t unit = 1; unit <= kUnits; ++unit) {
      file->GetBuffer(nullptr, 0, buffer, 0, false, unit);
      buffer->Data()[0] = static_cast<uint8_t>(unit);
      buffer->SetDirty(true);
      file->ReleaseBuffer(buffer);
    }
    // Leaves no set-up writes pending for the timed loops.
    file->WriteBack();
  }
  ~TBenchSetup() {
    // The file goes first, because members are otherwise destroyed only after this body has
    // removed the folder.
    file.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  kura::TFileServices services;
  std::unique_ptr<TBenchFile> file;
};

// Random cached units: probe misses, binary search hits, most-recently-used moves.
void BM_CachedUnitRead(benchmark::State& state) {
  TBenchSetup setup;
  std::vector<uint32_t> order(4096);
  // The fixed seed gives every run the same order of units.
  uint32_t seed = 12345;
  for (uint32_t& unit : order) {
    seed = seed * 1103515245 + 12345;
    // The shift drops the generator's low bits, which repeat with short periods; the remainder
    // plus 1 lies in 1 to 1024.
    unit = 1 + (seed >> 8) % kUnits;
  }
  size_t i = 0;
  kura::TBuffer* buffer;
  for (auto _ : state) {
    // The mask wraps the index at 4096, so it must stay one less than the size of order, a power
    // of two.
    setup.file->GetBuffer(nullptr, 0, buffer, 0, false, order[i++ & 4095]);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    setup.file->ReleaseBuffer(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedUnitRead);

// The same unit again and again: the probe of the newest buffers.
void BM_CachedUnitReadRepeated(benchmark::State& state) {
  TBenchSetup setup;
  kura::TBuffer* buffer;
  for (auto _ : state) {
    setup.file->GetBuffer(nullptr, 0, buffer, 0, false, 77);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    setup.file->ReleaseBuffer(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedUnitReadRepeated);

// Dirties every unit (runs of state.range(0) consecutive units, gaps between) and writes back.
void BM_WriteBack(benchmark::State& state) {
  TBenchSetup setup;
  uint32_t run = static_cast<uint32_t>(state.range(0));
  kura::TBuffer* buffer;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (uint32_t unit = 1; unit <= kUnits; ++unit) {
      // With a run of 8, units 9, 18, 27 and so on stay clean; with 1024 the first gap would be
      // unit 1025, so every unit is dirtied.
      if (unit % (run + 1) == 0) continue;
      setup.file->GetBuffer(nullptr, 0, buffer, 0, false, unit);
      buffer->Data()[1]++;
      buffer->SetDirty(true);
      setup.file->ReleaseBuffer(buffer);
      // Counts dirtied units only, so the throughput leaves out the gaps.
      bytes += kUnit;
    }
    setup.file->WriteBack();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteBack)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
