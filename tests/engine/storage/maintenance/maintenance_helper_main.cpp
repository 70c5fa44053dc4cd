// The process of the maintenance kill tests: runs one maintenance operation on the table "kill"
// of the database folder FOLDER with small caches, to be killed at any moment. Exits 0 when the
// operation completed, 1 on an engine error, 99 on bad arguments.
//   maintenance addindex FOLDER   adds the unique index "ByName" over Name (then drops it again)
//   maintenance optimise FOLDER   optimises the table in the order of its index "ByCount"
//   maintenance empty FOLDER      empties the table
//   maintenance repair FOLDER     repairs the table with a forced index rebuild
#include <cstdio>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"

int main(int argc, char** argv) {
  if (argc != 3) return 99;
  const std::string action = argv[1];
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  engine.Settings().MaxTableDataBufferCount = 16;
  engine.Settings().MaxTableIndexBufferCount = 16;
  engine.Settings().MaxTableBlobBufferCount = 16;
  kura::TDataSession& session = engine.CreateSession();
  try {
    kura::TDataDirectory& database = session.OpenDatabase("Helper", argv[2]);
    kura::TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    cursor.SetTableName("kill");
    if (action == "addindex") {
      cursor.OpenTable();
      kura::TIndexDescriptor byName;
      byName.name = "ByName";
      byName.unique = 1;
      byName.fieldNumbers[0] = 1;
      cursor.AddSecondaryIndex(byName);
      cursor.DeleteIndex("ByName");
    } else if (action == "optimise") {
      cursor.OptimizeTable("ByCount", false, false);
    } else if (action == "empty") {
      cursor.OpenTable();
      cursor.EmptyTable();
    } else if (action == "repair") {
      cursor.RepairTable(false, false, false, false, true);
    } else {
      return 99;
    }
    cursor.CloseTable();
  } catch (const kura::EKuraEngineError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
