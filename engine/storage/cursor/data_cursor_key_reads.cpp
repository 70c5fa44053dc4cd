// TDataCursor: walks over the keys of the current index that read no record. Where every field a
// reader needs is a key field whose key form holds its value exactly, the values are taken back
// from the keys: the leaf pages are all the walk reads, not the (wider) records they point at.
#include <algorithm>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/key_encoding.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/data_file.h"

namespace kura {

bool TDataCursor::IndexKeyHoldsFields(int slot, const std::vector<int16_t>& fields) const {
  if (!open_ || IsRemote() || table_ == nullptr || slot < 0 || slot >= kFullTextIndexSlot ||
      slot > GetSecondaryIndexCount()) {
    return false;
  }
  const TIndexDescriptor& index = GetIndexDefinition(slot);
  const std::vector<TFieldDescriptor>& tableFields = table_->DataFile()->FieldDescriptors();
  const int count = std::min<int>(index.keyFieldCount, kMaxIndexKeyFields);
  for (int16_t wanted : fields) {
    bool held = false;
    for (int i = 0; i < count && !held; ++i) {
      if (index.fieldNumbers[i] != wanted || wanted < 1 ||
          static_cast<size_t>(wanted) > tableFields.size()) {
        continue;
      }
      const TFieldDescriptor& field = tableFields[static_cast<size_t>(wanted) - 1];
      held = field.computed == 0 && KeyFormIsExact(field.type) &&
             KeyFieldSize(field.type, field.physicalSize) == field.physicalSize;
    }
    if (!held) return false;
  }
  return true;
}

bool TDataCursor::keyReadsPossible() const {
  return open_ && !IsRemote() && table_ != nullptr && !IsPhysicalOrder() &&
         currentIndex_ != kNoIndexChosen && currentIndex_ < kFullTextIndexSlot && !filtersActive();
}

int TDataCursor::GetNextKey(uint8_t* buffer) { return readKey(buffer, true); }

int TDataCursor::GetPriorKey(uint8_t* buffer) { return readKey(buffer, false); }

int TDataCursor::readKey(uint8_t* buffer, bool forward) {
  if (!keyReadsPossible()) return forward ? GetNextRecord(buffer) : GetPriorRecord(buffer);
  const auto step = [&] {
    if (forward ? bof_ : eof_) {
      forward ? goToFirst() : goToLast();
    } else {
      stepLocal(forward);
    }
    // The current record buffer no longer holds the record the cursor stands on; a resync finds
    // the position again by the current key instead of one built from that buffer.
    recordBehindKey_ = true;
    recordBehindKeySlot_ = currentIndex_;
    if (forward) return eof_ ? KURA_EOF : 0;
    return bof_ ? KURA_BOF : 0;
  };
  // The step reads leaf pages alone, no record: the bracket runs it once.
  const int result = inReadBracket(step, false, /*readsRecord=*/false);
  if (result != 0) {
    std::memset(buffer, 0, recordSize_);
    return result;
  }
  buffer[kRecordStatusOffset] = 0;
  const TKeyLayout& layout = keys_->Layout();
  const uint8_t* key = currentKey_.data();
  uint32_t offset = 0;
  for (size_t i = 0; i < layout.keyFields.size(); ++i) {
    const TFieldDescriptor& field = layout.keyFields[i];
    const uint16_t width = layout.keyWidths[i];
    if (field.number > 0 && field.computed == 0 && KeyFormIsExact(field.type) &&
        width == field.physicalSize) {
      uint8_t* stored = buffer + field.offset;
      if (key[offset] != 0) {
        stored[0] = 1;
        DecodeExactFieldKey(field.type, key + offset + 1, width, stored + 1);
      } else {
        // A NULL keys as a zero value; the record holds none.
        stored[0] = 0;
        std::memset(stored + 1, 0, width);
      }
    }
    offset += width + 1u;
  }
  return 0;
}

}  // namespace kura
