// TDataTable: record, table and semaphore locks, the read and write brackets and the table's part
// in a database transaction.
#include <cstdint>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/flag_scope.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"
#include "platform/os_sync.h"

namespace kura {

namespace {

// Real record locks a transaction takes on a table before it tries, once, to hold the whole record
// range in their place: the system keeps a file's byte-range locks in one list that it walks for
// every new lock, so each of a thousand scattered locks costs several times the first few.
constexpr uint32_t kWidenAfterRecordLocks = 64;

// The records set in locked or pending, less those set in except (when given).
std::vector<uint32_t> heldRecords(const TDataBitmap& locked, const TDataBitmap& pending,
                                  const TDataBitmap* except) {
  std::vector<uint32_t> held;
  for (const TDataBitmap* records : {&locked, &pending})
    records->AppendSetBits(held, nullptr, except);
  return held;
}

}  // namespace

template <typename Try, typename Between>
bool TDataTable::retryLock(Try tryLock, Between betweenTries) {
  uint32_t retries = 0;
  while (!tryLock()) {
    if (++retries > GetSession().LockRetryCount()) return false;
    betweenTries();
  }
  return true;
}

void TDataTable::growBitmap(TDataBitmap& bitmap, uint32_t record) {
  if (record > bitmap.Size()) bitmap.SetSize(record);
}

bool TDataTable::IsRecordLocked(uint32_t record) const {
  return record >= 1 && record <= lockedRecords_.Size() && lockedRecords_.GetBit(record);
}

bool TDataTable::IsRecordUnlockPending(uint32_t record) const {
  return record >= 1 && record <= pendingUnlocks_.Size() && pendingUnlocks_.GetBit(record);
}

bool TDataTable::anyRecordHeld() const {
  uint32_t n = 0;
  return lockedRecords_.FindNext(n) || (n = 0, pendingUnlocks_.FindNext(n));
}

bool TDataTable::isLocalLock(uint32_t record) const {
  return record >= 1 && record <= localLocks_.Size() && localLocks_.GetBit(record);
}

bool TDataTable::locksLocally(uint32_t record) const {
  if (!inTransaction_ || IsRemote()) return false;
  // Held, the whole record range excludes every other lock of a record or of the table.
  if (recordRangeHeld_) return true;
  // Without a real record lock held, another process could take the whole-table lock over a
  // transaction that holds only local ones; the first lock is therefore always a real one.
  return realRecordHeld_ && record >= committedEnd_;
}

void TDataTable::widenRecordLocks() {
  widenTried_ = true;
  if (!data_ || !data_->IsOpen()) return;
  std::vector<uint32_t> held = heldRecords(lockedRecords_, pendingUnlocks_, &localLocks_);
  // Refused when another session or process holds a record: the locks then stay as they are.
  if (!data_->WidenToAllRecords(held)) return;
  recordRangeHeld_ = true;
  for (uint32_t n : held) {
    growBitmap(localLocks_, n);
    localLocks_.SetBit(n);
  }
}

void TDataTable::narrowRecordLocks() {
  recordRangeHeld_ = false;
  if (!data_ || !data_->IsOpen()) return;
  std::vector<uint32_t> kept = heldRecords(lockedRecords_, pendingUnlocks_, nullptr);
  bool narrowed = data_->NarrowAllRecords(kept);
  if (!narrowed) {
    // The system refused to split the range: it goes whole, and each kept record is locked anew.
    data_->UnlockAllRecords();
  }
  TDataSession& session = GetSession();
  for (uint32_t n : kept) {
    if (!isLocalLock(n)) continue;
    if (narrowed || retryLock([&] { return data_->LockRecord(n); },
                              [&] { SleepMilliseconds(session.LockWaitTime()); })) {
      localLocks_.ClearBit(n);
    } else {
      // Lost: another process took the record in between; this object must not claim it.
      localLocks_.ClearBit(n);
      if (IsRecordLocked(n)) lockedRecords_.ClearBit(n);
      if (IsRecordUnlockPending(n)) pendingUnlocks_.ClearBit(n);
    }
  }
}

bool TDataTable::LockRecord(uint32_t record) {
  if (tableLocked_ || tableUnlockPending_) return false;
  if (record == 0 || IsRecordLocked(record)) raise(KURA_RECLOCKFAILED);
  bool changed = false;
  if (!IsRecordUnlockPending(record) && locksLocally(record)) {
    growBitmap(localLocks_, record);
    localLocks_.SetBit(record);
  } else if (!IsRecordUnlockPending(record) && !IsRemote()) {
    TDataSession& session = GetSession();
    // Only a read lock taken here is released here: a bracket the caller holds stays.
    bool readBracket = !session.StrictChangeDetection() && slot_ != nullptr && slot_->Held() == 0;
    if (readBracket) changed = BeginRead();
    // The read lock is never held while waiting, so a writer holding the record can finish.
    bool taken = retryLock([&] { return data_->LockRecord(record); },
                           [&] {
                             if (readBracket) EndRead();
                             SleepMilliseconds(session.LockWaitTime());
                             if (readBracket) {
                               bool refreshed = BeginRead();
                               changed = changed || refreshed;
                             }
                           });
    // The read lock served only to see the table's latest state; holding it would keep every
    // other process from writing.
    if (readBracket) EndRead();
    if (!taken) raise(KURA_RECLOCKFAILED);
    // Unlocks are deferred in a transaction: this lock stays until it ends.
    if (inTransaction_) {
      realRecordHeld_ = true;
      ++realLocksTaken_;
    }
  }
  growBitmap(lockedRecords_, record);
  lockedRecords_.SetBit(record);
  if (IsRecordUnlockPending(record)) pendingUnlocks_.ClearBit(record);
  if (inTransaction_ && !widenTried_ && realLocksTaken_ > kWidenAfterRecordLocks) {
    widenRecordLocks();
  }
  return changed;
}

void TDataTable::UnlockRecord(uint32_t record) {
  if (tableLocked_ || tableUnlockPending_) return;
  if (record == 0 || (!IsRecordLocked(record) && !IsRecordUnlockPending(record))) {
    raise(KURA_UNLOCKFAILED);
  }
  if (inTransaction_) {
    growBitmap(pendingUnlocks_, record);
    pendingUnlocks_.SetBit(record);
  } else if (IsRemote() || isLocalLock(record) || data_->UnlockRecord(record)) {
    if (IsRecordUnlockPending(record)) pendingUnlocks_.ClearBit(record);
    if (isLocalLock(record)) localLocks_.ClearBit(record);
  } else {
    raise(KURA_UNLOCKFAILED);
  }
  if (IsRecordLocked(record)) lockedRecords_.ClearBit(record);
}

void TDataTable::UnlockAll(bool endOfTransaction) {
  TDataBitmap& records = endOfTransaction ? pendingUnlocks_ : lockedRecords_;
  // A word at a time: a transaction that appended many records holds a mark for each. The marks
  // of local locks just go; the other records hold a lock of the system to release.
  std::vector<uint32_t> real;
  records.AppendSetBits(real, nullptr, &localLocks_);
  localLocks_.ClearBitsOf(records);
  if (!endOfTransaction) pendingUnlocks_.ClearBitsOf(records);
  records.ClearAll();
  // One release for all of them: a kernel call per record costs most of a commit.
  if (!real.empty() && !IsRemote() && data_ && data_->IsOpen()) data_->UnlockRecords(real);
  // The records still held get their own locks back as the range goes.
  if (recordRangeHeld_) narrowRecordLocks();
  bool release = endOfTransaction ? tableUnlockPending_ : tableLocked_;
  if (release) {
    if (!IsRemote() && data_ && data_->IsOpen()) data_->UnlockAllRecords();
    tableLocked_ = false;
    tableUnlockPending_ = false;
  }
}

bool TDataTable::LockTable() {
  if (tableLocked_ || anyRecordHeld()) raise(KURA_LOCKED);
  if (tableUnlockPending_) {
    tableLocked_ = true;
    return false;
  }
  bool changed = false;
  if (!IsRemote()) {
    TDataSession& session = GetSession();
    if (!retryLock([&] { return data_->LockAllRecords(); },
                   [&] { SleepMilliseconds(session.LockWaitTime()); })) {
      raise(KURA_LOCKED);
    }
    if (slot_ != nullptr && slot_->Held() == 0) changed = RefreshIfChanged();
  }
  tableLocked_ = true;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!tableLocked_ && !tableUnlockPending_) raise(KURA_UNLOCKFAILED);
  if (inTransaction_) {
    tableUnlockPending_ = true;
  } else {
    if (!IsRemote() && !data_->UnlockAllRecords()) raise(KURA_UNLOCKFAILED);
    tableUnlockPending_ = false;
  }
  tableLocked_ = false;
}

