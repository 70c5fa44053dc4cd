// The client process of the server tests that is killed while it holds locks through the server:
//   remote_hold PORT READYFILE   logs in as demo, opens the database "demo", starts a transaction
//                                over the table "plan", makes READYFILE and sleeps until killed.
#include <cstdlib>
#include <fstream>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_sync.h"
#include "tests/server/demo_login.h"

int main(int argc, char** argv) {
  if (argc != 3) return 99;
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  kura::TDataSession& session = engine.CreateSession();
  try {
    kiwa_test::LoginAsDemo(session, static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
    kura::TDataDirectory& database = session.OpenDatabase("demo", "");
    database.StartTransaction({"plan"});
  } catch (...) {
    return 1;
  }
  std::ofstream(argv[2]) << "ready\n";
  for (;;) kura::SleepMilliseconds(1000);
}
