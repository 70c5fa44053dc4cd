// Record operations, our storage engine against SQLite on the same workload:
//   append 100,000 records (Integer primary key, String(30) with a secondary index, Float),
//   1,000 records per transaction;
//   look up the 100,000 keys in random order: outside any transaction (ours as a session is by
//   default, comparing the table's change counters without a lock; then once more with
//   StrictChangeDetection, each lookup taking and releasing the table's read lock, as every
//   SQLite statement outside a transaction does), and inside one transaction;
//   scan the table in the order of the String index (one transaction);
//   update 10,000 records in random order (the String and the Float), 1,000 per transaction.
//
// Each engine runs its whole workload in a forked child of its own: the peak memory printed is
// that child's ru_maxrss (wait4), so neither engine's memory hides the other's.
//
// Settings, chosen to be comparable:
//   SQLite: journal_mode=MEMORY, synchronous=OFF, page_size=4096, cache_size=-32768 (32 MB).
//   Ours: the session's ForceBufferFlush is off and Commit is called without forceFlush (the
//   equivalent of synchronous=OFF: a commit writes its pages to the operating system but never
//   waits for the disk); index page size 4096; page caches of 16 MB for the data file
//   (MaxTableDataBufferSize, count cap 262,144 records) and 16 MB for the index file
//   (MaxTableIndexBufferSize, count cap 4,096 pages): 32 MB in all. Ours runs twice: as it is by
//   default, each commit written to the table's journal file first (safe against a process killed
//   during the commit, which SQLite's journal in memory is not), and with WriteCommitJournal off,
//   which matches SQLite's settings: no journal on disk.
// All databases live in a fresh temporary folder (KIWA3_ROOT points into it for ours).
//
// Google Benchmark runs each phase once (manual time); after the three children the program
// prints the table: operation, ours ms (journal file), bare ms (no journal file), SQLite ms, the
// ratios of both to SQLite, and each engine's peak memory.
// The whole run is repeated in rounds (KIWA_BENCH_ROUNDS, default 3) and each phase keeps its
// best time. Smaller runs for profiling: KIWA_BENCH_RECORDS=<count> (default 100000; the updates
// are a tenth of it); KIWA_BENCH_PHASES=<regex> runs only the phases whose names match (the later
// ones depend on the append having run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/table_creation.h"

namespace {

constexpr uint32_t kBatch = 1000;
constexpr uint32_t kDataCacheBytes = 16u << 20;
constexpr uint32_t kIndexCacheBytes = 16u << 20;
constexpr int kSqliteCacheKiB = 32768;

// The phases, in the order they run.
enum TPhase { phAppend, phLookup, phLookupStrict, phLookupInTx, phScan, phUpdate, phCount };
constexpr std::array<const char*, phCount> kPhaseNames = {
    "append",         "lookup, no transaction", "lookup, no tx, strict",
    "lookup, one tx", "scan in name order",     "update"};

int RoundCount() {
  const char* text = std::getenv("KIWA_BENCH_ROUNDS");
  long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n >= 1 && n <= 100 ? static_cast<int>(n) : 3;
}

uint32_t RecordCount() {
  const char* text = std::getenv("KIWA_BENCH_RECORDS");
  long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n >= kBatch ? static_cast<uint32_t>(n) : 100000u;
}

// The name of record id: unique, and in an order unrelated to the ids.
std::string NameOf(uint32_t id, const char* prefix) {
  char text[32];
  std::snprintf(text, sizeof text, "%s-%010u-%06u", prefix, id * 2654435761u, id);
  return text;
}

// The common workload: every engine implements the steps.
class TWorkload {
 public:
  virtual ~TWorkload() = default;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Append(uint32_t id, const std::string& name, double value) = 0;
  // Reads the record of id; false when there is none.
  virtual bool Lookup(uint32_t id) = 0;
  // Reads every record in name order; the count of records.
  virtual uint32_t ScanByName() = 0;
  virtual void Update(uint32_t id, const std::string& name, double value) = 0;
  // Ours: every read outside a transaction takes the table's read lock (StrictChangeDetection)
  // instead of only comparing the change counters. SQLite locks every statement anyway.
  virtual void SetStrictReads(bool) {}
};

// ---- Ours ----

class TOurWorkload : public TWorkload {
 public:
  TOurWorkload(const std::filesystem::path& folder, bool journal) {
    kura::TEngineSettings& s = engine_.Settings();
    s.WriteCommitJournal = journal;
    s.MaxTableDataBufferSize = kDataCacheBytes;
    s.MaxTableDataBufferCount = 262144;
    s.MaxTableIndexBufferSize = kIndexCacheBytes;
    s.MaxTableIndexBufferCount = 4096;
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    session_->SetForceBufferFlush(false);
    const std::filesystem::path own = folder / (journal ? "ours" : "ours-no-journal");
    std::filesystem::create_directories(own);
    database_ = &session_->OpenDatabase("bench", kura::ForwardToBackSlashes(own.string()));
    kura::TTableDefinition definition = tableDefinition();
    kura::TDataCursor& creator = database_->CreateCursor();
    creator.SetExclusive(true);
    creator.CreateTable(definition, false);
    database_->FreeCursor(&creator);
    cursor_ = &database_->CreateCursor();
    cursor_->SetTableName("items");
    cursor_->OpenTable();
    record_.assign(cursor_->RecordSize(), 0);
    read_.assign(cursor_->RecordSize(), 0);
  }
  ~TOurWorkload() override { engine_.Shutdown(); }