bool TDataTable::LockSemaphore(int32_t number) {
  if (number < 1 || number > fileSettings_.layout.MaxSemaphore) return false;
  auto n = static_cast<uint32_t>(number);
  if (!IsRemote()) {
    TDataSession& session = GetSession();
    if (!retryLock([&] { return data_->LockSemaphore(n); },
                   [&] { SleepMilliseconds(session.LockWaitTime()); })) {
      return false;
    }
  }
  semaphores_.SetBit(n);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t number) {
  if (number < 1 || number > fileSettings_.layout.MaxSemaphore) return false;
  auto n = static_cast<uint32_t>(number);
  if (!semaphores_.GetBit(n)) return false;
  if (!IsRemote() && !data_->UnlockSemaphore(n)) return false;
  semaphores_.ClearBit(n);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  uint32_t n = 0;
  while (semaphores_.FindNext(n)) UnlockSemaphore(static_cast<int32_t>(n));
}

// ---- Read and write brackets ----

bool TDataTable::BeginRead() {
  if (slot_ == nullptr || tableLocked_) return false;
  return slot_->ReadLock() && RefreshIfChanged();
}

bool TDataTable::BeginReadIfFree(bool& refreshed) {
  refreshed = false;
  if (slot_ == nullptr || tableLocked_ || slot_->Held() != 0) return false;
  slot_->ReadLock();
  try {
    refreshed = RefreshIfChanged();
  } catch (...) {
    slot_->ReadUnlock();
    throw;
  }
  return true;
}

