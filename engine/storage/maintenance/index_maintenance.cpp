// TDataCursor: adding a secondary index to a table with records, and deleting an index with the
// pages of its tree.
//
// A unique index that meets duplicates removes records, and removing a record cannot be undone
// by putting the index file back. So the build inserts every key first and only marks the
// records whose key is taken; the marked records are removed once the build has completed. A
// build that is stopped, or that fails, then has changed nothing but the index file, and the
// index file goes back to the backup taken before the build.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/index_page_codec.h"
#include "platform/os_error_codes.h"

namespace kura {

void TDataCursor::completeNewIndex(TIndexDescriptor& definition) {
  if (TrimBlanks(definition.name).empty()) raise(KURA_INDEXNAMEREQUIRED);
  // The checks of table creation, with the new definition as the only secondary index: its
  // name, its key fields against the table's fields and its key width against the page size.
  std::vector<TIndexDescriptor> indexes{DefaultPrimaryIndex(), definition};
  TIndexDescriptor fullText = EmptyFullTextIndex();
  const TDataFile& data = *table_->DataFile();
  ValidateIndexDefinitions(definitionNames(), indexes, fullText, data.FieldDescriptors(),
                           data.Header().indexPageSize);
  definition = indexes[1];
}

void TDataCursor::AddSecondaryIndex(TIndexDescriptor& definition, bool dropDuplicates,
                                    uint8_t firstOption, uint8_t secondOption) {
  CommitPendingTransaction();
  RequireExclusive();
  RequireWritable();
  if (!open_) raise(KURA_OSENOENT);  // a closed cursor has no table to work on
  completeNewIndex(definition);
  const int remembered = currentIndex_;
  if (IsRemote()) {
    runRemote([&] {
      BeginPositionedRequest(REQUEST_ADDSECONDARYINDEX);
      TRemoteMessage& request = GetSession().Request();
      uint8_t bytes[kIndexDescriptorSize];
      EncodeIndexDescriptor(definition, bytes);
      request.WriteItem(bytes, kIndexDescriptorSize);
      request.WriteUInt8(secondOption);
      if (GetServerVersion() >= kVersionIndexOptions) request.WriteUInt8(firstOption);
      remoteBuildStopped_ = false;
      Exchange();
      // A build stopped through the data-loss callback was undone on the server.
      if (!remoteBuildStopped_) table_->IndexFile()->AddIndexDefinition(definition);
      rangeSet_ = false;
      ReadCursorState();
    });
    kept_.clear();
    SetCurrentIndex(remembered);
    return;
  }
  TIndexFile& index = *table_->IndexFile();
  table_->BackupIndexFile(directory_);
  try {
    index.AddIndexDefinition(definition);
  } catch (...) {
    table_->RestoreIndexFile(directory_, true, true);
    throw;
  }
  buildNewIndex(index.GetSecondaryIndexCount(), dropDuplicates);
  endIndexMaintenance(remembered);
}

void TDataCursor::restoreIndexBackup() {
  TIndexFile& index = *table_->IndexFile();
  DiscardBuffers(false, false);
  table_->RestoreIndexFile(directory_, false, true);
  table_->DiscardChanges(false, true);
  index.ReadDescriptors();
  keys_->SetKeyLayout(kPhysicalOrderSlot);
  currentIndex_ = kPhysicalOrderSlot;
}

void TDataCursor::buildNewIndex(int slot, bool dropDuplicates) {
  TIndexFile& index = *table_->IndexFile();
  TDataFile& data = *table_->DataFile();
  const std::string name = index.GetIndexDescriptor(slot).name;
  bool continueOn = true;
  bool stopAsking = false;
  std::vector<uint32_t> duplicates;
  auto restore = [&] { restoreIndexBackup(); };
  try {
    const bool unique = IsUniqueIndex(slot);
    const uint32_t count = data.Header().nextRecordNumber - 1;
    uint8_t* key = scratchKey(0);
    int lastReported = 0;
    SetCurrentIndex(slot);
    for (uint32_t n = 1; n <= count && continueOn; ++n) {
      TRecord* record = FetchRecord(n, 1, false);
      const bool deleted = record->GetStatus() == kRecordStatusDeleted;
      if (!deleted) BuildKey(record->Data(), key);
      ReleaseRecord(record);
      if (deleted) continue;
      if (unique && Tree().KeyExists(key)) {
        if (!dropDuplicates && !stopAsking) {
          ReportDataLoss(dlcKeyViolation, name, continueOn, stopAsking);
        }
        if (continueOn) duplicates.push_back(n);
      } else {
        Tree().InsertKey(key, n);
      }
      const int percent = static_cast<int>(std::lround(100.0 * n / count));
      if (percent >= lastReported + GetProgressStep()) {
        ReportProgress(percent);
        lastReported = percent;
      }
    }
    if (count > 0 && lastReported != 100) ReportProgress(100);
    if (!continueOn) {
      restore();
      return;
    }
    // Every key is in: only now do the records whose key was taken leave the table.
    for (uint32_t n : duplicates) {
      TRecord* record = FetchRecord(n, 0, false);
      try {
        RemoveRecordPhysically(record, slot);
      } catch (...) {
        ReleaseRecord(record);
        throw;
      }
      ReleaseRecord(record);
    }
    index.MarkDescriptorsChanged();
    FlushBuffers(true, false, true, true, false);
  } catch (...) {
    restore();
    throw;
  }
  table_->RestoreIndexFile(directory_, true, true);
}

void TDataCursor::endIndexMaintenance(int slot) {
  rangeSet_ = false;
  rangeStartKey_.clear();
  rangeEndKey_.clear();
  kept_.clear();
  if (IsRemote()) {
    SetCurrentIndex(slot);
    return;
  }
  SetCurrentIndex(slot == kNoIndexChosen ? kPrimaryIndexSlot : slot);
  computeRangeBounds();
  SetToBegin();
}

void TDataCursor::DeleteIndex(const std::string& name) {
  RequireExclusive();
  RequireWritable();
  if (!open_) raise(KURA_OSENOENT);  // a closed cursor has no table to work on
  TIndexFile& index = *table_->IndexFile();
  int slot = -1;
  for (int k = 0; k <= index.GetSecondaryIndexCount(); ++k) {
    if (SameTextAscii(TrimBlanks(index.GetIndexDescriptor(k).name), TrimBlanks(name))) {
      slot = k;
      break;
    }
  }
  if (slot < 0) raise(KURA_INVALIDINDEXNAME, name);
  if (IsRemote()) {
    runRemote([&] {
      BeginPositionedRequest(REQUEST_DELETEINDEX);
      GetSession().Request().WriteString(name);
      Exchange();
      rangeSet_ = false;
      RemoveIndex(slot, false, true);
      SetCurrentIndex(kPrimaryIndexSlot);
      ReadCursorState();
    });
    kept_.clear();
    return;
  }
  BeginWrite();
  try {
    rangeSet_ = false;
    RemoveIndex(slot, true, true);
    FlushBuffers(true, false, true, true, false);
  } catch (...) {
    EndWrite();
    throw;
  }
  EndWrite();
  endIndexMaintenance(kPrimaryIndexSlot);
}

void TDataCursor::RemoveIndex(int slot, bool rebuildPrimary, bool removeSlot) {
  TIndexFile& index = *table_->IndexFile();
  const bool defaultPrimary = index.PrimaryIsRecordID();
  const int previous = currentIndex_;
  const bool ownsTree = slot != kPrimaryIndexSlot || !defaultPrimary;
  if (!IsRemote() && ownsTree) {
    SetCurrentIndex(slot);
    const uint32_t root = index.GetRootPage(slot);
    if (root > 0) FreePageSubtree(root);
    index.SetRootPage(slot, 0);
  }
  index.DeleteIndexDefinition(slot, removeSlot);
  int back = previous;
  if (back != kPhysicalOrderSlot && back != kNoIndexChosen && back != kFullTextIndexSlot) {
    if (back == slot) back = kPrimaryIndexSlot;
    if (back > slot && removeSlot && slot != kPrimaryIndexSlot) --back;
  }
  if (!IsRemote() && slot == kPrimaryIndexSlot && !defaultPrimary && rebuildPrimary) {
    RebuildPrimaryIndex();
  }
  if (back != kNoIndexChosen) SetCurrentIndex(back);
}

void TDataCursor::FreePageSubtree(uint32_t page) {
  // An explicit stack instead of recursion: a damaged tree can be deep or even cyclic, and the
  // page count bounds the walk.
  std::vector<uint32_t> pending{page};
  uint64_t visited = 0;
  const uint64_t limit = table_->IndexFile()->GetUnitCount() + 1;
  while (!pending.empty()) {
    const uint32_t number = pending.back();
    pending.pop_back();
    if (++visited > limit) table_->IndexFile()->RaiseBuffersCorrupt();
    TPage* current = nullptr;
    if (!Tree().ReadPage(number, current)) table_->IndexFile()->RaiseBuffersCorrupt();
    if (!IsLeafPageType(current->GetPageType())) {
      for (int i = current->GetKeyCount(); i >= 1; --i) pending.push_back(current->GetPointer(i));
    }
    Tree().FreePage(current);
    Tree().ReleasePage(current);
  }
}

}  // namespace kura
