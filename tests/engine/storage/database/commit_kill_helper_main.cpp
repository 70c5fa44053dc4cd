// The process of the commit kill tests, killed with SIGKILL right before a chosen write of its
// commit. Exits 0 when the commit completed, 1 on an engine error, 99 on bad arguments.
//   commit_kill joint FOLDER TAG KILLAT DURABLE LOG
//     one transaction over the tables "alpha", "beta" and "gamma": appends "TAG-1".."TAG-40" to
//     each and renames the first record of each to "TAG-0"
//   commit_kill spill FOLDER TAG KILLAT DURABLE LOG
//     opens the table "big" exclusively with caches of 16 units, and in one transaction renames
//     every record "P-i" to "TAG-i" and appends "TAG-A1".."TAG-A200": the caches write changed
//     units back long before the commit
// Then commits (DURABLE 1: waiting for the disk). KILLAT n > 0: the process kills itself before
// the n-th write (pwrite) counted (joint: from the start of the commit; spill: from the start of
// the transaction); 0: it runs to the end. LOG: a file that gets one line per counted write, the
// name of the file written, in order.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/record_table.h"

namespace {

bool armed = false;
long writes = 0;
long killAt = 0;
FILE* writeLog = nullptr;

void noteWrite(int fd) {
  if (!armed) return;
  if (++writes == killAt) kill(getpid(), SIGKILL);
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target - 1);
  target[length > 0 ? length : 0] = 0;
  std::fprintf(writeLog, "%s\n", target);
  std::fflush(writeLog);
}

}  // namespace

// The engine's writes at a place in the file reach these: each is counted (and may be the last).
extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  noteWrite(fd);
  return syscall(SYS_pwrite64, fd, bytes, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  noteWrite(fd);
  return syscall(SYS_pwrite64, fd, bytes, count, offset);
}

namespace {

void joint(kura::TDataDirectory& database, const std::string& tag) {
  std::vector<std::string> tables = {"alpha", "beta", "gamma"};
  std::vector<kura::TDataCursor*> cursors;
  for (const std::string& name : tables) cursors.push_back(&kiwa_test::OpenBook(database, name));
  database.StartTransaction(tables);
  for (kura::TDataCursor* cursor : cursors) {
    for (int i = 1; i <= 40; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(*cursor, tag + "-" + std::to_string(i));
      cursor->AppendRecord(record.data());
    }
    cursor->PlaceOnRecord(1);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(*cursor);
    if (record.empty()) throw std::runtime_error("no edit");
    kiwa_test::SetText(*cursor, record, 1, tag + "-0");
    cursor->ModifyRecord(record.data());
  }
  armed = true;
  database.Commit();
  armed = false;
}

void spill(kura::TDataDirectory& database, const std::string& tag) {
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("big");
  cursor.OpenTable();
  database.StartTransaction({"big"});
  armed = true;
  const uint32_t count = cursor.Table()->DataFile()->Header().nextRecordNumber - 1;
  for (uint32_t n = 1; n <= count; ++n) {
    cursor.PlaceOnRecord(n);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
    if (record.empty()) throw std::runtime_error("no edit");
    std::string name = kiwa_test::GetText(cursor, record, 1);
    kiwa_test::SetText(cursor, record, 1, tag + name.substr(1));
    cursor.ModifyRecord(record.data());
  }
  for (int i = 1; i <= 200; ++i) {
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, tag + "-A" + std::to_string(i));
    cursor.AppendRecord(record.data());
  }
  database.Commit();
  armed = false;
  cursor.CloseTable();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 99;
  const std::string mode = argv[1];
  const std::string tag = argv[3];
  killAt = std::atol(argv[4]);
  writeLog = std::fopen(argv[6], "w");
  if (writeLog == nullptr) return 99;
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  if (mode == "spill") {
    engine.Settings().MaxTableDataBufferCount = 16;
    engine.Settings().MaxTableIndexBufferCount = 16;
  }
  kura::TDataSession& session = engine.CreateSession();
  session.SetForceBufferFlush(std::atoi(argv[5]) == 1);
  try {
    kura::TDataDirectory& database = session.OpenDatabase("Helper", argv[2]);
    if (mode == "joint") {
      joint(database, tag);
    } else if (mode == "spill") {
      spill(database, tag);
    } else {
      return 99;
    }
  } catch (const kura::EKuraEngineError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fclose(writeLog);
  return 0;
}