  void SetStrictReads(bool value) override { session_->SetStrictChangeDetection(value); }
  void Begin() override { database_->StartTransaction({"items"}); }
  void Commit() override { database_->Commit(); }
  void Append(uint32_t id, const std::string& name, double value) override {
    cursor_->InitRecord(record_.data());
    setFields(id, &name, &value);
    cursor_->AppendRecord(record_.data(), false);
  }
  bool Lookup(uint32_t id) override {
    setFields(id, nullptr, nullptr);
    return cursor_->LookupRecord(record_.data(), read_.data());
  }
  uint32_t ScanByName() override {
    cursor_->SetIndexName("ByName");
    cursor_->SetToBegin();
    uint32_t count = 0;
    while (cursor_->GetNextRecord(read_.data()) == 0) ++count;
    cursor_->SetIndexName("");
    return count;
  }
  void Update(uint32_t id, const std::string& name, double value) override {
    setFields(id, nullptr, nullptr);
    // The edit starts from the record as read: GetCurrentRecord checks the buffer's RecordID and
    // RecordHash against the stored record.
    if (!cursor_->LookupRecord(record_.data(), read_.data())) {
      throw std::runtime_error("lost record");
    }
    if (cursor_->GetCurrentRecord(read_.data(), true) != 0) throw std::runtime_error("no edit");
    std::vector<uint8_t> text(name.begin(), name.end());
    text.push_back(0);
    cursor_->SetFieldValue(2, read_.data(), false, false, text.data());
    cursor_->SetFieldValue(3, read_.data(), false, false, reinterpret_cast<const uint8_t*>(&value));
    cursor_->ModifyRecord(read_.data(), true, false);
  }

