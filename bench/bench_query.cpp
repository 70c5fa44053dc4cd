// The query component beside the bare statement it runs on: the application's day statement on a
// table shaped as its record table (bench/yotei_table.h, every row with a memo), run as the
// application runs it: the component is closed, its text replaced (SQL.Clear, SQL.Add), opened,
// walked from First to Eof reading every field's Value, and closed; the bare side prepares and
// executes a TQueryStatement and reads every field of every result record as a Variant (the memo
// whole). Both sides run the same days in the same order and give a checksum of what they read,
// which must agree. Local (a folder database) and through kurasrv on loopback (a remote session on
// the same table files); each run times both sides of a pair, alternating which goes first.
// Prints per run the mean ms per statement of each side and component / bare, then per pair the
// median, lowest and highest ratio. Arguments: the number of days (3650). KIWA_BENCH_REPEATS sets
// the statements per side and run (500), KIWA_BENCH_RUNS the runs (5), KIWA_BENCH_SIDES=local or
// remote one pair alone, KIWA_BENCH_ONLY=component or bare one side alone (for a profile or a
// system-call count).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/cursor_variants.h"
#include "bench/yotei_table.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_dataset.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_query.h"
#include "engine/components/kura_session.h"
#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/server/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTable = "yotei_t";

// What one side read, folded into one number: integers by value, texts and memos by length.
int64_t weightOf(const kura::Variant& value) {
  switch (value.VarType()) {
    case kura::varInteger:
      return value.AsInteger();
    case kura::varBoolean:
      return value.AsBoolean() ? 1 : 0;
    case kura::varString:
      return int64_t(value.AsString().size());
    default:
      return 0;
  }
}

// The application's way: one query component, its text replaced for each statement.
int64_t componentDay(kura::TKuraQuery& query, const std::string& text) {
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(text);
  query.Open();
  int64_t sum = 0;
  for (query.First(); !query.Eof(); query.Next()) {
    for (size_t i = 0; i < query.FieldCount(); ++i) sum += weightOf(query.Fields()[i]->Value());
  }
  query.Close();
  return sum;
}

// The statement layer alone, reading the records in the batches the component reads them in.
int64_t bareDay(kura::TDataDirectory& database, const std::string& text) {
  kura::TQueryStatement statement(database);
  statement.Prepare(text);
  kura::TDataCursor* result = nullptr;
  std::string plan;
  statement.Execute(result, 0, nullptr, nullptr, false, plan);
  result->SetRemoteReadSize(kura::kWalkReadAhead);
  const std::vector<kura::TFieldDescriptor>& fields = result->CursorFields();
  std::vector<uint8_t> record(result->RecordSize(), 0);
  std::vector<uint8_t> value;
  int64_t sum = 0;
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].hidden != 0) continue;
      sum += weightOf(
          kiwa_bench::CursorFieldVariant(*result, record.data(), fields[i], int(i + 1), value));
    }
  }
  return sum;
}

