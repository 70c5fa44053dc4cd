// The client process of the record tests through the server, working on the table "book" of the
// database "demo" as user demo. Exits 0 on success, 1 on an engine error, 99 on bad arguments.
//   remote_records commits PORT COUNT          appends "C-1".."C-COUNT", one transaction each,
//                                              and writes each number on stdout once committed
//   remote_records uncommitted PORT READYFILE  starts an edit of record 1 and a transaction that
//                                              appends three records, makes READYFILE and sleeps
//                                              until it is killed
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_sync.h"
#include "tests/server/demo_login.h"
#include "tests/support/record_table.h"

int main(int argc, char** argv) {
  if (argc != 4) return 99;
  std::string action = argv[1];
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  kura::TDataSession& session = engine.CreateSession();
  try {
    kiwa_test::LoginAsDemo(session, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    kura::TDataDirectory& database = session.OpenDatabase("demo", "");
    kura::TDataCursor& cursor = kiwa_test::OpenBook(database);
    if (action == "commits") {
      kiwa_test::AppendCommitted(database, cursor, std::strtoul(argv[3], nullptr, 10));
    } else if (action == "uncommitted") {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "P-0");
      cursor.AppendRecord(record.data());
      if (!kiwa_test::HoldUncommitted(database, cursor, argv[3])) return 2;
    } else {
      return 99;
    }
  } catch (const kura::EKuraEngineError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
