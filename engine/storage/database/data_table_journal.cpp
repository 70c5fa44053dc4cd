// TDataTable: its commits through the commit journal (commit_journal.h), and the journal's use
// after a writer died or the machine lost power in the middle of a commit.
//
// A commit that waits for the disk costs one flush of the journal and one of each table file it
// wrote. The order that makes this safe:
//   1. the sealed journal is written and flushed: from here on it is the commit's durable mark;
//   2. the mark byte is set in the data header (for the live processes: one killed from here on
//      leaves the mark, and the next reader finishes the commit);
//   3. the entries are written in place, the data header's last (it clears the mark);
//   4. each file written is flushed once;
//   5. the journal is retired (its head no longer names a journal).
// A power loss between 1 and 4 can keep any part of the writes of 2 and 3. Whatever it kept, the
// data header's change counter stands at the commit's base value (its header did not reach the
// disk) or its final one, and the sealed journal is whole, so the next open writes it again. A
// power loss after 4 can keep the journal unretired: writing it again then changes nothing, as
// long as no write outside a journal followed; such a write therefore first retires the journal
// for good (retireJournalDurably). A later journaled commit moves the counter on, or replaces the
// journal before anything is written in place.
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/coalesced_writes.h"
#include "engine/storage/tables/data_header.h"
#include "platform/os_file_info.h"

namespace kura {

namespace {

// What the head of a journal file said when it was last read, kept per file while the file's
// stamp stays the same. Every open of a table on disk asks whether its journal is a sealed one
// that the data header's change counter still matches; the answer is nearly always no (the
// journal was retired, or belongs to an older commit), and with this it costs one stat instead
// of opening and reading the journal. Any write of the journal, by any process, changes its stamp.
// Shared by the whole process; safe to use from any thread.
class TKnownSeals {
 public:
  struct TSeal {
    TFileStamp stamp;
    bool sealed = false;
    uint32_t baseCount = 0;
    uint32_t finalCount = 0;
  };

  // True, with seal, when the head of the journal path was read while it had stamp.
  bool Find(const std::string& path, const TFileStamp& stamp, TSeal& seal) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = seals_.find(path);
    if (found == seals_.end() || !found->second.stamp.SameAs(stamp)) return false;
    seal = found->second;
    return true;
  }

  // Keeps seal, read after seal.stamp was taken, when that stamp is settled.
  void Keep(const std::string& path, const TSeal& seal) {
    if (!seal.stamp.settled) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (seals_.size() >= kMaxSeals) seals_.clear();
    seals_[path] = seal;
  }

 private:
  static constexpr size_t kMaxSeals = 1024;
  std::mutex mutex_;
  std::unordered_map<std::string, TSeal> seals_;
};

TKnownSeals& knownSeals() {
  static TKnownSeals seals;
  return seals;
}

}  // namespace

void TDataTable::deleteJournalFile() {
  // Without a commit marked in progress the journal holds nothing anyone needs.
  journalFile_.reset();
  journalMayBeLive_ = false;
  spillUndo_.Reset();
  if (database_.IsMemory()) return;
  TEngineFile file(GetSession().Engine().FileServices(),
                   FilePath(std::string(kCommitJournalExtension)), false);
  if (file.Exists()) file.Delete();
  TEngineFile undo(GetSession().Engine().FileServices(), undoPath(), false);
  if (undo.Exists()) undo.Delete();
}

bool TDataTable::journalsCommits() const {
  return fileSettings_.engine.WriteCommitJournal && !database_.IsMemory() && !temporary_ &&
         !scratch_ && data_ && data_->IsOpen();
}

void TDataTable::bindJournal(IWriteSink* sink) {
  data_->SetWriteSink(sink, static_cast<uint8_t>(TJournalTarget::Data));
  if (index_) index_->SetWriteSink(sink, static_cast<uint8_t>(TJournalTarget::Index));
  if (blob_) blob_->SetWriteSink(sink, static_cast<uint8_t>(TJournalTarget::Blob));
}

