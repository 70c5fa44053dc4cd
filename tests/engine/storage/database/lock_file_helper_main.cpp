// The second process of the lock-file tests: opens the database folder's lock file and tries one
// table lock.  lock_file FOLDER TABLE read|write|trans RETRIES  exits 0 when the lock was taken,
// else the engine error code - 10000 (225 read, 227 write, 229 transaction), 99 on bad arguments.
#include <cstdlib>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/storage/database/lock_file.h"

int main(int argc, char** argv) {
  if (argc != 5) return 99;
  std::string kind = argv[3];
  kura::TFileServices services;
  kura::TEngineSettings settings;
  auto retries = static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 10));
  settings.TableReadLockRetryCount = retries;
  settings.TableWriteLockRetryCount = retries;
  settings.TableTransLockRetryCount = retries;
  settings.TableReadLockWaitTime = 1;
  settings.TableWriteLockWaitTime = 1;
  settings.TableTransLockWaitTime = 1;
  kura::TDataDirectoryLocks locks(services, settings, kura::ComputeLockLayout(false), "Helper",
                                  argv[1], false);
  try {
    locks.Open({});
    kura::TDataTableLocks& table = locks.FindOrAddTable(argv[2]);
    if (kind == "read") {
      table.ReadLock();
    } else if (kind == "write") {
      table.WriteLock(true);
    } else if (kind == "trans") {
      table.TransLock();
    } else {
      return 99;
    }
  } catch (const kura::EKuraEngineError& error) {
    return error.ErrorCode() - 10000;
  }
  return 0;
}
