// Record operations, our storage engine against SQLite on the same workload:
//   append 100,000 records (Integer primary key, String(30) with a secondary index, Float),
//   1,000 records per transaction;
//   look up the 100,000 keys in random order: outside any transaction (ours as a session is by
//   default, comparing the table's change counters without a lock; then once more with
//   StrictChangeDetection, each lookup taking and releasing the table's read lock, as every
//   SQLite statement outside a transaction does), and inside one transaction;
//   scan the table in the order of the String index (one transaction);
//   update 10,000 records in random order (the String and the Float), 1,000 per transaction;
//   durable commits: 2,000 transactions of one appended record each into a fresh table, every
//   commit waiting for the disk (ours: the session's ForceBufferFlush; SQLite: synchronous=FULL,
//   once with journal_mode=WAL and once with journal_mode=DELETE, its rollback journal).
//
// The durable commits count the fsync and fdatasync calls of the child: this program defines both
// functions, so the engine's calls and those inside the SQLite library reach the counting
// versions, which then make the system call. (`strace -f -c -e trace=fsync,fdatasync` on the
// program gives the same counts.)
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
// Below the table a line gives both cache budgets and the bytes of each engine's files after the
// append: with caches of one size, the engine with the larger files finds a smaller share of them
// cached.
//
// Google Benchmark runs each phase once (manual time); after the three children the program
// prints the table: operation, ours ms (journal file), bare ms (no journal file), SQLite ms, the
// time of one operation, the ratios of both to SQLite, and each engine's peak memory.
// The whole run is repeated in rounds (KIWA_BENCH_ROUNDS, default 3); each phase keeps its best
// time, and each ratio is printed with its spread: the lowest and highest of the rounds' own
// ratios. "lookup, no transaction" compares unlike work (ours compares counters in memory, SQLite
// takes its locks for every statement): it is printed as a note below the table, and the strict
// row is the one to judge by.
// Sizes: 100,000 records; with KIWA_BENCH_LARGE=1 also 1,000,000 (minutes of run time and about
// 1 GB of disk, so not by default). KIWA_BENCH_RECORDS=<count> runs that one size instead (the
// updates are a tenth of it); KIWA_BENCH_PHASES=<regex> runs only the phases whose names match
// (the later ones depend on the append having run), and the table shows only their rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/table_creation.h"

// Counts the calls that wait for the disk. Defined here, they take the place of the C library's
// for the engine and for the SQLite library alike.
namespace {
std::atomic<uint64_t> syncCalls{0};
}  // namespace

