// The client process of the callback tests that is killed while the server waits for its answer:
//   callback_wait PORT READYFILE   logs in as demo, opens the table "plan" of the database "demo"
//                                  and sends the test request 65001; when its data-loss callback
//                                  arrives it makes READYFILE and sleeps until killed.
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_sync.h"
#include "tests/server/demo_login.h"

namespace {

std::string readyFile;

void holdOnDataLoss(void*, kura::TDataLossCause, const std::string&, bool&, bool&) {
  std::ofstream(readyFile) << "ready\n";
  for (;;) kura::SleepMilliseconds(1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 99;
  readyFile = argv[2];
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  kura::TDataSession& session = engine.CreateSession();
  try {
    kiwa_test::LoginAsDemo(session, static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
    kura::TDataDirectory& database = session.OpenDatabase("demo", "");
    kura::TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName("plan");
    cursor.OpenTable(false, false);
    cursor.SetDataLostCallback(nullptr, holdOnDataLoss);
    cursor.BeginRemote();
    cursor.BeginRequest(65001);
    cursor.Exchange();
  } catch (...) {
    return 1;
  }
  return 2;
}