TEngineFile& TDataTable::journalFile(bool create) {
  if (journalFile_ && journalFile_->IsOpen()) return *journalFile_;
  journalFile_ = std::make_unique<TEngineFile>(
      GetSession().Engine().FileServices(), FilePath(std::string(kCommitJournalExtension)), false);
  journalFile_->SetExclusive(exclusive_);
  // Made under the table's write lock only, so nobody else can be making or reading it then.
  if (create && !journalFile_->Exists()) {
    journalFile_->CreateFile();
    journalFile_->Close();
  }
  journalFile_->Open();
  return *journalFile_;
}

void TDataTable::forEachTableFile(const std::function<void(TBufferedFile&)>& visit) {
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(data_.get()), static_cast<TBufferedFile*>(index_.get()),
        static_cast<TBufferedFile*>(blob_.get())}) {
    if (file != nullptr && file->IsOpen()) visit(*file);
  }
}

void TDataTable::keepOrDropGathered() {
  if (!writeReachedFiles_ && committingTransaction_) {
    // Nothing reached the table's files: the transaction's changes stay in the cache, to be
    // committed again or rolled back.
    forEachTableFile([](TBufferedFile& file) { file.RestoreGathered(); });
    MarkChanged(true, true, true);
    if (data_ && data_->IsOpen()) data_->MarkDescriptorsChanged();
    if (index_ && index_->IsOpen()) index_->MarkDescriptorsChanged();
    return;
  }
  // The files hold the mark (the next read of the table finishes the commit from the journal) or
  // nothing of a write that is reported as failed: either way the cache is to be read anew.
  forEachTableFile([](TBufferedFile& file) { file.ForgetGathered(); });
  try {
    DiscardChanges(false, true);
  } catch (...) {
    // The failed write is the one to report.
  }
}

void TDataTable::flushOrRaise(TEngineFile& file) {
  if (!file.Flush()) raise(KURA_WRITEERR);
}

void TDataTable::flushWritten(uint8_t written) {
  TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
  auto wasWritten = [&](int i) {
    return (written & (1 << i)) != 0 && files[i] != nullptr && files[i]->IsOpen();
  };
  // The index and BLOB files' writing is under way before the data file's flush waits: the disk
  // writes the files side by side instead of one after another.
  for (int i = 1; i < 3; ++i) {
    if (wasWritten(i)) files[i]->StartFlush();
  }
  for (int i = 0; i < 3; ++i) {
    if (wasWritten(i)) flushOrRaise(*files[i]);
  }
}

void TDataTable::writeJournaled(bool flush) {
  if (flush) {
    // Units the cache wrote back before the commit reach the disk before the journal that counts
    // on them.
    if (spillUndo_.Active()) forEachTableFile([this](TBufferedFile& file) { flushOrRaise(file); });
    // The counter the data header holds on the disk now, and the one this commit writes.
    uint8_t counter[4];
    data_->ReadBufferAt(0, counter, sizeof counter);
    journal_.Finish(DecodeFixed32(counter), data_->Header().changeCount);
    flushOrRaise(journalFile(true));
  } else {
    journal_.Finish();
  }
  const uint8_t mark = 1;
  // From here on the commit is made: whatever fails, the journal finishes it.
  writeReachedFiles_ = true;
  data_->WriteBufferAt(kCommitPendingOffset, &mark, 1);
  applyJournal(flush);
}

