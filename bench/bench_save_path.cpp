// The application's save path through SQL, our engine against SQLite on the same workload:
//   1,000 single-row transactions, each an INSERT of string parameters and a flushed commit
//   (COMMIT FLUSH; SQLite: synchronous=FULL);
//   10,000 rows in one transaction;
//   1,000 "UPDATE ... SET delchk = true WHERE idno = n" in one transaction (the trash path).
// Each phase runs with the statements prepared once and prepared for every row. The table has an
// Integer key idno (the primary key), two String(40) columns and a Boolean delchk.
// All databases live in a fresh temporary folder (KIWA3_ROOT points into it for ours). The program
// prints one line per phase: ours ms, SQLite ms and the ratio. KIWA_BENCH_PREPARED=once or each
// runs one of the two forms only; KIWA_BENCH_FLUSHED=off leaves out the flushed transactions (the
// phase that takes seconds), so the other two can be profiled and repeated quickly.
// KIWA_BENCH_SPLIT=1 adds, for the 10,000 rows, the inserts and the commit apart: wall time, the
// process's CPU time and its page faults. On a loaded machine the wall time of a phase also holds
// the time the process waited for a core and for the disk's flush; the CPU time does not.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"

namespace {

bool flushedPhase() {
  const char* flushed = std::getenv("KIWA_BENCH_FLUSHED");
  return flushed == nullptr || std::string(flushed) != "off";
}

double timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

bool splitWanted() {
  const char* split = std::getenv("KIWA_BENCH_SPLIT");
  return split != nullptr && std::string(split) == "1";
}

// One step of a phase as KIWA_BENCH_SPLIT shows it.
struct TStepCost {
  double wallMs = 0;
  double cpuMs = 0;  // user and system time of the process
  long faults = 0;   // minor and major page faults of the process
};

TStepCost measured(const std::function<void()>& work) {
  auto sample = [](double& cpuMs, long& faults) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    faults = usage.ru_minflt + usage.ru_majflt;
  };
  TStepCost before;
  TStepCost after;
  sample(before.cpuMs, before.faults);
  after.wallMs = timed(work);
  sample(after.cpuMs, after.faults);
  return {after.wallMs, after.cpuMs - before.cpuMs, after.faults - before.faults};
}

// The inserts and the commit of the 10,000-row phase, taken apart.
struct TRowsSplit {
  TStepCost rows;
  TStepCost commit;
};

// Runs the inserts and the commit of a phase; with KIWA_BENCH_SPLIT each is measured apart.
void insertThenCommit(const std::function<void()>& rows, const std::function<void()>& commit,
                      TRowsSplit& split) {
  if (!splitWanted()) {
    rows();
    commit();
    return;
  }
  split.rows = measured(rows);
  split.commit = measured(commit);
}

void printSplit(const char* engine, const TRowsSplit& split) {
  auto print = [&](const char* step, const TStepCost& cost) {
    std::printf("  %-6s %-7s wall %8.1f ms  cpu %8.1f ms  faults %6ld\n", engine, step, cost.wallMs,
                cost.cpuMs, cost.faults);
  };
  print("rows", split.rows);
  print("commit", split.commit);
}

// Two String(40) parameters.
struct TParams {
  std::vector<kura::TFieldDescriptor> descriptors;
  std::vector<uint8_t> data;
  TParams() {
    for (int16_t i = 1; i <= 2; ++i) {
      kura::TFieldDescriptor d = kura::NewFieldDescriptor(i, "p", kura::edtString, 40);
      kura::ComputePhysicalSize(d);
      d.offset = static_cast<uint32_t>(data.size());
      data.resize(data.size() + 1 + d.physicalSize, 0);
      descriptors.push_back(d);
    }
  }
  void set(int i, const std::string& text) {
    uint8_t* at = data.data() + descriptors[static_cast<size_t>(i)].offset;
    std::memset(at, 0, 1 + descriptors[static_cast<size_t>(i)].physicalSize);
    at[0] = 1;
    std::memcpy(at + 1, text.data(), std::min<size_t>(text.size(), 40));
  }
};

