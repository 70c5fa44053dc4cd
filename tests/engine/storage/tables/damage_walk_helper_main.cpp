// The child process of the damaged-table tests: walks the small table (table_walk.h) of the
// database folder FOLDER.
//   damage_walk FOLDER
// Exits 0 when the walk ended normally (it prints the records and BLOB bytes it met), 1 for an
// engine error, 2 when a walk went round (met more records than the table holds), 3 for any
// other exception, 99 on bad arguments. A crash or a hang is the
// caller's to see.
#include <cstdio>
#include <exception>

#include "engine/library/engine_error.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/database/data_session.h"
#include "tests/support/table_walk.h"

int main(int argc, char** argv) {
  if (argc != 2) return 99;
  try {
    kura::TDataEngine engine;
    engine.Startup("kura.lck");
    kura::TDataSession& session = engine.CreateSession();
    session.SetLockRetryCount(0);
    kura::TDataDirectory& database = session.OpenDatabase("Damaged", argv[1]);
    const kiwa_test::TSmallWalk walk = kiwa_test::WalkSmallTable(database);
    std::printf("%d %llu\n", walk.records, static_cast<unsigned long long>(walk.bytes));
    if (walk.wentRound) {
      std::fprintf(stderr, "a walk met more records than the table holds\n");
      return 2;
    }
  } catch (const kura::EKuraEngineError& error) {
    std::printf("engine error %d\n", error.ErrorCode());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "not an engine error: %s\n", error.what());
    return 3;
  }
  return 0;
}
