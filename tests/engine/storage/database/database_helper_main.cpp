// The second process of the database tests. Exits 0 on success, the engine error code - 10000 on
// an engine error (227 write lock, 229 transaction lock), 99 on bad arguments.
//   database write FOLDER TABLE RETRIES            takes and releases the table's write lock
//   database trans FOLDER RETRIES TABLE...         runs a restricted transaction and commits it
//   database hold FOLDER READYFILE TABLE           locks the table, a record and a restricted
//                                                  transaction, makes READYFILE, then sleeps
//                                                  until it is killed
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_sync.h"

int main(int argc, char** argv) {
  if (argc < 4) return 99;
  std::string action = argv[1];
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  auto retries = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 10));
  engine.Settings().TableWriteLockRetryCount = retries;
  engine.Settings().TableTransLockRetryCount = retries;
  engine.Settings().TableWriteLockWaitTime = 20;
  engine.Settings().TableTransLockWaitTime = 20;
  kura::TDataSession& session = engine.CreateSession();
  try {
    kura::TDataDirectory& database = session.OpenDatabase("Helper", argv[2]);
    if (action == "write" && argc == 5) {
      kura::TDataTable& table = database.OpenTable(argv[4]);
      table.BeginWrite();
      table.EndWrite();
    } else if (action == "trans" && argc >= 5) {
      database.StartTransaction(std::vector<std::string>(argv + 4, argv + argc));
      database.Commit();
    } else if (action == "hold" && argc == 5) {
      kura::TDataTable& table = database.OpenTable(argv[4]);
      table.LockRecord(1);
      database.StartTransaction({argv[4]});
      std::ofstream(argv[3]) << "ready\n";
      for (;;) kura::SleepMilliseconds(1000);
    } else {
      return 99;
    }
  } catch (const kura::EKuraEngineError& error) {
    return error.ErrorCode() - 10000;
  }
  return 0;
}
