// Updates of committed records inside a transaction that added many records first, two rows:
//
// BM_UpdateAfterAppends, through a cursor: a table of n committed records (Integer primary key,
// String(30) with a secondary index, Float) gets, in one transaction, n appended records and then
// updates of the n committed ones in random order, each a lookup and an edit. us_per_update is the
// mean time of one update (the appends and the commit are not timed).
//
// BM_SqlUpdateAfterInserts, through SQL on a local session, as the application runs it: a table
// shaped as its record table (yotei_t: an integer primary key, an integer date column with an
// index, two booleans, five texts and a memo), opened shared as every statement opens it, gets n
// rows by INSERT statements in one transaction; then START TRANSACTION, n more INSERTs, and one
// UPDATE of the n committed rows (WHERE idno <= n), which is timed; COMMIT. The second argument
// makes the table encrypted (ENCRYPTED WITH). us_per_row is the UPDATE's time per row changed.
// The inserts and the update's own changes fill the data file's cache with changed buffers that
// cannot be written before the commit, while the update reads the old rows in runs: every run
// placed needs a buffer it can reuse, found past all of those changed ones.
//
// Both should cost about the same per record from 1,000 to 20,000. After the benchmarks the
// program prints, per row and size, the time per record of every repetition
// (--benchmark_repetitions) and the ratio of the medians at the largest and the smallest size.
// The engine runs with its default cache settings; the folder is a fresh temporary one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/table_creation.h"

namespace {

// Time per record of every repetition, by row name and size.
std::map<std::string, std::map<int64_t, std::vector<double>>> costs;

// A fresh folder for one run, KIWA3_ROOT pointing into it; removed again when the run is over.
class TFolder {
 public:
  TFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("kiwa3-bench-txup-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    setenv("KIWA3_ROOT", path_.c_str(), 1);
  }
  ~TFolder() { std::filesystem::remove_all(path_); }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
    TFolder folder;
    TTable table(folder.path());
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
  const double perUpdate = updates > 0 ? seconds * 1e6 / static_cast<double>(updates) : 0;
  state.counters["us_per_update"] = perUpdate;
  costs["cursor update after appends"][n].push_back(perUpdate);
}
BENCHMARK(BM_UpdateAfterAppends)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The application's record table in a database of its own, through SQL statements on a local
// session.
class TSqlTable {
 public:
  TSqlTable(const std::filesystem::path& folder, bool encrypted) {
    engine_.Startup("kura.lck");
    kura::TDataSession& session = engine_.CreateSession();
    session.SetForceBufferFlush(false);
    database_ = &session.OpenDatabase("bench", kura::ForwardToBackSlashes(folder.string()));
    if (encrypted) session.AddPassword("bench");
    Run(std::string("CREATE TABLE yotei_t (idno INTEGER NOT NULL, hiduke INTEGER, done BOOLEAN, "
                    "alarm BOOLEAN, text1 VARCHAR(40), text2 VARCHAR(40), text3 VARCHAR(40), "
                    "text4 VARCHAR(40), text5 VARCHAR(40), memo MEMO, PRIMARY KEY (idno)") +
        (encrypted ? " ENCRYPTED WITH 'bench'" : "") + ")");
    Run("CREATE INDEX ByHiduke ON yotei_t (hiduke)");
  }
  ~TSqlTable() { engine_.Shutdown(); }

  // Prepares and runs text; the rows it changed.
  int32_t Run(const std::string& text) {
    kura::TQueryStatement statement(*database_);
    statement.Prepare(text);
    kura::TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, 0, nullptr, nullptr, false, plan);
    return statement.RowsAffected;
  }
  // Inserts the row of id: ten rows a day.
  void Insert(uint32_t id) {
    const std::string number = std::to_string(id);
    Run("INSERT INTO yotei_t (idno, hiduke, done, alarm, text1, text2, text3, text4, text5) "
        "VALUES (" +
        number + ", " + std::to_string(id / 10) + ", FALSE, TRUE, 'item " + number +
        " one', 'item " + number + " two', 'item " + number + " three', 'item " + number +
        " four', 'item " + number + " five')");
  }

 private:
  kura::TDataEngine engine_;
  kura::TDataDirectory* database_ = nullptr;
};

void BM_SqlUpdateAfterInserts(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const bool encrypted = state.range(1) != 0;
  double seconds = 0;
  uint64_t rows = 0;
  for (auto _ : state) {
    TFolder folder;
    TSqlTable table(folder.path(), encrypted);
    table.Run("START TRANSACTION");
    for (uint32_t id = 1; id <= n; ++id) table.Insert(id);
    table.Run("COMMIT");
    table.Run("START TRANSACTION");
    for (uint32_t id = n + 1; id <= 2 * n; ++id) table.Insert(id);
    auto start = std::chrono::steady_clock::now();
    const int32_t changed = table.Run(
        "UPDATE yotei_t SET done = TRUE, text1 = 'changed' WHERE idno <= " + std::to_string(n));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (changed != static_cast<int32_t>(n)) throw std::runtime_error("rows missed");
    table.Run("COMMIT");
    seconds += took.count();
    rows += n;
    state.SetIterationTime(took.count());
  }
  const double perRow = rows > 0 ? seconds * 1e6 / static_cast<double>(rows) : 0;
  state.counters["us_per_row"] = perRow;
  costs[encrypted ? "SQL update after inserts, encrypted" : "SQL update after inserts"][n]
      .push_back(perRow);
}
BENCHMARK(BM_SqlUpdateAfterInserts)
    ->ArgsProduct({{1000, 2500, 5000, 20000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Per row and size the time per record of every repetition; the ratio of the medians at the
// largest and the smallest size.
void printCosts() {
  for (const auto& [row, bySize] : costs) {
    std::printf("%s (us per record):\n", row.c_str());
    for (const auto& [size, values] : bySize) {
      std::printf("  %6lld:", static_cast<long long>(size));
      for (double value : values) std::printf(" %8.1f", value);
      std::printf("   median %8.1f\n", median(values));
    }
    if (bySize.size() >= 2) {
      const auto& [smallest, low] = *bySize.begin();
      const auto& [largest, high] = *bySize.rbegin();
      std::printf("  %lld / %lld: %.2f\n", static_cast<long long>(largest),
                  static_cast<long long>(smallest), median(high) / median(low));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printCosts();
  return 0;
}
