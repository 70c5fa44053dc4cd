// The lock file of a disk or in-memory database and the table locks taken in it.
//
// Every session that opens a database folder coordinates with the others (in this and other
// processes) through one small file in the folder, named by the LockFileName setting ("kura.lck").
// Its contents are only the list of table names:
//
//   offset 0: change counter (32-bit little-endian), 1 when made, +1 at each rewrite (after
//             2^31-1 comes 1);
//   offset 4: list length L (32-bit), the bytes from offset 4 to the end of the list, this field
//             included (4 for an empty list);
//   offset 8: the names, each a length byte and its characters; the k-th name is lock slot k.
//
// A name never moves and is never removed, so a slot number stays valid as long as the file. The
// locks themselves are byte-range locks on the file at offsets computed from the slot number by
// the lock layout (lock_layout.h): readers each lock one random byte of a region, writers the whole
// region, so readers share and writers exclude. The locks vanish when their process ends.
//
// When the lock file carries the read-only attribute, or no lock file can be opened or made, the
// object is Disabled: every lock and unlock succeeds at once without touching any file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/engine_object/engine_settings.h"
#include "engine/storage/engine_object/lock_layout.h"
#include "engine/storage/files/engine_file.h"

namespace kura {

class TDataDirectoryLocks;

// One table's lock slot in a database's lock file, with the table locks this session holds in it.
//
// Thread-safety: used by one thread at a time, like its TDataDirectoryLocks.
class TDataTableLocks {
 public:
  // The bits of Held().
  static constexpr uint8_t kReadHeld = 1;
  static constexpr uint8_t kWriteHeld = 2;
  static constexpr uint8_t kTransHeld = 4;
  // The transaction byte (kTransWide) or the write region (kWriteWide) is held as part of a
  // database-wide lock: the slot's own unlocks leave it to UnlockAllTransactions or
  // UnlockAllTables.
  static constexpr uint8_t kTransWide = 8;
  static constexpr uint8_t kWriteWide = 16;

  TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string tableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  // Takes the table read lock (one random byte of the slot's region) with the table read lock
  // retries and wait. True when taken now; false, doing nothing, when a read, write or transaction
  // lock of the slot is held already. Raises 10225 when it cannot be taken.
  bool ReadLock();
  // Releases the read lock when held. Raises 10226 (the mark stays) when the unlock fails.
  void ReadUnlock();
  // Takes the write region of the slot, first the transaction byte when withTransaction and it is
  // not held, all with the table write lock retries and wait. False, doing nothing, when write is
  // held already; otherwise true when this call took the transaction byte. On failure releases the
  // transaction byte only if this call took it, and raises 10227.
  bool WriteLock(bool withTransaction);
  // Releases the write region when held, then the transaction byte when withTransaction and held.
  // Raises 10228 when an unlock fails.
  void WriteUnlock(bool withTransaction);
  // Takes the slot's transaction byte with the table transaction retries and wait. False when held
  // already, else true; raises 10229 (with the database name) when it cannot be taken.
  bool TransLock();
  // Releases the transaction byte when held; raises 10230 when the unlock fails.
  void TransUnlock();

  int32_t Slot() const { return slot_; }
  const std::string& TableName() const { return tableName_; }
  uint8_t Held() const { return held_; }

 private:
  friend class TDataDirectoryLocks;

  TDataDirectoryLocks& owner_;
  int32_t slot_;
  std::string tableName_;
  uint8_t held_ = 0;
  uint16_t readByte_ = 0;
};

// The lock file of one database as one session sees it: its slot list and the database-wide locks.
//
// Thread-safety: one object belongs to one session and is used by one thread at a time. Objects of
// several sessions and processes exclude each other through the byte-range locks alone.
class TDataDirectoryLocks {
 public:
  // The lock file directory + settings.LockFileName, in the memory registry when inMemory. The
  // settings' table lock retries and waits and the layout are copied. Nothing is opened yet.
  TDataDirectoryLocks(TFileServices& services, const TEngineSettings& settings,
                      const TLockLayout& layout, std::string databaseName, std::string directory,
                      bool inMemory);
  // Closes the lock file; the file stays.
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, or makes it listing tableNames (slot k = k-th name) when it is missing.
  // The file is made under another name and moved into place without replacing anything, so a
  // file just made by another process is never replaced: the loser reads it instead. Failures are
  // tried again (disk: 10 retries 100 ms apart; memory: 32768 retries 5 ms apart); when no file
  // can be opened or made, or the file is read-only, the object is Disabled. Call once.
  void Open(const std::vector<std::string>& tableNames);
  // The same, asking listTables for the names only when the file has to be made.
  void OpenListingOnDemand(const std::function<std::vector<std::string>()>& listTables);