 private:
  static kura::TTableDefinition tableDefinition() {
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
    return d;
  }
  void setFields(uint32_t id, const std::string* name, const double* value) {
    int32_t number = static_cast<int32_t>(id);
    cursor_->SetFieldValue(1, record_.data(), false, false,
                           reinterpret_cast<const uint8_t*>(&number));
    if (name != nullptr) {
      cursor_->SetFieldValue(2, record_.data(), false, false,
                             reinterpret_cast<const uint8_t*>(name->c_str()));
    }
    if (value != nullptr) {
      cursor_->SetFieldValue(3, record_.data(), false, false,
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

// ---- SQLite ----

class TSqliteWorkload : public TWorkload {
 public:
  explicit TSqliteWorkload(const std::filesystem::path& folder) {
    check(sqlite3_open((folder / "sqlite.db").c_str(), &db_));
    exec("PRAGMA page_size=4096");
    exec("PRAGMA journal_mode=MEMORY");
    exec("PRAGMA synchronous=OFF");
    exec(("PRAGMA cache_size=-" + std::to_string(kSqliteCacheKiB)).c_str());
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(30), value REAL)");
    exec("CREATE INDEX by_name ON items(name)");
    insert_ = prepare("INSERT INTO items(id, name, value) VALUES(?, ?, ?)");
    select_ = prepare("SELECT id, name, value FROM items WHERE id = ?");
    scan_ = prepare("SELECT id, name, value FROM items ORDER BY name");
    update_ = prepare("UPDATE items SET name = ?, value = ? WHERE id = ?");
  }
  ~TSqliteWorkload() override {
    for (sqlite3_stmt* s : {insert_, select_, scan_, update_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void Begin() override { exec("BEGIN"); }
  void Commit() override { exec("COMMIT"); }
  void Append(uint32_t id, const std::string& name, double value) override {
    sqlite3_bind_int(insert_, 1, static_cast<int>(id));
    sqlite3_bind_text(insert_, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert_, 3, value);
    step(insert_, SQLITE_DONE);
    sqlite3_reset(insert_);
  }
  bool Lookup(uint32_t id) override {
    sqlite3_bind_int(select_, 1, static_cast<int>(id));
    int rc = sqlite3_step(select_);
    bool found = rc == SQLITE_ROW;
    if (found)
      readRow(select_);
    else if (rc != SQLITE_DONE)
      check(rc);
    sqlite3_reset(select_);
    return found;
  }
  uint32_t ScanByName() override {
    uint32_t count = 0;
    int rc;
    while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
      readRow(scan_);
      ++count;
    }
    if (rc != SQLITE_DONE) check(rc);
    sqlite3_reset(scan_);
    return count;
  }
  void Update(uint32_t id, const std::string& name, double value) override {
    sqlite3_bind_text(update_, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(update_, 2, value);
    sqlite3_bind_int(update_, 3, static_cast<int>(id));
    step(update_, SQLITE_DONE);
    sqlite3_reset(update_);
  }

 private:
  // Copies the row's columns out, as our cursor copies the record into the caller's buffer.
  void readRow(sqlite3_stmt* s) {
    row_.id = sqlite3_column_int(s, 0);
    const unsigned char* text = sqlite3_column_text(s, 1);
    std::snprintf(row_.name, sizeof row_.name, "%s", text != nullptr ? (const char*)text : "");
    row_.value = sqlite3_column_double(s, 2);
  }
  void check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  void step(sqlite3_stmt* s, int expected) {
    int rc = sqlite3_step(s);
    if (rc != expected) check(rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_ERROR : rc);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr));
    return s;
  }

  struct {
    int id;
    char name[32];
    double value;
  } row_{};
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
};

// ---- The phases, run as benchmarks of the child ----

struct TRun {
  std::unique_ptr<TWorkload> workload;
  uint32_t records = 0;
  std::vector<uint32_t> lookupOrder;
  std::vector<uint32_t> updateOrder;
  std::array<double, phCount> ms{};
};
TRun* run = nullptr;

// Runs one phase and hands its wall time to Google Benchmark and to the table.
void RunPhase(benchmark::State& state, TPhase phase, const std::function<void()>& work) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    run->ms[phase] = elapsed.count() * 1000.0;
  }
}

void Batched(const std::vector<uint32_t>& ids, const std::function<void(uint32_t)>& each) {
  TWorkload& w = *run->workload;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % kBatch == 0) w.Begin();
    each(ids[i]);
    if (i % kBatch == kBatch - 1 || i + 1 == ids.size()) w.Commit();
  }
}

void BM_Append(benchmark::State& state) {
  RunPhase(state, phAppend, [] {
    std::vector<uint32_t> ids(run->records);
    for (uint32_t i = 0; i < run->records; ++i) ids[i] = i + 1;
    Batched(ids, [](uint32_t id) { run->workload->Append(id, NameOf(id, "name"), id * 1.5); });
  });
}

void lookAll() {
  for (uint32_t id : run->lookupOrder) {
    if (!run->workload->Lookup(id)) throw std::runtime_error("a key was not found");
  }
}

void BM_Lookup(benchmark::State& state) { RunPhase(state, phLookup, lookAll); }

void BM_LookupStrict(benchmark::State& state) {
  RunPhase(state, phLookupStrict, [] {
    run->workload->SetStrictReads(true);
    lookAll();
    run->workload->SetStrictReads(false);
  });
}

void BM_LookupInTx(benchmark::State& state) {
  RunPhase(state, phLookupInTx, [] {
    run->workload->Begin();
    lookAll();
    run->workload->Commit();
  });
}

void BM_Scan(benchmark::State& state) {
  RunPhase(state, phScan, [] {
    run->workload->Begin();
    uint32_t count = run->workload->ScanByName();
    run->workload->Commit();
    if (count != run->records) throw std::runtime_error("the scan missed records");
  });
}

void BM_Update(benchmark::State& state) {
  RunPhase(state, phUpdate, [] {
    Batched(run->updateOrder,
            [](uint32_t id) { run->workload->Update(id, NameOf(id, "new"), id * 2.5); });
  });
}

void RegisterPhases(const std::string& engine) {
  const std::array<void (*)(benchmark::State&), phCount> functions = {
      BM_Append, BM_Lookup, BM_LookupStrict, BM_LookupInTx, BM_Scan, BM_Update};
  const std::array<const char*, phCount> names = {
      "Append", "Lookup", "LookupStrict", "LookupInTransaction", "ScanByName", "Update"};
  for (int p = 0; p < phCount; ++p) {
    benchmark::RegisterBenchmark((engine + "/" + names[p]).c_str(), functions[p])
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// What a child sends back.
struct TResult {
  std::array<double, phCount> ms{};
  long peakKiB = 0;
  bool ok = false;
};

// Runs engine's workload in a child process; its times, and its peak memory from wait4.
TResult RunChild(const std::string& engine, const std::filesystem::path& folder, uint32_t records) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    TResult result;
    try {
      TRun child;
      child.records = records;
      std::mt19937 random(20240501);
      child.lookupOrder.resize(records);
      for (uint32_t i = 0; i < records; ++i) child.lookupOrder[i] = i + 1;
      std::shuffle(child.lookupOrder.begin(), child.lookupOrder.end(), random);
      child.updateOrder.assign(child.lookupOrder.begin(), child.lookupOrder.begin() + records / 10);
      std::shuffle(child.updateOrder.begin(), child.updateOrder.end(), random);
      if (engine == "Ours" || engine == "OursNoJournal")
        child.workload = std::make_unique<TOurWorkload>(folder, engine == "Ours");
      else
        child.workload = std::make_unique<TSqliteWorkload>(folder);
      run = &child;
      const char* phases = std::getenv("KIWA_BENCH_PHASES");
      benchmark::RunSpecifiedBenchmarks("^" + engine + "/" + (phases != nullptr ? phases : ""));
      result.ms = child.ms;
      result.ok = true;
      run = nullptr;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", engine.c_str(), e.what());
    }
    std::fflush(stdout);
    ssize_t written = write(fds[1], &result, sizeof result);
    _exit(written == sizeof result ? 0 : 1);
  }
  close(fds[1]);
  TResult result;
  ssize_t got = read(fds[0], &result, sizeof result);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) result.ok = false;
  result.peakKiB = usage.ru_maxrss;
  return result;
}