void TDataTable::applyJournal(bool flush) {
  bool headerPhase = false;
  uint8_t written = 1;
  // Each file's entries are written in runs, a few system calls for a commit of records spread
  // over the table. The entries over the data header come last: the runs are written before
  // them, and they are written one by one, as the last of them clears the mark.
  // The runs keep the entries' bytes where the journal hands them: in its memory, or in the
  // part of its file read back, which the runs are written from before the next part is read.
  std::optional<TCoalescedWrites> runs[3];
  const std::function<void()> writeRuns = [&] {
    for (std::optional<TCoalescedWrites>& fileRuns : runs) {
      if (fileRuns) fileRuns->Flush();
    }
  };
  const bool whole = journal_.ForEachEntry(
      [&](const TJournalEntry& entry) {
        if (entry.OverDataHeader()) {
          writeRuns();
          written |= writeEntry(entry, false, headerPhase);
          return;
        }
        const auto target = static_cast<size_t>(entry.target);
        if (!runs[target]) runs[target].emplace(entryFile(entry.target));
        runs[target]->AddBorrowed(entry.offset, entry.bytes);
        written |= static_cast<uint8_t>(1u << target);
      },
      writeRuns);
  writeRuns();
  // A journal file that does not read back as written leaves the mark set (the header is written
  // last) and the commit unfinished: it must not be reported as made.
  if (!whole) raise(KURA_READERR);
  if (!flush) return;
  flushWritten(written);
  // The commit is on the disk. A journal left unretired is harmless (see above): a failure to
  // retire it does not make the commit fail.
  journalMayBeLive_ = true;
  try {
    TCommitJournal::Retire(journalFile(true));
  } catch (const EKuraEngineError&) {
    // Retired for good before the next write outside the journal.
  }
}

uint8_t TDataTable::writeEntry(const TJournalEntry& entry, bool flushBeforeHeader,
                               bool& headerPhase) {
  if (flushBeforeHeader && !headerPhase && entry.OverDataHeader()) {
    // Everything else is on the disk before the header that clears the mark.
    TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
    for (TBufferedFile* file : files) {
      if (file != nullptr && file->IsOpen()) flushOrRaise(*file);
    }
    headerPhase = true;
  }
  entryFile(entry.target)
      .WriteBufferAt(entry.offset, entry.bytes.data(), static_cast<int64_t>(entry.bytes.size()));
  return static_cast<uint8_t>(1u << static_cast<unsigned>(entry.target));
}

TBufferedFile& TDataTable::entryFile(TJournalTarget target) {
  TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
  TBufferedFile* file = files[static_cast<size_t>(target)];
  if (file == nullptr || !file->IsOpen()) raise(KURA_HEADERCORRUPT);
  return *file;
}

bool TDataTable::jointCommitConfirmed() {
  if (database_.IsMemory()) return false;
  const std::string path = FilePath(std::string(kCommitJournalExtension));
  TEngineFile probe(GetSession().Engine().FileServices(), path, false);
  if (!probe.Exists()) return false;
  probe.SetExclusive(exclusive_);
  probe.SetReadOnly(true);
  probe.Open();
  uint32_t checksum = 0;
  uint64_t length = 0;
  if (!TCommitJournal::Identify(probe, checksum, length)) return false;
  const uint32_t count = data_->Header().changeCount;
  for (const TJointCommitPart& part :
       FindJointCommitParts(GetSession().Engine(), database_.Directory(), name_)) {
    if (part.journalChecksum == checksum && part.journalLength == length &&
        (count == part.baseCount || count == part.finalCount)) {
      return true;
    }
  }
  return false;
}

void TDataTable::finishInterruptedCommit() {
  if (data_->Header().commitPending == kJointCommitPending && !jointCommitConfirmed()) {
    // The joint commit never reached its record: none of its tables takes it. The files hold
    // nothing of it but the mark.
    if (readOnly_) return;
    const uint8_t clear = 0;
    data_->WriteBufferAt(kCommitPendingOffset, &clear, 1);
    if (ForceBufferFlush()) flushOrRaise(*data_);
    data_->ReadHeader();
    return;
  }
  if (readOnly_) raise(KURA_HEADERCORRUPT);
  bool flush = ForceBufferFlush();
  bool headerPhase = false;
  bool whole = TCommitJournal::Replay(journalFile(false), [&](const TJournalEntry& entry) {
    // A lost index file was made anew and is rebuilt from the records: its old pages do not fit.
    if (entry.target == TJournalTarget::Index && indexesMissing_) return;
    writeEntry(entry, flush, headerPhase);
  });
  if (!whole) raise(KURA_HEADERCORRUPT);
  const uint8_t clear = 0;
  data_->WriteBufferAt(kCommitPendingOffset, &clear, 1);
  if (flush) flushOrRaise(*data_);
  data_->ReadHeader();
}