class TOurs {
 public:
  explicit TOurs(const std::filesystem::path& folder) {
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    database_ = &session_->OpenDatabase("bench", kura::ForwardToBackSlashes(folder.string()));
    run("CREATE TABLE rec (idno INTEGER, title VARCHAR(40), body VARCHAR(40), delchk BOOLEAN, "
        "PRIMARY KEY (idno))");
  }
  kura::TQueryStatement& prepare(const std::string& text) {
    auto* statement = new kura::TQueryStatement(*database_);
    statement->Prepare(text);
    return *statement;
  }
  void execute(kura::TQueryStatement& statement, TParams* params = nullptr) {
    kura::TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, params != nullptr ? 2 : 0,
                      params != nullptr ? params->descriptors.data() : nullptr,
                      params != nullptr ? params->data.data() : nullptr, false, plan);
  }
  void run(const std::string& text, TParams* params = nullptr) {
    std::unique_ptr<kura::TQueryStatement> statement(&prepare(text));
    execute(*statement, params);
  }
  kura::TDataDirectory& database() { return *database_; }

 private:
  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
};

std::string insertText(int n) {
  return "INSERT INTO rec (idno, title, body, delchk) VALUES (" + std::to_string(n) +
         ", ?, ?, false)";
}

// Our phases; answers the milliseconds of each.
std::vector<double> runOurs(const std::filesystem::path& folder, bool once, TRowsSplit& split) {
  std::filesystem::create_directories(folder);
  TOurs ours(folder);
  TParams params;
  std::vector<double> times;
  int next = 1;
  kura::TQueryStatement& start = ours.prepare("START TRANSACTION");
  kura::TQueryStatement& commit = ours.prepare("COMMIT FLUSH");
  kura::TQueryStatement& insert =
      ours.prepare("INSERT INTO rec (idno, title, body, delchk) VALUES (?, ?, ?, false)");
  // The key as a parameter too when prepared once: a third, Integer parameter in front.
  TParams keyed;
  {
    kura::TFieldDescriptor key = kura::NewFieldDescriptor(1, "k", kura::edtInteger);
    kura::ComputePhysicalSize(key);
    std::vector<kura::TFieldDescriptor> descriptors{key};
    std::vector<uint8_t> data(1 + key.physicalSize, 0);
    for (kura::TFieldDescriptor d : keyed.descriptors) {
      d.offset += static_cast<uint32_t>(data.size());
      descriptors.push_back(d);
    }
    data.insert(data.end(), keyed.data.begin(), keyed.data.end());
    keyed.descriptors = descriptors;
    keyed.data = data;
  }
  auto insertRow = [&](int n) {
    if (once) {
      keyed.data[0] = 1;
      kura::EncodeFixed32(keyed.data.data() + 1, static_cast<uint32_t>(n));
      for (int i = 1; i <= 2; ++i) {
        uint8_t* at = keyed.data.data() + keyed.descriptors[static_cast<size_t>(i)].offset;
        std::memset(at, 0, 42);
        at[0] = 1;
        const std::string text = (i == 1 ? "title " : "body text ") + std::to_string(n);
        std::memcpy(at + 1, text.data(), text.size());
      }
      kura::TDataCursor* cursor = nullptr;
      std::string plan;
      insert.Execute(cursor, 3, keyed.descriptors.data(), keyed.data.data(), false, plan);
    } else {
      params.set(0, "title " + std::to_string(n));
      params.set(1, "body text " + std::to_string(n));
      ours.run(insertText(n), &params);
    }
  };
  times.push_back(!flushedPhase() ? 0 : timed([&] {
    for (int i = 0; i < 1000; ++i) {
      if (once) {
        ours.execute(start);
      } else {
        ours.run("START TRANSACTION");
      }
      insertRow(next++);
      if (once) {
        ours.execute(commit);
      } else {
        ours.run("COMMIT FLUSH");
      }
    }
  }));
  times.push_back(timed([&] {
    ours.execute(start);
    insertThenCommit(
        [&] {
          for (int i = 0; i < 10000; ++i) insertRow(next++);
        },
        [&] { ours.execute(commit); }, split);
  }));
  kura::TQueryStatement& update = ours.prepare("UPDATE rec SET delchk = true WHERE idno = ?");
  times.push_back(timed([&] {
    ours.execute(start);
    for (int n = 1; n <= 1000; ++n) {
      if (once) {
        kura::TFieldDescriptor key = keyed.descriptors[0];
        kura::TDataCursor* cursor = nullptr;
        std::string plan;
        keyed.data[0] = 1;
        kura::EncodeFixed32(keyed.data.data() + 1, static_cast<uint32_t>(n * 7));
        update.Execute(cursor, 1, &key, keyed.data.data(), false, plan);
      } else {
        ours.run("UPDATE rec SET delchk = true WHERE idno = " + std::to_string(n * 7));
      }
    }
    ours.execute(commit);
  }));
  return times;
}

