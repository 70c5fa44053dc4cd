// The second process of the record tests, working on the table "book" of the database folder
// FOLDER. Exits 0 on success, the engine error code - 10000 for codes from 10000 on (227: the
// write lock), 1 for another engine error, 99 on bad arguments.
//   records append FOLDER COUNT TAG RETRIES  appends records "TAG-1".."TAG-COUNT", the table write
//                                            lock tried RETRIES more times, 1 ms apart
//   records modify FOLDER N VALUE            edits record N: Count becomes VALUE
//   records count FOLDER                     exits with the table's active record count
//   records commits FOLDER COUNT             appends "C-1".."C-COUNT", one transaction each, and
//                                            writes each number on stdout once committed
//   records uncommitted FOLDER READYFILE     starts an edit of record 1 and a transaction that
//                                            appends three records, makes READYFILE and sleeps
//                                            until it is killed
//   records lock FOLDER N                    locks record N, or with N 0 the whole table, once:
//                                            exits 0 when it got the lock, 3 when it is held
//   records exclusive FOLDER                 opens the table exclusively, then closes it
//   records replace FOLDER                   opens the table exclusively, empties it and appends
//                                            "E-1"
//   records churn FOLDER COMMITS SEED        COMMITS transactions of one random change each: an
//                                            append of "K-i", a new Count for a random record, or
//                                            the delete of a random "K-" record ("P-" records are
//                                            never deleted; no name ever changes)
// With KIWA_TEST_BOOK_PASSWORD set, the session holds that password (an encrypted book).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_sync.h"
#include "tests/support/record_table.h"

namespace {

uint32_t number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

void append(kura::TDataCursor& cursor, const std::string& name) {
  std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name);
  cursor.AppendRecord(record.data());
}

// The writer of the readers-beside-a-writer test.
void churn(kura::TDataDirectory& database, kura::TDataCursor& cursor, uint32_t commits,
           uint32_t seed) {
  std::mt19937 random(seed);
  cursor.SetIndexName("ByName");
  for (uint32_t i = 1; i <= commits; ++i) {
    database.StartTransaction({cursor.TableName()});
    const uint32_t kind = random() % 5;
    const uint32_t count = cursor.GetRecordCount();
    if (kind < 2 || count == 0) {
      append(cursor, "K-" + std::to_string(i));
    } else {
      cursor.SetToRecordNumber(1 + random() % count);
      std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
      if (record.empty()) throw std::runtime_error("no record to change");
      if (kind == 4 && kiwa_test::GetText(cursor, record, 1).rfind("K-", 0) == 0) {
        cursor.DeleteRecord(record.data());
      } else {
        kiwa_test::SetInteger(cursor, record, 2, static_cast<int32_t>(random() % 101));
        cursor.ModifyRecord(record.data());
      }
    }
    database.Commit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  std::string action = argv[1];
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  uint16_t retries =
      action == "append" && argc == 6 ? static_cast<uint16_t>(number(argv[5])) : 20000;
  engine.Settings().TableWriteLockRetryCount = retries;
  engine.Settings().TableWriteLockWaitTime = 1;
  engine.Settings().TableTransLockRetryCount = retries;
  engine.Settings().TableTransLockWaitTime = 1;
  kura::TDataSession& session = engine.CreateSession();
  session.SetLockRetryCount(action == "lock" ? 0 : 200);
  session.SetLockWaitTime(2);
  if (const char* password = std::getenv("KIWA_TEST_BOOK_PASSWORD")) session.AddPassword(password);
  try {
    kura::TDataDirectory& database = session.OpenDatabase("Helper", argv[2]);
    if ((action == "exclusive" || action == "replace") && argc == 3) {
      kura::TDataCursor& alone = database.CreateCursor();
      alone.SetTableName("book");
      alone.SetExclusive(true);
      alone.OpenTable();
      if (action == "replace") {
        alone.EmptyTable();
        append(alone, "E-1");
      }
      database.FreeCursor(&alone);
      return 0;
    }
    kura::TDataCursor& cursor = kiwa_test::OpenBook(database);
    if (action == "append" && argc == 6) {
      for (uint32_t i = 1; i <= number(argv[3]); ++i) {
        append(cursor, std::string(argv[4]) + "-" + std::to_string(i));
      }
    } else if (action == "modify" && argc == 5) {
      cursor.PlaceOnRecord(number(argv[3]));
      std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
      if (record.empty()) return 2;
      kiwa_test::SetInteger(cursor, record, 2, static_cast<int32_t>(number(argv[4])));
      cursor.ModifyRecord(record.data());
    } else if (action == "count" && argc == 3) {
      cursor.Refresh();
      return static_cast<int>(cursor.Table()->DataFile()->Header().activeRecordCount);
    } else if ((action == "commits" || action == "durable-commits") && argc == 4) {
      // durable-commits: every commit waits for the disk (its journal is sealed).
      session.SetForceBufferFlush(action == "durable-commits");
      kiwa_test::AppendCommitted(database, cursor, number(argv[3]));
    } else if (action == "lock" && argc == 4) {
      kura::TDataTable& table = *cursor.Table();
      try {
        if (number(argv[3]) == 0) {
          table.LockTable();
        } else {
          table.LockRecord(number(argv[3]));
        }
      } catch (const kura::EKuraEngineError& error) {
        if (error.ErrorCode() == kura::KURA_LOCKED ||
            error.ErrorCode() == kura::KURA_RECLOCKFAILED) {
          return 3;
        }
        throw;
      }
    } else if (action == "churn" && argc == 5) {
      churn(database, cursor, number(argv[3]), number(argv[4]));
    } else if (action == "uncommitted" && argc == 4) {
      cursor.PlaceOnRecord(1);
      if (!kiwa_test::HoldUncommitted(database, cursor, argv[3])) return 2;
    } else {
      return 99;
    }
  } catch (const kura::EKuraEngineError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return error.ErrorCode() >= 10000 ? error.ErrorCode() - 10000 : 1;
  }
  return 0;
}