extern "C" int fsync(int fd) {
  ++syncCalls;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  ++syncCalls;
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace {

constexpr uint32_t kBatch = 1000;
constexpr uint32_t kDurableCommits = 2000;
constexpr uint32_t kDataCacheBytes = 16u << 20;
constexpr uint32_t kIndexCacheBytes = 16u << 20;
constexpr int kSqliteCacheKiB = 32768;

// The phases, in the order they run.
// The durable commits run twice: against SQLite's WAL and against its rollback journal (DELETE);
// ours runs them once and counts for both rows.
enum TPhase {
  phAppend,
  phLookup,
  phLookupStrict,
  phLookupInTx,
  phScan,
  phUpdate,
  phDurableWal,
  phDurableRollback,
  phCount
};
constexpr std::array<const char*, phCount> kPhaseNames = {
    "append",         "lookup, no transaction", "lookup, no tx, strict",
    "lookup, one tx", "scan in name order",     "update",
    "durable vs WAL", "durable vs rollback"};

int RoundCount() {
  const char* text = std::getenv("KIWA_BENCH_ROUNDS");
  long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n >= 1 && n <= 100 ? static_cast<int>(n) : 3;
}

// The sizes to run: KIWA_BENCH_RECORDS alone, else 100,000 and, with KIWA_BENCH_LARGE=1,
// 1,000,000.
std::vector<uint32_t> RecordCounts() {
  const char* text = std::getenv("KIWA_BENCH_RECORDS");
  long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  if (n >= kBatch && n <= 100000000) return {static_cast<uint32_t>(n)};
  const char* large = std::getenv("KIWA_BENCH_LARGE");
  if (large != nullptr && std::strcmp(large, "1") == 0) return {100000u, 1000000u};
  return {100000u};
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
  // Makes a fresh empty table for the durable commits (SQLite: a database of its own, in WAL mode
  // or with its rollback journal), each commit waiting for the disk.
  virtual void StartDurable(bool wal) = 0;
  // Appends id to that table in a transaction of its own.
  virtual void DurableAppend(uint32_t id) = 0;
  // Ends the durable commits.
  virtual void EndDurable() {}
  // The bytes of the files that hold the table of the workload, its indexes included.
  virtual uint64_t FileBytes() const = 0;
};

// The bytes of the regular files in folder.
uint64_t FolderBytes(const std::filesystem::path& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// ---- Ours ----

class TOurWorkload : public TWorkload {
 public:
  TOurWorkload(const std::filesystem::path& folder, bool journal) {
    kura::TEngineSettings& s = engine_.Settings();
    s.WriteCommitJournal = journal;
    s.MaxTableDataBufferSize = kDataCacheBytes;
    s.MaxTableDataBufferCount = 262144;
    s.MaxTableIndexBufferSize = kIndexCacheBytes;
    // The byte budget decides: the cache counts what each page's decoded entries take, and pages
    // filled in part take less than a page, so the count is set above a page per 4 KiB.
    s.MaxTableIndexBufferCount = kIndexCacheBytes / 2048;
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    session_->SetForceBufferFlush(false);
    own_ = folder / (journal ? "ours" : "ours-no-journal");
    std::filesystem::create_directories(own_);
    database_ = &session_->OpenDatabase("bench", kura::ForwardToBackSlashes(own_.string()));
    cursor_ = &createTable("items");
    record_.assign(cursor_->RecordSize(), 0);
    read_.assign(cursor_->RecordSize(), 0);
  }
  ~TOurWorkload() override { engine_.Shutdown(); }

  uint64_t FileBytes() const override { return FolderBytes(own_); }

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
  void StartDurable(bool wal) override {
    durableName_ = wal ? "durable1" : "durable2";
    durable_ = &createTable(durableName_);
    session_->SetForceBufferFlush(true);
  }
  void DurableAppend(uint32_t id) override {
    database_->StartTransaction({durableName_});
    std::string name = NameOf(id, "durable");
    double value = id * 1.5;
    int32_t number = static_cast<int32_t>(id);
    durable_->InitRecord(record_.data());
    durable_->SetFieldValue(1, record_.data(), false, false,
                            reinterpret_cast<const uint8_t*>(&number));
    durable_->SetFieldValue(2, record_.data(), false, false,
                            reinterpret_cast<const uint8_t*>(name.c_str()));
    durable_->SetFieldValue(3, record_.data(), false, false,
                            reinterpret_cast<const uint8_t*>(&value));
    durable_->AppendRecord(record_.data(), false);
    database_->Commit();
  }
  void EndDurable() override {
    session_->SetForceBufferFlush(false);
    database_->FreeCursor(durable_);
    durable_ = nullptr;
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
  kura::TDataCursor& createTable(const std::string& name) {
    kura::TTableDefinition definition = tableDefinition(name);
    kura::TDataCursor& creator = database_->CreateCursor();
    creator.SetExclusive(true);
    creator.CreateTable(definition, false);
    database_->FreeCursor(&creator);
    kura::TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    return cursor;
  }
  static kura::TTableDefinition tableDefinition(const std::string& name) {
    kura::TTableDefinition d;
    d.tableName = name;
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

  std::filesystem::path own_;
  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
  kura::TDataCursor* cursor_ = nullptr;
  kura::TDataCursor* durable_ = nullptr;
  std::string durableName_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> read_;
};

// ---- SQLite ----

class TSqliteWorkload : public TWorkload {
 public:
  explicit TSqliteWorkload(const std::filesystem::path& folder) : folder_(folder) {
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
    EndDurable();
    for (sqlite3_stmt* s : {insert_, select_, scan_, update_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void StartDurable(bool wal) override {
    EndDurable();
    const std::string name = wal ? "durable-wal.db" : "durable-delete.db";
    if (sqlite3_open((folder_ / name).c_str(), &durableDb_) != SQLITE_OK) {
      throw std::runtime_error("SQLite: cannot open " + name);
    }
    std::swap(db_, durableDb_);
    exec("PRAGMA page_size=4096");
    exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(30), value REAL)");
    exec("CREATE INDEX by_name ON items(name)");
    durableInsert_ = prepare("INSERT INTO items(id, name, value) VALUES(?, ?, ?)");
    std::swap(db_, durableDb_);
  }
  void DurableAppend(uint32_t id) override {
    std::swap(db_, durableDb_);
    std::string name = NameOf(id, "durable");
    exec("BEGIN");
    sqlite3_bind_int(durableInsert_, 1, static_cast<int>(id));
    sqlite3_bind_text(durableInsert_, 2, name.c_str(), static_cast<int>(name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_double(durableInsert_, 3, id * 1.5);
    step(durableInsert_, SQLITE_DONE);
    sqlite3_reset(durableInsert_);
    exec("COMMIT");
    std::swap(db_, durableDb_);
  }
  void EndDurable() override {
    if (durableDb_ == nullptr) return;
    sqlite3_finalize(durableInsert_);
    durableInsert_ = nullptr;
    sqlite3_close(durableDb_);
    durableDb_ = nullptr;
  }

  uint64_t FileBytes() const override { return std::filesystem::file_size(folder_ / "sqlite.db"); }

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
  std::filesystem::path folder_;
  sqlite3* db_ = nullptr;
  sqlite3* durableDb_ = nullptr;
  sqlite3_stmt* durableInsert_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
};

// ---- The phases, run as benchmarks of the child ----

struct TRun {
  std::unique_ptr<TWorkload> workload;
  bool ours = false;
  uint32_t records = 0;
  std::vector<uint32_t> lookupOrder;
  std::vector<uint32_t> updateOrder;
  std::array<double, phCount> ms{};
  std::array<double, phCount> syncsPerCommit{};
  // The phases that ran (KIWA_BENCH_PHASES may leave some out).
  std::array<bool, phCount> ran{};
  // The bytes of the table's files after the append.
  uint64_t fileBytes = 0;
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
    run->ran[phase] = true;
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
  run->fileBytes = run->workload->FileBytes();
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

// kDurableCommits commits of one record each into a fresh table, and the sync calls they made.
void durableCommits(benchmark::State& state, TPhase phase) {
  const bool wal = phase == phDurableWal;
  if (run->ours && !wal) {
    // One durable run of ours stands against both of SQLite's.
    for (auto _ : state) state.SetIterationTime(run->ms[phDurableWal] / 1000.0);
    run->ms[phase] = run->ms[phDurableWal];
    run->syncsPerCommit[phase] = run->syncsPerCommit[phDurableWal];
    run->ran[phase] = run->ran[phDurableWal];
    return;
  }
  run->workload->StartDurable(wal);
  const uint64_t before = syncCalls.load();
  RunPhase(state, phase, [] {
    for (uint32_t id = 1; id <= kDurableCommits; ++id) run->workload->DurableAppend(id);
  });
  run->syncsPerCommit[phase] = static_cast<double>(syncCalls.load() - before) / kDurableCommits;
  run->workload->EndDurable();
}

void BM_DurableWal(benchmark::State& state) { durableCommits(state, phDurableWal); }
void BM_DurableRollback(benchmark::State& state) { durableCommits(state, phDurableRollback); }

void RegisterPhases(const std::string& engine) {
  const std::array<void (*)(benchmark::State&), phCount> functions = {
      BM_Append, BM_Lookup, BM_LookupStrict, BM_LookupInTx,
      BM_Scan,   BM_Update, BM_DurableWal,   BM_DurableRollback};
  const std::array<const char*, phCount> names = {
      "Append",     "Lookup", "LookupStrict",   "LookupInTransaction",
      "ScanByName", "Update", "DurableCommits", "DurableCommitsRollback"};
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
  std::array<double, phCount> syncsPerCommit{};
  std::array<bool, phCount> ran{};
  uint64_t fileBytes = 0;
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
      child.ours = engine == "Ours" || engine == "OursNoJournal";
      if (child.ours)
        child.workload = std::make_unique<TOurWorkload>(folder, engine == "Ours");
      else
        child.workload = std::make_unique<TSqliteWorkload>(folder);
      run = &child;
      const char* phases = std::getenv("KIWA_BENCH_PHASES");
      benchmark::RunSpecifiedBenchmarks("^" + engine + "/" + (phases != nullptr ? phases : ""));
      result.ms = child.ms;
      result.syncsPerCommit = child.syncsPerCommit;
      result.ran = child.ran;
      result.fileBytes = child.fileBytes;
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

// The rounds of one engine: each phase's best time and the larger peak.
struct TRounds {
  std::vector<TResult> all;
  TResult Best() const {
    TResult best = all.front();
    for (const TResult& got : all) {
      for (int p = 0; p < phCount; ++p) {
        best.ms[p] = std::min(best.ms[p], got.ms[p]);
        best.ran[p] = best.ran[p] && got.ran[p];
      }
      best.peakKiB = std::max(best.peakKiB, got.peakKiB);
      best.ok = best.ok && got.ok;
    }
    return best;
  }
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// The lowest and highest of the rounds' own ratios of ours to SQLite for phase (or the peak
// memory when phase is phCount).
std::pair<double, double> Spread(const TRounds& ours, const TRounds& lite, int phase) {
  double low = 1e300, high = 0;
  for (size_t r = 0; r < ours.all.size() && r < lite.all.size(); ++r) {
    const TResult& a = ours.all[r];
    const TResult& b = lite.all[r];
    double value = phase == phCount
                       ? Ratio(static_cast<double>(a.peakKiB), static_cast<double>(b.peakKiB))
                       : Ratio(a.ms[phase], b.ms[phase]);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return {low, high};
}

// Runs the rounds at one size and prints its table; false when a child failed.
bool RunSize(const std::filesystem::path& folder, uint32_t records, int rounds) {
  TRounds ours, bare, lite;
  for (int r = 0; r < rounds; ++r) {
    const std::filesystem::path round = folder / ("round-" + std::to_string(r));
    std::filesystem::create_directories(round);
    ours.all.push_back(RunChild("Ours", round, records));
    bare.all.push_back(RunChild("OursNoJournal", round, records));
    lite.all.push_back(RunChild("SQLite", round, records));
    std::filesystem::remove_all(round);
  }
  const TResult o = ours.Best(), b = bare.Best(), l = lite.Best();
  const std::array<double, phCount> operations = {double(records), double(records), double(records),
                                                  double(records), double(records), records / 10.0,
                                                  kDurableCommits, kDurableCommits};

  std::printf("\n%u records, batches of %u per transaction; %u updates; best of %d rounds\n",
              records, kBatch, records / 10, rounds);
  std::printf("ours: with the journal file (default); bare: WriteCommitJournal off, as SQLite\n");
  std::printf("ratio: of the best times, [lowest-highest] of the rounds' own ratios\n");
  std::printf("%-22s %9s %9s %9s %8s %8s %5s %11s %5s %11s\n", "operation", "ours ms", "bare ms",
              "SQLite ms", "ours us", "SQLite", "ratio", "spread", "bare", "spread");
  double worst = 0, worstBare = 0;
  auto row = [&](int p) {
    auto [low, high] = Spread(ours, lite, p);
    auto [bareLow, bareHigh] = Spread(bare, lite, p);
    std::printf("%-22s %9.1f %9.1f %9.1f %8.2f %8.2f %5.2f [%4.2f-%4.2f] %5.2f [%4.2f-%4.2f]\n",
                kPhaseNames[p], o.ms[p], b.ms[p], l.ms[p], o.ms[p] * 1000 / operations[p],
                l.ms[p] * 1000 / operations[p], Ratio(o.ms[p], l.ms[p]), low, high,
                Ratio(b.ms[p], l.ms[p]), bareLow, bareHigh);
  };
  // A phase left out by KIWA_BENCH_PHASES (or not run by every engine) has no row and no ratio.
  const auto ranByAll = [&](int p) { return o.ran[p] && b.ran[p] && l.ran[p]; };
  for (int p = 0; p < phCount; ++p) {
    if (p == phLookup || !ranByAll(p)) continue;
    worst = std::max(worst, Ratio(o.ms[p], l.ms[p]));
    worstBare = std::max(worstBare, Ratio(b.ms[p], l.ms[p]));
    row(p);
  }
  auto [memLow, memHigh] = Spread(ours, lite, phCount);
  auto [bareMemLow, bareMemHigh] = Spread(bare, lite, phCount);
  const double memRatio = Ratio(double(o.peakKiB), double(l.peakKiB));
  const double bareMemRatio = Ratio(double(b.peakKiB), double(l.peakKiB));
  worst = std::max(worst, memRatio);
  worstBare = std::max(worstBare, bareMemRatio);
  std::printf("%-22s %6ld KiB %6ld KiB %6ld KiB %17s %5.2f [%4.2f-%4.2f] %5.2f [%4.2f-%4.2f]\n",
              "peak memory", o.peakKiB, b.peakKiB, l.peakKiB, "", memRatio, memLow, memHigh,
              bareMemRatio, bareMemLow, bareMemHigh);
  if (ranByAll(phDurableWal) && ranByAll(phDurableRollback)) {
    std::printf(
        "sync calls per durable commit: ours %.2f, bare %.2f, SQLite WAL %.2f, SQLite "
        "rollback journal %.2f\n",
        o.syncsPerCommit[phDurableWal], b.syncsPerCommit[phDurableWal],
        l.syncsPerCommit[phDurableWal], l.syncsPerCommit[phDurableRollback]);
  }
  if (ranByAll(phLookup)) {
    std::printf(
        "note: lookup, no transaction (unlike work, not judged): ours %.1f ms, bare %.1f ms, "
        "SQLite %.1f ms, ratio %.2f\n",
        o.ms[phLookup], b.ms[phLookup], l.ms[phLookup], Ratio(o.ms[phLookup], l.ms[phLookup]));
  }
  std::printf("(peak memory: ru_maxrss of each engine's own child process)\n");
  if (ranByAll(phAppend)) {
    // The caches are of one size; the files they serve are not (the record and index layouts
    // differ): a cache holds a smaller share of the larger files, and more reads miss it. Ours
    // counts the bare run's files: the table's without the commit journal's.
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf(
        "caches: ours %u MiB records + %u MiB indexes, SQLite cache_size %d MiB; files after the "
        "append: ours %.1f MiB, SQLite %.1f MiB\n",
        kDataCacheBytes >> 20, kIndexCacheBytes >> 20, kSqliteCacheKiB >> 10, b.fileBytes / kMiB,
        l.fileBytes / kMiB);
  }
  std::printf("worst ratio %.2f with the journal file, %.2f without (as SQLite)\n", worst,
              worstBare);
  return o.ok && b.ok && l.ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
  // Each round runs the three engines one after another on fresh files; each phase keeps its
  // best time over the rounds, so that a moment of load on the machine does not decide a ratio.
  const int rounds = RoundCount();
  bool ok = true;
  for (uint32_t records : RecordCounts()) ok = RunSize(folder, records, rounds) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
