// The application's own SELECTs on a table shaped as its record table (yotei_t: an integer
// primary key, an integer date column with an index, two booleans, five texts and a memo; 10 rows
// a day), run canned as the application runs them: prepare + execute + read every row. Our side
// has the table twice: plain (yotei_t) and with the options the application gives its tables
// (yotei_e: primary key, locale 1041, encrypted with a table password). The same statements run on
// SQLite (plain: it has no cipher of its own); every side gives a checksum of the rows it read,
// which must agree. Prints per query the mean time on each side, ours / SQLite for the plain and
// the encrypted table, encrypted / plain, and the read and write system calls of one statement of
// ours (from /proc/self/io; scripts/bench_syscalls.sh counts every system call with strace). The
// same statements run once more through kurasrv on loopback (a remote session on the same plain
// table files), printed beside the local time with the ratio remote / local. Arguments: the number
// of days (3650), and the name of one query to run alone; KIWA_BENCH_REPEATS sets how many times
// each query runs (a profile of one statement); KIWA_BENCH_SIDES=plain|encrypted runs only that
// table of ours (no SQLite, no remote), for a profile; KIWA_BENCH_DATA_CACHE sets the bytes of a
// table's data cache (MaxTableDataBufferSize); KIWA_BENCH_KEEP_TABLES_OPEN=1 opens our database
// with KeepTablesOpen; KIWA_BENCH_MARK=1 calls access() on
// "kiwa3-bench-mark:<query>:<side>" before each side of each query, so that a system-call trace
// can be cut at those marks. KIWA_BENCH_CPU_CLOCK=1 times each side by this thread's processor
// time instead of the wall clock, so that other work on a loaded machine does not count (the remote
// side then counts the client's part only). KIWA_BENCH_REMOTE=0 leaves the remote side out.
// KIWA_BENCH_SPLIT=1 prints under each query the processor time of one statement of each local
// side in microseconds, split into user and system time (what the system calls cost); the kernel
// splits by sampling, so the split wants many repeats (KIWA_BENCH_REPEATS=10000 for a day).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/yotei_table.h"
#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"

namespace {

using kiwa_bench::kPerDay;
constexpr const char* kPlainTable = "yotei_t";
constexpr const char* kEncryptedTable = "yotei_e";
constexpr const char* kTablePassword = "bench-table-password";

// Milliseconds on the wall clock, or of this thread's processor time with KIWA_BENCH_CPU_CLOCK.
double nowMs() {
  static const bool cpu = std::getenv("KIWA_BENCH_CPU_CLOCK") != nullptr;
  if (cpu) {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct TQuery {
  std::string name;
  int repeats;
  // The statement on a table (same in both dialects).
  std::function<std::string(std::mt19937&, const std::string&)> text;
};

class TOurs {
 public:
  TOurs(const std::filesystem::path& folder, int days) {
    // KIWA_BENCH_DATA_CACHE: the bytes of a table's data cache (MaxTableDataBufferSize) in place
    // of the engine's default, with no count limit below it.
    if (const char* cache = std::getenv("KIWA_BENCH_DATA_CACHE")) {
      engine_.Settings().MaxTableDataBufferSize = static_cast<uint32_t>(std::atol(cache));
      engine_.Settings().MaxTableDataBufferCount = 1u << 20;
    }
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    session_->SetForceBufferFlush(false);
    std::filesystem::create_directories(folder / "ours");
    std::filesystem::create_directories(folder / "private");
    database_ =
        &session_->OpenDatabase("bench", kura::ForwardToBackSlashes((folder / "ours").string()),
                                std::getenv("KIWA_BENCH_KEEP_TABLES_OPEN") != nullptr);
    session_->SetPrivateDir(kura::ForwardToBackSlashes((folder / "private").string()));
    session_->AddPassword(kTablePassword);
    fill(kPlainTable, false, days);
    fill(kEncryptedTable, true, days);
  }

  int64_t run(const std::string& text) { return runOn(*database_, text); }

  // Prepare, execute, read every row of a statement on database; the sum of the first column.
  static int64_t runOn(kura::TDataDirectory& database, const std::string& text) {
    kura::TQueryStatement statement(database);
    statement.Prepare(text);
    kura::TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, 0, nullptr, nullptr, false, plan);
    int64_t sum = 0;
    result->SetRemoteReadSize(100);  // records per request when the result is a server's
    std::vector<uint8_t> record(result->RecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      bool isNull = false;
      int32_t value = 0;
      result->GetFieldValue(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&value));
      sum += isNull ? 0 : value;
    }
    return sum;
  }

 private:
  void fill(const std::string& name, bool encrypted, int days) {
    kiwa_bench::TYoteiOptions options;
    if (encrypted) options.password = kTablePassword;
    kiwa_bench::FillYoteiTable(*database_, name, days, options);
  }

  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
};

// The same table through kurasrv on loopback: a remote session logged in to a server whose
// database "bench" is the folder the local side made. A result cursor reads ahead many records
// per request, as the component layer's cursors do.
class TRemote {
 public:
  explicit TRemote(const std::filesystem::path& folder)
      : server_(folder, false, "database.bench = " + (folder / "ours").string() + "\n") {
    engine_.Startup("kura.lck");
    kura::TDataSession& session = engine_.CreateSession();
    session.SetForceBufferFlush(false);
    kiwa_test::LoginAsDemo(session, server_.Port());
    database_ = &session.OpenDatabase("bench", "");
  }
  int64_t run(const std::string& text) { return TOurs::runOn(*database_, text); }

