// The size limits of table files and the byte ranges locked in the lock file and the data files.
//
// Lock bytes lie above the largest offset that data ever reaches, so locking them never conflicts
// with reading or writing. TLockLayout is a plain value computed once when the engine starts.
#pragma once

#include <cstdint>

namespace kura {

struct TLockLayout {
  // Largest size of a table file, and most record slots of a data file.
  int64_t MaxFileSize;
  int64_t MaxRecordCount;
  // The byte just above the lock regions of the lock file and of a data file.
  int64_t LockFileTop;
  int64_t DataFileLockTop;
  // Sizes of the lock regions.
  int64_t DatabaseLockSize;
  int64_t TransactionLockSize;
  int64_t TableReadLockSize;
  int64_t TableWriteLockSize;
  int64_t AllTablesLockSize;
  // Lock file: [DatabaseLockStart, +DatabaseLockSize) is the database read/write region; the
  // TransactionLockSize bytes below it are the transaction bytes of the table slots; below them lie
  // the table regions, TableReadLockSize bytes per slot, down from TableReadLockBase.
  int64_t DatabaseLockStart;
  int64_t TableReadLockBase;
  int64_t TableWriteLockBase;
  // Data file: the whole-table region is the MaxRecordCount bytes from TableFileLockStart; the
  // semaphore bytes lie just below it.
  int64_t TableFileLockStart;
  int64_t MaxSemaphore;

  // Start of the all-tables write region, the AllTablesLockSize bytes below TableWriteLockBase.
  constexpr int64_t AllTablesLockStart() const { return TableWriteLockBase - AllTablesLockSize; }
  // The transaction byte of table slot n in the lock file.
  constexpr int64_t TableTransactionLockOffset(int64_t slot) const {
    return DatabaseLockStart - slot;
  }
  // Start of the read and write region (TableReadLockSize bytes) of table slot n >= 1.
  constexpr int64_t TableLockRegionStart(int64_t slot) const {
    return TableReadLockBase - slot * TableReadLockSize;
  }
  // The lock byte of record n >= 1 in a data file.
  constexpr int64_t RecordLockOffset(int64_t record) const { return DataFileLockTop - record; }
  // The lock byte of semaphore n (1..MaxSemaphore) in a data file.
  constexpr int64_t SemaphoreLockOffset(int64_t semaphore) const {
    return TableFileLockStart - semaphore;
  }
};

// Computes the limits and lock layout for files up to 4 GB (largeFileSupport false, lock bytes
// below 2^32) or for large files (lock bytes below 2^63).
constexpr TLockLayout ComputeLockLayout(bool largeFileSupport) {
  TLockLayout layout{};
  if (largeFileSupport) {
    layout.MaxFileSize = 128'000'000'000;
    layout.MaxRecordCount = 1'000'000'000;
    layout.LockFileTop = INT64_MAX;
  } else {
    layout.MaxFileSize = 4'000'000'000;
    layout.MaxRecordCount = 200'000'000;
    layout.LockFileTop = UINT32_MAX;
  }
  layout.DataFileLockTop = layout.LockFileTop;
  layout.DatabaseLockSize = 65535;
  layout.TransactionLockSize = 4096;
  layout.TableReadLockSize = 65535;
  layout.TableWriteLockSize = 65535;
  layout.AllTablesLockSize = 4096 * 65535;
  layout.DatabaseLockStart = layout.LockFileTop - layout.DatabaseLockSize;
  layout.TableReadLockBase = layout.DatabaseLockStart - layout.TransactionLockSize;
  layout.TableWriteLockBase = layout.TableReadLockBase;
  layout.TableFileLockStart = layout.DataFileLockTop - layout.MaxRecordCount;
  layout.MaxSemaphore = 1024;
  return layout;
}

}  // namespace kura