struct TPair {
  std::string name;
  kura::TKuraDatabase* database;
  std::vector<double> ratios;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 3650;
  const int repeats = kiwa_bench::EnvInt("KIWA_BENCH_REPEATS", 500);
  const int runs = kiwa_bench::EnvInt("KIWA_BENCH_RUNS", 5);
  const std::string sides = kiwa_bench::EnvText("KIWA_BENCH_SIDES");
  const std::string only = kiwa_bench::EnvText("KIWA_BENCH_ONLY");
  const std::filesystem::path folder = kiwa_bench::MakeBenchFolder({"data", "ours"});
  if (folder.empty()) return 1;
  int status = 0;
  try {
    auto* local = new kura::TKuraSession(nullptr);
    local->SetSessionName("local");
    auto* localDatabase = new kura::TKuraDatabase(local);
    localDatabase->SetDatabaseName("bench");
    localDatabase->SetDirectory(kura::ForwardToBackSlashes((folder / "ours").string()));
    localDatabase->Open();
    kiwa_bench::TYoteiOptions options;
    options.memoEvery = 1;
    kiwa_bench::FillYoteiTable(*localDatabase->EngineDatabase(), kTable, days, options);

    std::unique_ptr<kiwa_test::ServerProcess> server;
    std::vector<TPair> pairs;
    if (sides.empty() || sides == "local") pairs.push_back({"local", localDatabase, {}});
    if (sides.empty() || sides == "remote") {
      server = std::make_unique<kiwa_test::ServerProcess>(
          folder, false, "database.bench = " + (folder / "ours").string() + "\n");
      auto* remote = new kura::TKuraSession(nullptr);
      remote->SetSessionName("remote");
      remote->SetSessionType(kura::stRemote);
      remote->SetRemotePort(int32_t(server->Port()));
      remote->SetRemoteUser("demo");
      remote->SetRemotePassword("secret");
      auto* remoteDatabase = new kura::TKuraDatabase(remote);
      remoteDatabase->SetDatabaseName("bench");
      remoteDatabase->SetRemoteDatabase("bench");
      remoteDatabase->Open();
      pairs.push_back({"remote", remoteDatabase, {}});
    }

    std::printf("%d rows, %d statements per side and run\n%-7s %4s %12s %9s %7s\n",
                days * kiwa_bench::kPerDay, repeats, "pair", "run", "component ms", "bare ms",
                "ratio");
    for (TPair& pair : pairs) {
      kura::TOwned<kura::TKuraQuery> query(new kura::TKuraQuery(nullptr));
      query->SetSessionName(pair.database->SessionName());
      query->SetDatabaseName(pair.database->DatabaseName());
      kura::TDataDirectory& database = *pair.database->EngineDatabase();
      // One side: the mean ms per statement and the checksum.
      auto timed = [&](const std::function<int64_t(const std::string&)>& run, double& ms) {
        std::mt19937 random(7);
        int64_t sum = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) {
          const int day = std::uniform_int_distribution<int>(0, days - 1)(random);
          sum += run(kiwa_bench::AppDayStatement(kTable, day));
        }
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / repeats;
        return sum;
      };
      auto onComponent = [&](const std::string& text) {
        return only == "bare" ? 0 : componentDay(*query, text);
      };
      auto onBare = [&](const std::string& text) {
        return only == "component" ? 0 : bareDay(database, text);
      };
      // A warm-up of each side first: caches, connections and first-use setup.
      double ignored = 0;
      timed(onComponent, ignored);
      timed(onBare, ignored);
      for (int run = 1; run <= runs; ++run) {
        double componentMs = 0, bareMs = 0;
        int64_t componentSum = 0, bareSum = 0;
        if (run % 2 == 1) {
          componentSum = timed(onComponent, componentMs);
          bareSum = timed(onBare, bareMs);
        } else {
          bareSum = timed(onBare, bareMs);
          componentSum = timed(onComponent, componentMs);
        }
        const double ratio = bareMs > 0 ? componentMs / bareMs : 0;
        pair.ratios.push_back(ratio);
        std::printf("%-7s %4d %12.4f %9.4f %7.3f%s\n", pair.name.c_str(), run, componentMs, bareMs,
                    ratio, componentSum == bareSum || !only.empty() ? "" : "  CHECKSUM DIFFERS");
        if (componentSum != bareSum && only.empty()) status = 1;
      }
    }
    for (const TPair& pair : pairs) {
      if (pair.ratios.empty()) continue;
      std::printf("%-7s component / bare: median %.3f, lowest %.3f, highest %.3f over %zu runs\n",
                  pair.name.c_str(), median(pair.ratios),
                  *std::min_element(pair.ratios.begin(), pair.ratios.end()),
                  *std::max_element(pair.ratios.begin(), pair.ratios.end()), pair.ratios.size());
    }
    kura::Engine->SetActive(false);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