 private:
  kiwa_test::ServerProcess server_;
  kura::TDataEngine engine_;
  kura::TDataDirectory* database_ = nullptr;
};

class TLite {
 public:
  TLite(const std::filesystem::path& folder, int days) {
    sqlite3_open((folder / "lite.db").c_str(), &db_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(
        "CREATE TABLE yotei_t (idno INTEGER PRIMARY KEY, hiduke INTEGER, done INTEGER, alarm "
        "INTEGER, text1 TEXT, text2 TEXT, text3 TEXT, text4 TEXT, text5 TEXT, memo TEXT)");
    exec("CREATE INDEX ByHiduke ON yotei_t (hiduke)");
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO yotei_t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)", -1,
                       &insert, nullptr);
    int id = 0;
    for (int day = 0; day < days; ++day) {
      for (int k = 0; k < kPerDay; ++k) {
        ++id;
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_int(insert, 2, day);
        sqlite3_bind_int(insert, 3, day % 7 == 0);
        sqlite3_bind_int(insert, 4, k % 2);
        for (int f = 0; f < 5; ++f) {
          char text[48];
          std::snprintf(text, sizeof text, "item %d field %d", id, f);
          sqlite3_bind_text(insert, 5 + f, text, -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
  }
  ~TLite() { sqlite3_close(db_); }

  // SQLite has no SELECT ... INTO: it answers the same query without the target table.
  int64_t run(std::string text) {
    size_t into = text.find(" INTO \"");
    if (into == std::string::npos) into = text.find(" into \"");
    if (into != std::string::npos) text.erase(into, text.find('"', into + 7) + 1 - into);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "SQLite: %s: %s\n", text.c_str(), sqlite3_errmsg(db_));
      std::exit(1);
    }
    int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return sum;
  }

 private:
  void exec(const char* text) { sqlite3_exec(db_, text, nullptr, nullptr, nullptr); }
  sqlite3* db_ = nullptr;
};

std::vector<TQuery> queries(int days) {
  auto range = [days](int span) {
    return [days, span](std::mt19937& random, const std::string& table) {
      const int from = std::uniform_int_distribution<int>(0, days - span)(random);
      return "SELECT idno, hiduke, done, alarm, text1, text2, text3, text4, text5, memo FROM " +
             table + " WHERE hiduke >= " + std::to_string(from) +
             " AND hiduke <= " + std::to_string(from + span - 1) + " ORDER BY hiduke, idno";
    };
  };
  return {
      {"day", 1000, range(1)},
      // The main window's statement: one day's rows, neither in the trash nor alarms.
      {"app day", 1000,
       [days](std::mt19937& random, const std::string& table) {
         return kiwa_bench::AppDayStatement(
             table, std::uniform_int_distribution<int>(0, days - 1)(random));
       }},
      {"week", 1000, range(7)},
      {"month", 1000, range(30)},
      {"year", 100, range(365)},
      {"all idno DESC", 5,
       [](std::mt19937&, const std::string& table) {
         return "SELECT idno FROM " + table + " ORDER BY idno DESC";
       }},
      {"group by day", 5,
       [](std::mt19937&, const std::string& table) {
         return "SELECT COUNT(*), hiduke INTO \"memory/temp_t\" FROM " + table +
                " GROUP BY hiduke HAVING COUNT(*) > 5 ORDER BY hiduke";
       }},
      // The application's list of the dates that hold records (outside the trash).
      {"app dates", 20,
       [](std::mt19937&, const std::string& table) {
         return "SELECT hiduke, done, count(hiduke) as c into \"memory/temp_t\" FROM " + table +
                " group by hiduke having done=false Order by hiduke";
       }},
      {"join with range", 100,
       [days](std::mt19937& random, const std::string& table) {
         const int from = std::uniform_int_distribution<int>(0, days - 30)(random);
         return "SELECT a.idno, b.idno FROM " + table + " a, " + table +
                " b WHERE a.idno = b.idno AND a.hiduke >= " + std::to_string(from) +
                " AND a.hiduke < " + std::to_string(from + 30);
       }},
  };
}

// This thread's user and system processor time so far, in microseconds.
std::pair<double, double> threadTimesUs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
  return {us(usage.ru_utime), us(usage.ru_stime)};
}

// The read and write system calls of this process so far (/proc/self/io: syscr + syscw).
int64_t ioCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0, sum = 0;
  while (io >> key >> value) {
    if (key == "syscr:" || key == "syscw:") sum += value;
  }
  return sum;
}

// With KIWA_BENCH_MARK set, an access() of a name that tells the trace where a side begins.
void mark(const std::string& query, const char* side) {
  static const bool enabled = std::getenv("KIWA_BENCH_MARK") != nullptr;
  if (enabled) (void)access(("kiwa3-bench-mark:" + query + ":" + side).c_str(), F_OK);
}