bool TDataTable::finishInterruptedCommitLocked() {
  bool tookRead = slot_ != nullptr && slot_->Held() == 0 && slot_->ReadLock();
  try {
    // With the lock just taken, a live writer may have finished meanwhile.
    if (tookRead) data_->ReadHeader();
    bool pending = data_->Header().commitPending != 0;
    if (pending) finishInterruptedCommit();
    if (tookRead) slot_->ReadUnlock();
    return pending;
  } catch (...) {
    if (tookRead) slot_->ReadUnlock();
    throw;
  }
}

bool TDataTable::finishSealedCommit() {
  if (database_.IsMemory() || temporary_ || scratch_) return false;
  const std::string path = FilePath(std::string(kCommitJournalExtension));
  TKnownSeals::TSeal seal;
  if (!GetFileStamp(path, seal.stamp)) return false;
  journalMayBeLive_ = true;
  const uint32_t count = data_->Header().changeCount;
  auto matches = [&] {
    return seal.sealed && (count == seal.baseCount || count == seal.finalCount);
  };
  if (knownSeals().Find(path, seal.stamp, seal) && !matches()) return false;
  TEngineFile probe(GetSession().Engine().FileServices(), path, false);
  probe.SetExclusive(exclusive_);
  probe.SetReadOnly(true);
  probe.Open();
  seal.sealed = TCommitJournal::ReadSeal(probe, seal.baseCount, seal.finalCount);
  knownSeals().Keep(path, seal);
  if (!matches()) return false;
  if (readOnly_) {
    // Nothing may be written: the table is usable only when the journal would change nothing.
    bool differs = false;
    std::vector<uint8_t> held;
    TCommitJournal::Replay(probe, [&](const TJournalEntry& entry) {
      if (differs || (entry.target == TJournalTarget::Index && indexesMissing_)) return;
      TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
      TBufferedFile* file = files[static_cast<size_t>(entry.target)];
      held.resize(entry.bytes.size());
      differs = file == nullptr || !file->IsOpen() ||
                file->ReadBufferAt(entry.offset, held.data(), static_cast<int64_t>(held.size()),
                                   true) != static_cast<int64_t>(held.size()) ||
                !std::equal(held.begin(), held.end(), entry.bytes.begin());
    });
    if (differs) raise(KURA_HEADERCORRUPT);
    return false;
  }
  probe.Close();
  bool headerPhase = false;
  uint8_t written = 1;
  TEngineFile& file = journalFile(false);
  bool whole = TCommitJournal::Replay(file, [&](const TJournalEntry& entry) {
    if (entry.target == TJournalTarget::Index && indexesMissing_) return;
    written |= writeEntry(entry, true, headerPhase);
  });
  // A journal cut short by the power loss never reached the table's files.
  if (!whole) return false;
  flushWritten(written);
  TCommitJournal::Retire(file);
  flushOrRaise(file);
  journalMayBeLive_ = false;
  return true;
}

void TDataTable::retireJournalDurably() {
  if (!journalMayBeLive_) return;
  // Files kept in memory never had a journal on disk (nothing to ask the disk for).
  if (!database_.IsMemory() && !temporary_ && !FilesInMemory()) {
    TEngineFile probe(GetSession().Engine().FileServices(),
                      FilePath(std::string(kCommitJournalExtension)), false);
    uint32_t baseCount = 0;
    uint32_t finalCount = 0;
    if (probe.Exists() && TCommitJournal::ReadSeal(journalFile(false), baseCount, finalCount)) {
      TCommitJournal::Retire(journalFile(false));
      flushOrRaise(journalFile(false));
    }
  }
  journalMayBeLive_ = false;
}

}  // namespace kura
