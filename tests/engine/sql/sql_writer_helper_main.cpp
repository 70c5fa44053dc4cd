// The second process of the SQL writing tests: runs one statement on the database of folder
// FOLDER (Windows form) and, once its query progress reaches PAUSEAT percent, makes READYFILE and
// sleeps until it is killed. Exits 0 after a statement that ran to its end, 1 on an engine error,
// 99 on bad arguments.
//   sql_writer FOLDER STATEMENT READYFILE PAUSEAT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine/library/engine_error.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"

namespace {

struct TPause {
  std::string readyFile;
  int at = 101;
};

void pauseAt(void* owner, int percent, bool& abort) {
  (void)abort;
  const TPause& pause = *static_cast<TPause*>(owner);
  if (percent < pause.at) return;
  std::ofstream(pause.readyFile) << percent << '\n';
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 99;
  TPause pause{argv[3], std::atoi(argv[4])};
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  try {
    kura::TDataSession& session = engine.CreateSession();
    kura::TDataDirectory& database = session.OpenDatabase("Helper", argv[1]);
    auto* statement = new kura::TQueryStatement(database);
    statement->SetOnQueryProgress(&pause, pauseAt);
    statement->Prepare(argv[2]);
    kura::TDataCursor* cursor = nullptr;
    std::string plan;
    statement->Execute(cursor, 0, nullptr, nullptr, false, plan);
    std::printf("%d\n", statement->RowsAffected);
  } catch (const kura::EKuraEngineError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
