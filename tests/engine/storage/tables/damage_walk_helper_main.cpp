// The child process of the damaged-table tests: walks the small table (table_walk.h) of each
// database folder given, one after another, each with an engine of its own.
//   damage_walk FOLDER...
// After each walk it writes one line to standard output and flushes it: "0 RECORDS BYTES" when
// the walk ended normally, "1 CODE" for an engine error, "2" when a walk went round (met more
// records than the table holds), "3" for any other exception (2 and 3 also say why on standard
// error). So the caller knows, after a crash or a hang, which folder the child was walking: the
// first one without a line. Exits 0 after the last folder, 99 on bad arguments.
#include <cstdio>
#include <exception>

#include "engine/library/engine_error.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/table_walk.h"

namespace {

void walk(const char* folder) {
  try {
    kura::TDataEngine engine;
    engine.Startup("kura.lck");
    kura::TDataSession& session = engine.CreateSession();
    session.SetLockRetryCount(0);
    kura::TDataDirectory& database = session.OpenDatabase("Damaged", folder);
    const kiwa_test::TSmallWalk walk = kiwa_test::WalkSmallTable(database);
    if (walk.wentRound) {
      std::fprintf(stderr, "%s: a walk met more records than the table holds\n", folder);
      std::printf("2\n");
    } else {
      std::printf("0 %d %llu\n", walk.records, static_cast<unsigned long long>(walk.bytes));
    }
  } catch (const kura::EKuraEngineError& error) {
    std::printf("1 %d\n", error.ErrorCode());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: not an engine error: %s\n", folder, error.what());
    std::printf("3\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  for (int i = 1; i < argc; ++i) walk(argv[i]);
  return 0;
}