// Keeps in best the better time of each phase (all of got's when first) and the larger peak.
void KeepBest(TResult& best, const TResult& got, bool first) {
  if (first) {
    best = got;
    return;
  }
  for (int p = 0; p < phCount; ++p) best.ms[p] = std::min(best.ms[p], got.ms[p]);
  best.peakKiB = std::max(best.peakKiB, got.peakKiB);
  best.ok = best.ok && got.ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const uint32_t records = RecordCount();
  std::string pattern = (std::filesystem::temp_directory_path() / "kiwa3-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "root");
  setenv("KIWA3_ROOT", (folder / "root").c_str(), 1);

  RegisterPhases("Ours");
  RegisterPhases("OursNoJournal");
  RegisterPhases("SQLite");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // Each round runs the three engines one after another on fresh files; each phase keeps its
  // best time over the rounds, so that a moment of load on the machine does not decide a ratio.
  const int rounds = RoundCount();
  TResult ours, bare, lite;
  for (int r = 0; r < rounds; ++r) {
    const std::filesystem::path round = folder / ("round-" + std::to_string(r));
    std::filesystem::create_directories(round);
    KeepBest(ours, RunChild("Ours", round, records), r == 0);
    KeepBest(bare, RunChild("OursNoJournal", round, records), r == 0);
    KeepBest(lite, RunChild("SQLite", round, records), r == 0);
    std::filesystem::remove_all(round);
  }
  std::filesystem::remove_all(folder);

  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\n%u records, batches of %u per transaction; %u updates; best of %d rounds\n",
              records, kBatch, records / 10, rounds);
  std::printf("ours: with the journal file (default); bare: WriteCommitJournal off, as SQLite\n");
  std::printf("%-26s %9s %9s %9s %7s %7s\n", "operation", "ours ms", "bare ms", "SQLite ms",
              "ratio", "bare");
  double worst = 0;
  double worstBare = 0;
  for (int p = 0; p < phCount; ++p) {
    worst = std::max(worst, ratio(ours.ms[p], lite.ms[p]));
    worstBare = std::max(worstBare, ratio(bare.ms[p], lite.ms[p]));
    std::printf("%-26s %9.1f %9.1f %9.1f %7.2f %7.2f\n", kPhaseNames[p], ours.ms[p], bare.ms[p],
                lite.ms[p], ratio(ours.ms[p], lite.ms[p]), ratio(bare.ms[p], lite.ms[p]));
  }
  std::printf("%-26s %5ld KiB %5ld KiB %5ld KiB %7.2f %7.2f\n", "peak memory (ru_maxrss)",
              ours.peakKiB, bare.peakKiB, lite.peakKiB,
              ratio(static_cast<double>(ours.peakKiB), static_cast<double>(lite.peakKiB)),
              ratio(static_cast<double>(bare.peakKiB), static_cast<double>(lite.peakKiB)));
  std::printf(
      "(peak memory of each engine's own child process; the parent held %ld KiB at the "
      "fork)\nworst ratio %.2f with the journal file, %.2f without (as SQLite)\n",
      before.ru_maxrss, worst, worstBare);
  return ours.ok && bare.ok && lite.ok ? 0 : 1;
}
