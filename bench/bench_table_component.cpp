// The table component against the bare engine cursor it stands on. A table shaped as the
// application's record table (yotei_t: an integer primary key, an integer date column with an
// index, two booleans, five texts and a memo; 10 rows a day, a memo text on every third row) is
// opened and walked to the end, every field of every row read: by the table component as a
// Variant (the memo whole), and by a bare TDataCursor on the same engine database (GetNextRecord,
// GetFieldValue, the memo through OpenBlob / GetBlob / FreeBlob). Both sides give a checksum of
// the values they read, which must agree. Each pair runs several times in one run, alternating
// the sides, on a local session and on a remote one through kurasrv on loopback; printed per
// session: the median time of each side with its range, and the ratio component / bare as its
// median with the lowest and highest of the runs.
//
// Arguments: the number of days (3650). KIWA_BENCH_RUNS sets the runs per pair (7);
// KIWA_BENCH_SIDES=local|remote runs only that session (for a profile).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/yotei_table.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "engine/components/kura_table.h"
#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "platform/dataset/field.h"
#include "tests/server/server_process.h"

namespace {

using kiwa_bench::kPerDay;
constexpr const char* kTable = "yotei_t";

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Creates yotei_t in database with days × kPerDay rows, a memo on every third.
void fill(kura::TDataDirectory& database, int days) {
  kiwa_bench::TYoteiOptions options;
  options.memoEvery = 3;
  kiwa_bench::FillYoteiTable(database, kTable, days, options);
}

// The component's walk: open, every field of every row as a Variant, close. The checksum adds
// integers and booleans as numbers and texts and memos by their length.
int64_t walkComponent(const std::string& sessionName, const std::string& databaseName) {
  kura::TKuraTable table(nullptr);
  table.SetSessionName(sessionName);
  table.SetDatabaseName(databaseName);
  table.SetTableName(kTable);
  table.Open();
  int64_t sum = 0;
  const size_t count = table.FieldCount();
  for (table.First(); !table.Eof(); table.Next()) {
    for (size_t i = 0; i < count; ++i) {
      const kura::Variant value = table.Fields()[i]->Value();
      if (value.IsNull()) continue;
      sum += value.IsText() ? static_cast<int64_t>(value.AsString().size()) : value.AsInt64();
    }
  }
  table.Close();
  return sum;
}

// The bare walk of the same values on the engine database, in batches of the size the
// component's forward walk reaches.
int64_t walkBare(kura::TDataDirectory& database) {
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName(kTable);
  cursor.OpenTable();
  cursor.SetRemoteReadSize(kura::kWalkReadAhead);
  const std::vector<kura::TFieldDescriptor> fields = cursor.CursorFields();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<uint8_t> value(4096, 0);
  std::string memo;
  int64_t sum = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      bool isNull = false;
      cursor.GetFieldValue(n, record.data(), isNull, value.data());
      if (isNull) continue;
      if (fields[i].type == kura::edtBlob) {
        const uint32_t size = cursor.OpenBlob(n, record.data(), false, false, false, kura::boRead);
        memo.resize(size);
        const uint32_t read = cursor.GetBlob(n, record.data(), false, size,
                                             reinterpret_cast<uint8_t*>(memo.data()), 0);
        cursor.FreeBlob(n, record.data(), false);
        sum += read;
        continue;
      }
      switch (fields[i].type) {
        case kura::edtString:
          sum += static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(value.data())));
          break;
        case kura::edtBoolean: {
          int16_t flag = 0;
          std::memcpy(&flag, value.data(), sizeof flag);
          sum += flag != 0 ? 1 : 0;
          break;
        }
        default: {
          int32_t number = 0;
          std::memcpy(&number, value.data(), sizeof number);
          sum += number;
          break;
        }
      }
    }
  }
  cursor.CloseTable();
  database.FreeCursor(&cursor);
  return sum;
}

struct TStats {
  double median = 0, low = 0, high = 0;
};

TStats statsOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// Runs the pair runs times on database (a component of session), alternating which side goes
// first; prints the line of the session. False when the checksums differ.
bool runPair(const char* label, kura::TKuraDatabase& database, int runs) {
  std::vector<double> component, bare, ratio;
  bool same = true;
  for (int run = 0; run < runs; ++run) {
    double componentMs = 0, bareMs = 0;
    int64_t componentSum = 0, bareSum = 0;
    auto timeComponent = [&] {
      const auto t0 = Clock::now();
      componentSum = walkComponent(database.SessionName(), database.DatabaseName());
      componentMs = msSince(t0);
    };
    auto timeBare = [&] {
      const auto t0 = Clock::now();
      bareSum = walkBare(*database.EngineDatabase());
      bareMs = msSince(t0);
    };
    if (run % 2 == 0) {
      timeComponent();
      timeBare();
    } else {
      timeBare();
      timeComponent();
    }
    if (componentSum != bareSum) same = false;
    component.push_back(componentMs);
    bare.push_back(bareMs);
    ratio.push_back(componentMs / bareMs);
  }
  const TStats c = statsOf(component), b = statsOf(bare), r = statsOf(ratio);
  std::printf("%-7s %9.1f (%7.1f-%7.1f) %9.1f (%7.1f-%7.1f) %6.2f (%4.2f-%4.2f)%s\n", label,
              c.median, c.low, c.high, b.median, b.low, b.high, r.median, r.low, r.high,
              same ? "" : "  CHECKSUM DIFFERS");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int runs = std::max(1, kiwa_bench::EnvInt("KIWA_BENCH_RUNS", 7));
  const std::string sides = kiwa_bench::EnvText("KIWA_BENCH_SIDES");
  const std::filesystem::path folder = kiwa_bench::MakeBenchFolder({"data", "ours"});
  if (folder.empty()) return 1;
  int status = 0;
  try {
    auto* local = new kura::TKuraSession(nullptr);
    local->SetSessionName("local");
    local->SetActive(true);
    auto* localDatabase = new kura::TKuraDatabase(local);
    localDatabase->SetDatabaseName("bench");
    localDatabase->SetDirectory(kura::ForwardToBackSlashes((folder / "ours").string()));
    localDatabase->Open();
    fill(*localDatabase->EngineDatabase(), days);

    std::printf("%d rows, %d runs per pair; ms as median (lowest-highest)\n%-7s %29s %29s %21s\n",
                days * kPerDay, runs, "session", "component ms", "bare cursor ms",
                "component / bare");
    if (sides.empty() || sides == "local") {
      if (!runPair("local", *localDatabase, runs)) status = 1;
    }
    if (sides.empty() || sides == "remote") {
      kiwa_test::ServerProcess server(folder, false,
                                      "database.bench = " + (folder / "ours").string() + "\n");
      auto* remote = new kura::TKuraSession(nullptr);
      remote->SetSessionName("remote");
      remote->SetSessionType(kura::stRemote);
      remote->SetRemotePort(static_cast<int32_t>(server.Port()));
      remote->SetRemoteUser("demo");
      remote->SetRemotePassword("secret");
      remote->SetActive(true);
      auto* remoteDatabase = new kura::TKuraDatabase(remote);
      remoteDatabase->SetDatabaseName("bench");
      remoteDatabase->SetRemoteDatabase("bench");
      remoteDatabase->Open();
      if (!runPair("remote", *remoteDatabase, runs)) status = 1;
      kura::FreeComponent(remote);
    }
    kura::FreeComponent(local);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