void TDataTable::EndRead() {
  if (slot_ == nullptr || tableLocked_) return;
  slot_->ReadUnlock();
}

bool TDataTable::BeginWrite() {
  if (slot_ == nullptr || tableLocked_) return false;
  // Inside a transaction the table holds its transaction byte: nobody else wrote since it began.
  return slot_->WriteLock(!inTransaction_) && RefreshIfChanged();
}

void TDataTable::EndWrite() {
  if (slot_ == nullptr || tableLocked_) return;
  slot_->WriteUnlock(!inTransaction_);
}

// ---- Transactions ----

bool TDataTable::makeLocalLocksReal(bool pendingToo) {
  // The whole record range covers them until the transaction ends (UnlockAll).
  if (recordRangeHeld_) return true;
  bool all = true;
  // Without the pending ones, only the local locks of records still locked.
  std::vector<uint32_t> local;
  localLocks_.AppendSetBits(local, pendingToo ? nullptr : &lockedRecords_);
  for (uint32_t n : local) {
    TDataSession& session = GetSession();
    if (retryLock([&] { return data_->LockRecord(n); },
                  [&] { SleepMilliseconds(session.LockWaitTime()); })) {
      localLocks_.ClearBit(n);
      realRecordHeld_ = true;
    } else {
      all = false;
    }
  }
  return all;
}

