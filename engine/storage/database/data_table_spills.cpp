// TDataTable: the undo file of an exclusive table's spills (spill_undo.h).
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

std::string TDataTable::undoPath() const { return FilePath(std::string(kSpillUndoExtension)); }

// Hands a range to the undo log before the cache overwrites it, so that rollBackSpills can put the
// old bytes back. This is done only for an exclusive table that journals its commits.
void TDataTable::BeforeSpill(TBufferedFile& file, int64_t offset, int64_t count) {
  if (!exclusive_ || !journalsCommits()) return;
  // 3 stands for no match, and such a file is passed over. 0, 1 and 2 follow the order of the
  // files array below and are cast to TJournalTarget when a file is read or restored.
  uint8_t target = 3;
  if (&file == data_.get()) target = 0;
  if (&file == index_.get()) target = 1;
  if (&file == blob_.get()) target = 2;
  if (target > 2) return;
  spillUndo_.Save(
      target, offset, count, file.GetUnitSize(),
      [this] {
        auto undo =
            std::make_unique<TEngineFile>(GetSession().Engine().FileServices(), undoPath(), false);
        undo->SetExclusive(true);
        undo->CreateFile();
        return undo;
      },
      [this] {
        TSpillUndo::TBase base;
        uint8_t counter[4];
        data_->ReadBufferAt(0, counter, sizeof counter);
        // The data file's first four bytes are its change counter; rollBackSpills applies the undo
        // only while the file still has this value.
        base.changeCount = DecodeFixed32(counter);
        TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
        for (size_t i = 0; i < 3; ++i) {
          if (files[i] != nullptr && files[i]->IsOpen()) base.sizes[i] = files[i]->Size();
        }
        return base;
      },
      [this](uint8_t which, int64_t at, uint8_t* bytes, int64_t length) {
        entryFile(static_cast<TJournalTarget>(which)).ReadBufferAt(at, bytes, length);
      },
      ForceBufferFlush());
}

void TDataTable::retireSpills() {
  if (!spillUndo_.Active()) return;
  spillUndo_.Reset();
  // A stale undo file is ignored (the counter moved on); deleting it only tidies the folder.
  try {
    TEngineFile undo(GetSession().Engine().FileServices(), undoPath(), false);
    if (undo.Exists()) undo.Delete();
  } catch (const EKuraEngineError&) {
  }
}

// Returns true only when the saved bytes were put back. An undo file that does not apply is still
// deleted, unless the table is read-only.
bool TDataTable::rollBackSpills() {
  spillUndo_.Reset();
  if (database_.IsMemory() || temporary_ || scratch_ || !data_ || !data_->IsOpen()) return false;
  TEngineFile undo(GetSession().Engine().FileServices(), undoPath(), false);
  if (!undo.Exists()) return false;
  // Nothing may be written: the table is read as its files stand.
  if (readOnly_) return false;
  TSpillUndo::TBase base;
  std::vector<uint8_t> image;
  std::vector<TSpillUndo::TEntry> entries;
  undo.SetExclusive(exclusive_);
  undo.Open();
  const bool whole = TSpillUndo::Read(undo, base, image, entries);
  undo.Close();
  uint8_t head[kCommitPendingOffset + 1];
  data_->ReadBufferAt(0, head, sizeof head);
  // With 41 saved and 42 in the file, the table has changed since the undo began, so no entry is
  // written. A commit-pending byte other than 0 rules the undo out as well.
  const bool current =
      whole && DecodeFixed32(head) == base.changeCount && head[kCommitPendingOffset] == 0;
  if (current) {
    for (const TSpillUndo::TEntry& entry : entries) {
      entryFile(static_cast<TJournalTarget>(entry.target))
          .WriteBufferAt(entry.offset, entry.bytes.data(),
                         static_cast<int64_t>(entry.bytes.size()));
    }
    TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
    for (size_t i = 0; i < 3; ++i) {
      TBufferedFile* file = files[i];
      if (file == nullptr || !file->IsOpen() || base.sizes[i] < 0) continue;
      if (file->Size() > base.sizes[i]) {
        TFileLockGuard guard(*file);
        file->Seek(0, base.sizes[i]);
        file->WriteBuffer(nullptr, 0);
      }
      if (ForceBufferFlush()) flushOrRaise(*file);
    }
    // Cached units may still hold what was rolled back, so they go before the headers are read
    // again.
    forEachTableFile([](TBufferedFile& file) { file.FreeAllBuffers(); });
    ReadHeaders();
  }
  // Deleted last: an exception during the restore leaves the undo file in place for a later call.
  undo.Delete();
  return current;
}

}  // namespace kura
