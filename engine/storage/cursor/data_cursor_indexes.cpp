// TDataCursor: the current index, the key and tree forwards, and the rebuild of the default
// indexes of a table whose index file was made anew.
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"

namespace kura {

// Selects the index that gives the cursor its order, passes key and index questions on to the
// table's objects, and refills the primary index from the records. SetCurrentIndex comes before
// any key work, because BuildKey and CompareKeys follow the layout it sets. RebuildDefaultIndexes
// defines the indexes and brackets the work as one write, with RebuildPrimaryIndex doing the
// record walk inside it.
void TDataCursor::SetCurrentIndex(int slot) {
  TIndexFile* index = table_ != nullptr ? table_->IndexFile() : nullptr;
  if (keys_ == nullptr || index == nullptr) raise(KURA_INVALIDINDEXNAME);
  // With two secondary indexes, slots 0 to 2 pass, besides the two special slots.
  bool defined = slot == kPhysicalOrderSlot || slot == kFullTextIndexSlot ||
                 (slot >= 0 && slot <= index->GetSecondaryIndexCount());
  if (!defined) raise(KURA_INVALIDINDEXNAME, std::to_string(slot));
  keys_->SetKeyLayout(slot);
  currentIndex_ = slot;
}

void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) const {
  keys_->BuildKey(record, key);
}

int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const {
  return keys_->CompareKeys(a, b, length);
}

// Without keys the size is 4, the width of the record number that serves as key in physical order.
uint16_t TDataCursor::GetBookmarkSize() const {
  return keys_ != nullptr ? keys_->GetBookmarkSize() : 4;
}

bool TDataCursor::IsUniqueIndex(int slot) const { return tree_->IsUniqueIndex(slot); }

bool TDataCursor::PrimaryIsRecordID() const { return table_->IndexFile()->PrimaryIsRecordID(); }

// The slot is checked against the fixed number of slots, not against the indexes defined now.
const TIndexDescriptor& TDataCursor::GetIndexDefinition(int slot) const {
  if (table_ == nullptr || slot < 0 || slot >= kIndexSlotCount)
    raise(KURA_INVALIDINDEXNAME, std::to_string(slot));
  return table_->IndexFile()->GetIndexDescriptor(slot);
}

std::string TDataCursor::GetTablePassword() const {
  return table_ != nullptr ? table_->GetPassword() : std::string();
}

int TDataCursor::GetSecondaryIndexCount() const {
  return table_->IndexFile()->GetSecondaryIndexCount();
}

void TDataCursor::SetSecondaryIndexCount(int count) {
  table_->IndexFile()->SetSecondaryIndexCount(count);
}

void TDataCursor::RebuildPrimaryIndex() {
  TDataFile& data = *table_->DataFile();
  data.SetActiveRecordCount(0);
  SetCurrentIndex(kPrimaryIndexSlot);
  // Sized after the switch above, since the key size depends on the layout.
  std::vector<uint8_t> key(keys_->KeySize());
  uint32_t active = 0;
  // A next number of 6 means records 1 to 5; if one is deleted, the final active count is 4.
  uint32_t recordCount = data.Header().nextRecordNumber - 1;
  for (uint32_t i = 1; i <= recordCount; ++i) {
    // The write lock is held: no other writer can change the table under the rebuild, so the
    // reads go without the cursor's change detection.
    TBuffer* buffer = nullptr;
    data.GetBuffer(nullptr, 0, buffer, 1, true, i);
    auto& record = static_cast<TRecord&>(*buffer);
    bool deleted = record.GetStatus() == kRecordStatusDeleted;
    // The key is built while the buffer is still held, as the record's bytes lie in it.
    if (!deleted) keys_->BuildKey(record.Data(), key.data());
    data.ReleaseBuffer(buffer);
    if (deleted) continue;
    ++active;
    tree_->InsertKey(key.data(), i);
  }
  data.SetActiveRecordCount(active);
  SetCurrentIndex(kPhysicalOrderSlot);
}

void TDataCursor::RebuildDefaultIndexes() {
  TIndexFile& index = *table_->IndexFile();
  // Stands outside the try, so EndWrite runs only for a write that began.
  BeginWrite();
  try {
    try {
      index.SetIndexDefinition(kPrimaryIndexSlot, DefaultPrimaryIndex());
      RebuildPrimaryIndex();
      index.SetIndexDefinition(kFullTextIndexSlot, EmptyFullTextIndex());
      index.MarkHeaderChanged();
    } catch (...) {
      // A failed rebuild is flushed too; should this flush throw, the outer handler still ends the
      // write.
      FlushBuffers(true, false, true, true, false);
      throw;
    }
    FlushBuffers(true, false, true, true, false);
  } catch (...) {
    EndWrite();
    throw;
  }
  EndWrite();
}

}  // namespace kura