  // The slot of name (compared without regard to case), added at the end of the list (and the list
  // rewritten) when missing. Reads the list first, so names added by others are known. Raises
  // 10223 or 10224 when the lock-file write lock cannot be taken or released, 9480 when the list
  // holds 4096 names already. Disabled: the slot list of this object alone.
  TDataTableLocks& FindOrAddTable(const std::string& name);

  // The database transaction lock (every slot's transaction byte), taken with the table
  // transaction retries and wait; marks the transaction byte held on every slot. Raises 10229.
  void LockAllTransactions();
  // Releases it and clears the marks. Raises 10230.
  void UnlockAllTransactions();
  // The database write lock (every slot's region), with the table write retries and wait; marks
  // write held on every slot. Raises 10229.
  void LockAllTables();
  // Releases it and clears the marks. Raises 10230.
  void UnlockAllTables();

  bool Disabled() const { return disabled_; }
  const std::string& DatabaseName() const { return databaseName_; }
  const std::string& LockFilePath() const { return file_.Name(); }
  // The change counter seen at the last read or write of the list.
  uint32_t ChangeCounter() const { return counter_; }
  size_t SlotCount() const { return slots_.size(); }
  // Slot k (from 1). REQUIRES: 1 <= k <= SlotCount().
  TDataTableLocks& SlotAt(size_t k) { return *slots_[k - 1]; }
  const TLockLayout& Layout() const { return layout_; }

  // Most names the list takes.
  static constexpr size_t kMaxSlots = 4096;

 private:
  friend class TDataTableLocks;

  // The lock-file read and write locks (fixed 32768 retries 3 ms apart).
  void readLockFile();
  void readUnlockFile();
  void writeLockFile();
  void writeUnlockFile();
  // Reads the list into the slots when the change counter moved. Caller holds a lock-file lock.
  void readList();
  // Writes the counter + 1 and every slot's name to file, then flushes. Caller holds the
  // lock-file write lock, or file is not yet visible to others.
  void writeList(TEngineFile& file);
  // Replaces the slot list by names, in order.
  void buildList(const std::vector<std::string>& names);
  // Index of name in the slot list, or -1.
  int findTable(const std::string& name) const;
  // Raises 9480 when the list is full.
  void checkCapacity();
  // Makes the lock file listing names under a fresh name and moves it into place without
  // replacing. False (the slot list emptied) when that fails, also when another file came first.
  bool createExclusive(const std::vector<std::string>& names);

  // The lock primitives: a try, then up to count retries wait ms apart. True at once when
  // Disabled. LockRandomByte locks byte base + r - 1 for a random r in [1, 65534] and stores r.
  bool lockRandomByte(uint16_t& byteIndex, uint32_t count, uint32_t wait, int64_t base);
  bool unlockRandomByte(uint16_t byteIndex, int64_t base);
  bool lockRange(uint32_t count, uint32_t wait, int64_t length, int64_t start);
  bool unlockRange(int64_t length, int64_t start);
  bool unlockRanges(std::span<const TFileRegion> regions);

  // Raises code with the database name and tableName.
  [[noreturn]] void raise(uint16_t code, const std::string& tableName = {}) const;

  TFileServices& services_;
  TEngineSettings settings_;
  TLockLayout layout_;
  std::string databaseName_;
  TEngineFile file_;
  std::vector<uint8_t> listBuffer_;
  uint32_t counter_ = 0;
  uint16_t fileReadByte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> slots_;
  // The bits that a database-wide lock held now gives every slot, also one made meanwhile.
  uint8_t wideHeld_ = 0;
  bool disabled_ = false;
};

}  // namespace kura