// Whether the remote side runs (KIWA_BENCH_REMOTE=0 leaves it out).
bool remoteWanted() {
  const char* text = std::getenv("KIWA_BENCH_REMOTE");
  return text == nullptr || std::string(text) != "0";
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  std::string pattern = (std::filesystem::temp_directory_path() / "kiwa3-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "root");
  setenv("KIWA3_ROOT", (folder / "root").c_str(), 1);
  int status = 0;
  try {
    const char* sidesText = std::getenv("KIWA_BENCH_SIDES");
    const std::string sides = sidesText != nullptr ? sidesText : "";
    const bool runPlain = sides.empty() || sides == "plain";
    const bool runEncrypted = sides.empty() || sides == "encrypted";
    const bool runOthers = sides.empty();
    TOurs ours(folder, days);
    std::unique_ptr<TLite> lite;
    std::unique_ptr<TRemote> remote;
    if (runOthers) {
      lite = std::make_unique<TLite>(folder, days);
      std::filesystem::create_directories(folder / "data");
      if (remoteWanted()) remote = std::make_unique<TRemote>(folder);
    }
    std::printf(
        "%d rows; ours: plain table / encrypted table; calls: read+write system calls "
        "of one statement of ours\n%-16s %9s %9s %9s %7s %7s %7s %6s %6s %9s %7s\n",
        days * kPerDay, "query", "plain ms", "encr ms", "SQLite ms", "pl/SQL", "en/SQL", "en/pl",
        "calls", "callsE", "remote ms", "rem/loc");
    const std::string only = argc > 2 ? argv[2] : "";
    const char* repeatText = std::getenv("KIWA_BENCH_REPEATS");
    for (TQuery query : queries(days)) {
      if (!only.empty() && query.name != only) continue;
      if (repeatText != nullptr) query.repeats = std::atoi(repeatText);
      // One side: the mean ms per statement, the checksum, and read+write calls per statement.
      struct TSide {
        double ms = 0;
        int64_t sum = 0;
        double calls = 0;
        double userUs = 0;
        double systemUs = 0;
      };
      auto timed = [&](const char* side, const std::function<int64_t(const std::string&)>& run,
                       const std::string& table) {
        std::mt19937 random(7);
        TSide result;
        mark(query.name, side);
        const int64_t calls0 = ioCalls();
        const auto [user0, system0] = threadTimesUs();
        const double t0 = nowMs();
        for (int i = 0; i < query.repeats; ++i) result.sum += run(query.text(random, table));
        const double t1 = nowMs();
        const auto [user1, system1] = threadTimesUs();
        result.userUs = (user1 - user0) / query.repeats;
        result.systemUs = (system1 - system0) / query.repeats;
        result.calls = double(ioCalls() - calls0) / query.repeats;
        result.ms = (t1 - t0) / query.repeats;
        return result;
      };
      auto onOurs = [&](const std::string& text) { return ours.run(text); };
      TSide plain, encrypted, sqlite, remoteSide;
      if (runPlain) plain = timed("plain", onOurs, kPlainTable);
      if (runEncrypted) encrypted = timed("encrypted", onOurs, kEncryptedTable);
      if (runOthers) {
        sqlite = timed(
            "sqlite", [&](const std::string& text) { return lite->run(text); }, kPlainTable);
        if (remote) {
          remoteSide = timed(
              "remote", [&](const std::string& text) { return remote->run(text); }, kPlainTable);
        } else {
          remoteSide.sum = sqlite.sum;
        }
      }
      auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
      const bool same = !runOthers || (plain.sum == sqlite.sum && encrypted.sum == sqlite.sum &&
                                       remoteSide.sum == sqlite.sum);
      if (!runOthers && runPlain && runEncrypted && plain.sum != encrypted.sum) status = 1;
      std::printf("%-16s %9.3f %9.3f %9.3f %7.2f %7.2f %7.2f %6.1f %6.1f %9.3f %7.2f%s\n",
                  query.name.c_str(), plain.ms, encrypted.ms, sqlite.ms, ratio(plain.ms, sqlite.ms),
                  ratio(encrypted.ms, sqlite.ms), ratio(encrypted.ms, plain.ms), plain.calls,
                  encrypted.calls, remoteSide.ms, ratio(remoteSide.ms, plain.ms),
                  same ? "" : "  CHECKSUM DIFFERS");
      if (!same) status = 1;
      static const bool split = std::getenv("KIWA_BENCH_SPLIT") != nullptr;
      if (split) {
        std::printf("  user/system us: plain %.1f/%.1f  encrypted %.1f/%.1f  SQLite %.1f/%.1f\n",
                    plain.userUs, plain.systemUs, encrypted.userUs, encrypted.systemUs,
                    sqlite.userUs, sqlite.systemUs);
      }
    }
    mark("end", "all");
  } catch (const kura::EKuraEngineError& error) {
    std::fprintf(stderr, "%s\n", error.MessageText().c_str());
    status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
