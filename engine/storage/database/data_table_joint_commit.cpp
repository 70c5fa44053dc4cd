// TDataTable: its part in a commit over several tables at once (joint_commit_record.h).
#include "engine/library/engine_error_codes.h"
#include "engine/library/flag_scope.h"
#include "engine/library/little_endian.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

// Takes one table through a commit over several. PrepareJointCommit gathers the changed units into
// a sealed journal, marks the data header and fills in a part that identifies the journal. Once
// the record is on the disk, ApplyJointCommit writes the journal into the table's files and
// FinishJointCommit ends or continues the transaction; before that, AbandonJointCommit takes the
// mark back and keeps the changes in the cache.
bool TDataTable::WritesJointly() const {
  if (readOnly_ || !inTransaction_ || IsRemote() || !journalsCommits()) return false;
  if (data_->Header().headerChanged != 0 || data_->DirtyCount() > 0) return true;
  if (index_ && index_->IsOpen() &&
      (index_->Header().headerChanged != 0 || index_->DirtyCount() > 0)) {
    return true;
  }
  return HasBlobs() && blob_ && blob_->IsOpen() &&
         (blob_->Header().headerChanged != 0 || blob_->DirtyCount() > 0);
}

bool TDataTable::TakeJointWriteLock() { return slot_ != nullptr && slot_->WriteLock(false); }

void TDataTable::ReleaseJointWriteLock(bool withTransaction) {
  if (slot_ != nullptr) slot_->WriteUnlock(withTransaction);
}

bool TDataTable::PrepareJointCommit(bool forceFlush, bool endTransaction, TJointCommitPart& part) {
  if (!makeLocalLocksReal(!endTransaction)) raise(KURA_RECLOCKFAILED);
  const bool flush = forceFlush || ForceBufferFlush();
  jointFlush_ = flush;
  // While this is false and committingTransaction_ is set, keepOrDropGathered puts the gathered
  // units back instead of discarding them.
  writeReachedFiles_ = false;
  TFlagScope committing(committingTransaction_);
  uint8_t counter[4];
  journal_.Begin([this]() -> TEngineFile& { return journalFile(true); }, false, true);
  bindJournal(&journal_);
  bool marked = false;
  try {
    data_->ReadBufferAt(0, counter, sizeof counter);
    writeChangedUnits(false, false, false);
    // The data header's write ends every journaled commit: it clears the mark.
    if (!journal_.Empty() && !journal_.CoversDataHeader()) data_->WriteHeader(true);
    bindJournal(nullptr);
    // Nothing to write: no mark is set and part stays unfilled, so false means the table has no
    // share in the record.
    if (journal_.Empty()) {
      journal_.Clear();
      forEachTableFile([](TBufferedFile& file) { file.ForgetGathered(); });
      return false;
    }
    journal_.Finish();
    // Flushed before the mark, so that a mark on the disk has a whole journal behind it.
    if (flush) flushOrRaise(journalFile(true));
    // Set before the write, since a write that fails may still have changed the byte.
    marked = true;
    data_->WriteBufferAt(kCommitPendingOffset, &kJointCommitPending, 1);
    if (flush) flushOrRaise(*data_);
  } catch (...) {
    bindJournal(nullptr);
    journal_.Clear();
    if (marked) {
      try {
        const uint8_t clear = 0;
        data_->WriteBufferAt(kCommitPendingOffset, &clear, 1);
      } catch (...) {
        // Without its record the mark means no commit anyway.
      }
    }
    keepOrDropGathered();
    throw;
  }
  part.table = name_;
  part.journalChecksum = journal_.Checksum();
  part.journalLength = journal_.Length();
  // The counter read from the file before the commit's writes. With base 41 and final 42,
  // jointCommitConfirmed accepts a header at either value, but not at 43.
  part.baseCount = DecodeFixed32(counter);
  part.finalCount = data_->Header().changeCount;
  return true;
}

void TDataTable::AbandonJointCommit() noexcept {
  journal_.Clear();
  writeReachedFiles_ = false;
  try {
    const uint8_t clear = 0;
    data_->WriteBufferAt(kCommitPendingOffset, &clear, 1);
    if (jointFlush_) data_->Flush();
  } catch (...) {
    // Without its record the mark means no commit anyway.
  }
  try {
    // The flag set in PrepareJointCommit ended with that call; without it the changes would be
    // dropped.
    TFlagScope committing(committingTransaction_);
    keepOrDropGathered();
  } catch (...) {
    // The failure that stopped the commit is the one to report.
  }
}

void TDataTable::ApplyJointCommit(bool trimBuffers) {
  // The record is on the disk: the commit is made, and the journal finishes whatever fails now.
  writeReachedFiles_ = true;
  try {
    applyJournal(jointFlush_);
  } catch (...) {
    journal_.Clear();
    // With writeReachedFiles_ set this drops the cache, as the files may already hold part of the
    // commit.
    keepOrDropGathered();
    throw;
  }
  journal_.Clear();
  forEachTableFile([trimBuffers](TBufferedFile& file) {
    file.ForgetGathered();
    if (trimBuffers) file.Trim();
  });
  retireSpills();
}

void TDataTable::FinishJointCommit(bool endTransaction) {
  if (!endTransaction) {
    // The transaction goes on with its locks; only its committed end moves up to the records just
    // written.
    if (data_ && data_->IsOpen()) committedEnd_ = data_->Header().nextRecordNumber;
    return;
  }
  inTransaction_ = false;
  UnlockAll(true);
  realRecordHeld_ = false;
}

}  // namespace kura
