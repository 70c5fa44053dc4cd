// Updates of committed records inside a transaction that appended many records first.
//
// A table of n committed records (Integer primary key, String(30) with a secondary index, Float)
// gets, in one transaction, n appended records and then updates of the n committed ones in random
// order. The appends leave the cache full of changed buffers that cannot be reused until the
// commit; every miss of an update must still find a buffer it can reuse quickly. The counter
// us_per_update is the mean time of one update (the appends and the commit are not timed): it
// should stay about the same from 1,000 to 20,000 records.
//
// The engine runs with its default cache settings; the folder is a fresh temporary one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/tables/table_creation.h"

namespace {

class TTable {
 public:
  explicit TTable(const std::filesystem::path& folder) {
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    session_->SetForceBufferFlush(false);
    database_ = &session_->OpenDatabase("bench", kura::ForwardToBackSlashes(folder.string()));
    kura::TTableDefinition d;
    d.tableName = "items";
    d.indexPageSize = 4096;
    d.fields = {kura::NewFieldDescriptor(1, "ID", kura::edtInteger),
                kura::NewFieldDescriptor(2, "Name", kura::edtString, 30),
                kura::NewFieldDescriptor(3, "Value", kura::edtFloat)};
    kura::TIndexDescriptor primary;
    primary.fieldNumbers[0] = 1;
    kura::TIndexDescriptor byName;
    byName.name = "ByName";
    byName.fieldNumbers[0] = 2;
    d.indexes = {primary, byName};
    kura::TDataCursor& creator = database_->CreateCursor();
    creator.SetExclusive(true);
    creator.CreateTable(d, false);
    database_->FreeCursor(&creator);
    cursor_ = &database_->CreateCursor();
    cursor_->SetTableName("items");
    cursor_->OpenTable();
    record_.assign(cursor_->RecordSize(), 0);
    read_.assign(cursor_->RecordSize(), 0);
  }
  ~TTable() { engine_.Shutdown(); }

  void Begin() { database_->StartTransaction({"items"}); }
  void Commit() { database_->Commit(); }
  void Append(uint32_t id) {
    cursor_->InitRecord(record_.data());
    std::string name = nameOf(id);
    double value = id * 0.5;
    setFields(record_, id, &name, &value);
    cursor_->AppendRecord(record_.data(), false);
  }
  void Update(uint32_t id) {
    setFields(record_, id, nullptr, nullptr);
    if (!cursor_->LookupRecord(record_.data(), read_.data())) throw std::runtime_error("lost");
    if (cursor_->GetCurrentRecord(read_.data(), true) != 0) throw std::runtime_error("no edit");
    std::string name = nameOf(id + 7);
    double value = id * 1.5;
    setFields(read_, id, &name, &value);
    cursor_->ModifyRecord(read_.data(), true, false);
  }

 private:
  static std::string nameOf(uint32_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "n-%010u-%06u", id * 2654435761u, id);
    return text;
  }
  void setFields(std::vector<uint8_t>& record, uint32_t id, const std::string* name,
                 const double* value) {
    auto number = static_cast<int32_t>(id);
    cursor_->SetFieldValue(1, record.data(), false, false,
                           reinterpret_cast<const uint8_t*>(&number));
    if (name != nullptr) {
      cursor_->SetFieldValue(2, record.data(), false, false,
                             reinterpret_cast<const uint8_t*>(name->c_str()));
    }
    if (value != nullptr) {
      cursor_->SetFieldValue(3, record.data(), false, false,
                             reinterpret_cast<const uint8_t*>(value));
    }
  }

  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
  kura::TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> read_;
};

void BM_UpdateAfterAppends(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  double seconds = 0;
  uint64_t updates = 0;
  for (auto _ : state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kiwa3-bench-txup-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("KIWA3_ROOT", folder.c_str(), 1);
    {
      TTable table(folder);
      table.Begin();
      for (uint32_t id = 1; id <= n; ++id) table.Append(id);
      table.Commit();
      std::vector<uint32_t> order(n);
      std::iota(order.begin(), order.end(), 1u);
      std::shuffle(order.begin(), order.end(), std::mt19937(20261215));
      table.Begin();
      for (uint32_t id = n + 1; id <= 2 * n; ++id) table.Append(id);
      auto start = std::chrono::steady_clock::now();
      for (uint32_t id : order) table.Update(id);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      table.Commit();
      seconds += took.count();
      updates += n;
      state.SetIterationTime(took.count());
    }
    std::filesystem::remove_all(folder);
  }
  state.counters["us_per_update"] = updates > 0 ? seconds * 1e6 / static_cast<double>(updates) : 0;
}
BENCHMARK(BM_UpdateAfterAppends)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
