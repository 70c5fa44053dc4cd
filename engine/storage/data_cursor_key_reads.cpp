// TDataCursor: walks over the keys of the current index that read no record. Where every field a
// reader needs is a key field whose key form holds its value exactly, the values are taken back
// from the keys: the leaf pages are all the walk reads, not the (wider) records they point at.
#include <algorithm>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_types.h"

namespace kura {

namespace {

// The integer types, whose key is the value big-endian with the sign bit of a signed type
// inverted: the key gives the stored value back bit for bit. Every other key form loses
// something: a boolean keys every non-zero value as 1, a float keys -0.0 as 0.0, a BCD keys its
// currency integer, a text may be upper-cased.
bool keyFormExact(TEngineDataType type) {
  return type == edtSmallInt || type == edtWord || type == edtInteger || type == edtDate ||
         type == edtTime || type == edtLargeInt;
}

uint64_t bigEndian(const uint8_t* bytes, uint16_t width) {
  uint64_t value = 0;
  for (uint16_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
  return value;
}

// Writes the stored form of the value whose key form is at key (width bytes) to value.
void storedValueOfKey(TEngineDataType type, const uint8_t* key, uint16_t width, uint8_t* value) {
  uint64_t bits = bigEndian(key, width);
  if (type != edtWord) bits ^= uint64_t{1} << (8 * width - 1);  // the inverted sign bit
  switch (width) {
    case 2:
      EncodeFixed16(value, static_cast<uint16_t>(bits));
      break;
    case 4:
      EncodeFixed32(value, static_cast<uint32_t>(bits));
      break;
    default:
      EncodeFixed64(value, bits);
      break;
  }
}

}  // namespace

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
      held = field.computed == 0 && keyFormExact(field.type) &&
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
  const int result = inReadBracket([&] {
    if (forward ? bof_ : eof_) {
      forward ? goToFirst() : goToLast();
    } else if (!stepKeptPosition(forward)) {
      moveLocal(forward ? 1 : -1);
    }
    // The current record buffer no longer holds the record the cursor stands on; a resync finds
    // the position again by the current key instead of one built from that buffer.
    recordBehindKey_ = true;
    recordBehindKeySlot_ = currentIndex_;
    if (forward) return eof_ ? KURA_EOF : 0;
    return bof_ ? KURA_BOF : 0;
  });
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
    if (field.number > 0 && field.computed == 0 && keyFormExact(field.type) &&
        width == field.physicalSize) {
      uint8_t* stored = buffer + field.offset;
      if (key[offset] != 0) {
        stored[0] = 1;
        storedValueOfKey(field.type, key + offset + 1, width, stored + 1);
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
