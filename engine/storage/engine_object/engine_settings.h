// The engine-wide settings with their defaults, and the table format versions.
//
// TEngineSettings is a plain value; the engine holds one copy, written only while it is inactive.
#pragma once

#include <cstdint>
#include <string>

namespace kura {

// Engine-wide settings. The component layer publishes them under these names and copies them into
// the engine while it is inactive; the defaults are those of a fresh engine.
struct TEngineSettings {
  // Name of the lock file kept in every database folder.
  std::string LockFileName = "kura.lck";

  // The twelve file extensions, in their fixed order: table files, backups made by maintenance,
  // copies made by table upgrade, and work tables.
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";

  // Page caches of each table file: the size of one buffer in bytes and the most buffers kept.
  uint32_t MaxTableDataBufferSize = 32768;
  uint32_t MaxTableDataBufferCount = 8192;
  uint32_t MaxTableIndexBufferSize = 65536;
  uint32_t MaxTableIndexBufferCount = 8192;
  uint32_t MaxTableBlobBufferSize = 32768;
  uint32_t MaxTableBlobBufferCount = 8192;

  // Percentage (0..100) of a table's records above which a filter stops using an index.
  uint8_t TableFilterIndexThreshhold = 1;

  // Lock retries: a failed lock is tried again up to RetryCount times (an unsigned count, so 32768
  // means 32768 retries), WaitTime milliseconds apart.
  uint16_t TableReadLockWaitTime = 3;
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32768;

  // Long filtered scans give up and retake the table's read lock after every
  // max(1, records / TableMaxReadLockCount) records.
  uint16_t TableMaxReadLockCount = 100;

  // Files beyond 4 GB (changes the limits and lock layout, see lock_layout.h).
  bool LargeFileSupport = false;
  // Work tables of a disk database are made in the database folder, not the session's own folder.
  bool CreateTempTablesInDatabase = false;
  // Commits of tables on disk go through the table's journal file first (commit_journal.h), so
  // that a process killed during a commit's writes leaves no half-changed table. Off, a commit
  // writes in place at once and such a kill can damage the table: only for comparisons with
  // engines run without a journal on disk.
  bool WriteCommitJournal = true;

  bool operator==(const TEngineSettings&) const = default;
};

// The version number of the current table format.
inline constexpr int kCurrentTableVersion = 6;

// True for the table format versions the engine knows (0 to 6); older ones need an upgrade.
bool IsKnownTableVersion(int version);

// The text of a table format version for messages ("1.00" for 0 ... "4.00" for 6), "" for others.
std::string TableVersionName(int version);

}  // namespace kura