std::vector<double> runSqlite(const std::filesystem::path& file, bool once, TRowsSplit& split) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE rec (idno INTEGER PRIMARY KEY, title VARCHAR(40), body VARCHAR(40), "
               "delchk BOOLEAN)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rec VALUES (?, ?, ?, 0)", -1, &insert, nullptr);
  int next = 1;
  auto insertRow = [&](int n) {
    sqlite3_stmt* statement = insert;
    if (!once) sqlite3_prepare_v2(db, insertText(n).c_str(), -1, &statement, nullptr);
    const std::string title = "title " + std::to_string(n);
    const std::string body = "body text " + std::to_string(n);
    int first = 1;
    if (once) sqlite3_bind_int(statement, first++, n);
    sqlite3_bind_text(statement, first, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, first + 1, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(statement);
    if (once) {
      sqlite3_reset(statement);
    } else {
      sqlite3_finalize(statement);
    }
  };
  std::vector<double> times;
  times.push_back(!flushedPhase() ? 0 : timed([&] {
    for (int i = 0; i < 1000; ++i) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      insertRow(next++);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  }));
  times.push_back(timed([&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    insertThenCommit(
        [&] {
          for (int i = 0; i < 10000; ++i) insertRow(next++);
        },
        [&] { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }, split);
  }));
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE rec SET delchk = 1 WHERE idno = ?", -1, &update, nullptr);
  times.push_back(timed([&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int n = 1; n <= 1000; ++n) {
      if (once) {
        sqlite3_bind_int(update, 1, n * 7);
        sqlite3_step(update);
        sqlite3_reset(update);
      } else {
        const std::string text = "UPDATE rec SET delchk = 1 WHERE idno = " + std::to_string(n * 7);
        sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }));
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_close(db);
  return times;
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kiwa-save-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder(pattern);
  setenv("KIWA3_ROOT", (folder / "root").c_str(), 1);
  const char* const phases[] = {"1,000 flushed single-row transactions",
                                "10,000 rows in one transaction",
                                "1,000 UPDATE ... WHERE idno = n in one transaction"};
  std::printf("%-52s %-10s %10s %10s %7s\n", "phase", "prepared", "ours ms", "SQLite ms", "ratio");
  const char* only = std::getenv("KIWA_BENCH_PREPARED");
  for (bool once : {true, false}) {
    if (only != nullptr && std::string(only) != (once ? "once" : "each")) continue;
    const std::string tag = once ? "once" : "each";
    TRowsSplit ourSplit;
    TRowsSplit theirSplit;
    const std::vector<double> ours = runOurs(folder / ("ours-" + tag), once, ourSplit);
    const std::vector<double> theirs =
        runSqlite(folder / ("sqlite-" + tag + ".db"), once, theirSplit);
    for (size_t i = flushedPhase() ? 0 : 1; i < ours.size(); ++i) {
      std::printf("%-52s %-10s %10.1f %10.1f %7.2f\n", phases[i], tag.c_str(), ours[i], theirs[i],
                  ours[i] / theirs[i]);
      if (i == 1 && splitWanted()) {
        printSplit("ours", ourSplit);
        printSplit("SQLite", theirSplit);
      }
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