void TDataTable::StartTransaction(bool restricted) {
  if (readOnly_ || inTransaction_) return;
  if (!IsRemote()) {
    // Locks of records from here on can stay in this object (see data_table.h); those held
    // already are real ones.
    realRecordHeld_ = anyRecordHeld();
    realLocksTaken_ = 0;
    widenTried_ = false;
    if (exclusive_) WriteChanges();
    if (slot_ != nullptr) {
      if (restricted) {
        if (slot_->TransLock()) RefreshIfChanged();
      } else {
        // The database-wide transaction lock covers this slot's byte; it is marked held there.
        RefreshIfChanged();
      }
    } else {
      RefreshIfChanged();
    }
    committedEnd_ = data_ && data_->IsOpen() ? data_->Header().nextRecordNumber : UINT32_MAX;
  }
  inTransaction_ = true;
}

void TDataTable::Commit(bool forceFlush, bool endTransaction, bool restricted) {
  if (readOnly_ || !inTransaction_) return;
  bool local = !IsRemote();
  // The write makes this transaction's records visible. Their locks held on must be real by then
  // (an intermediate commit keeps the pending ones too, until the transaction ends), or another
  // process could edit them at once.
  if (local && !makeLocalLocksReal(!endTransaction)) raise(KURA_RECLOCKFAILED);
  inTransaction_ = false;
  if (!endTransaction) {
    try {
      if (local) {
        bool bracket = restricted && slot_ != nullptr;
        if (bracket) slot_->WriteLock(false);
        try {
          TFlagScope committing(committingTransaction_);
          WriteChanges(false, false, false, false, forceFlush);
        } catch (...) {
          if (bracket) slot_->WriteUnlock(false);
          throw;
        }
        if (bracket) slot_->WriteUnlock(false);
      }
    } catch (...) {
      inTransaction_ = true;
      throw;
    }
    inTransaction_ = true;
    if (local) committedEnd_ = data_->Header().nextRecordNumber;
  } else if (local) {
    bool bracket = restricted && slot_ != nullptr;
    if (bracket) {
      try {
        slot_->WriteLock(false);
      } catch (...) {
        inTransaction_ = true;
        throw;
      }
    }
    try {
      TFlagScope committing(committingTransaction_);
      WriteChanges(true, false, false, false, forceFlush);
    } catch (...) {
      if (!writeReachedFiles_) {
        // Nothing was written: the transaction goes on, to be committed again or rolled back.
        if (bracket) slot_->WriteUnlock(false);
        inTransaction_ = true;
      } else {
        // The commit is made (the journal finishes it): the transaction is over.
        if (bracket) slot_->WriteUnlock(true);
        UnlockAll(true);
        realRecordHeld_ = false;
      }
      throw;
    }
    if (bracket) slot_->WriteUnlock(true);
  }
  // After an intermediate commit the deferred unlocks stay pending until the transaction ends.
  if (endTransaction) {
    UnlockAll(true);
    realRecordHeld_ = false;
  }
}

void TDataTable::Rollback(bool restricted) {
  if (readOnly_ || !inTransaction_) return;
  inTransaction_ = false;
  bool local = !IsRemote();
  // Units the cache spilled to the files go back to what they held.
  if (local && spillUndo_.Active()) rollBackSpills();
  if (local) DiscardChanges(true, true);
  // A record this transaction appended is gone now, but a lock on it held on stays, as any record
  // lock does; when even that fails, nobody can have written the record and the mark goes.
  if (local && !makeLocalLocksReal(false)) {
    uint32_t n = 0;
    while (localLocks_.FindNext(n)) {
      if (IsRecordLocked(n)) {
        lockedRecords_.ClearBit(n);
        localLocks_.ClearBit(n);
      }
    }
  }
  UnlockAll(true);
  realRecordHeld_ = false;
  if (local && restricted && slot_ != nullptr) slot_->TransUnlock();
}

}  // namespace kura
