#include "engine/storage/btree/index_keys.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/library/engine_error_codes.h"
#include "engine/library/key_encoding.h"
#include "engine/library/little_endian.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/table_codec.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// The value bytes of a NULL field: whatever the record holds there, a NULL keys as a zero value.
const uint8_t* zeroValue() {
  static const std::array<uint8_t, 65536> zeros{};
  return zeros.data();
}

std::string_view textAt(const uint8_t* bytes, size_t length) {
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

TIndexKeys::TIndexKeys(TDataFile& dataFile, TIndexFile& indexFile, const TCollationTable* collation)
    : dataFile_(dataFile), indexFile_(indexFile) {
  const TCollationTable& table = collation != nullptr ? *collation : IdentityCollationTable();
  lowChar_ = table.front();
  highChar_ = table.back();
}

uint32_t TIndexKeys::Locale() const { return dataFile_.Header().localeId; }

const TFieldDescriptor* TIndexKeys::fieldOfNumber(int number) const {
  if (number == kRecordIDFieldNumber || number == kRecordHashFieldNumber) {
    return &dataFile_.FieldDescriptorAt(number);
  }
  const std::vector<TFieldDescriptor>& fields = dataFile_.FieldDescriptors();
  if (number < 1 || static_cast<size_t>(number) > fields.size()) return nullptr;
  return &fields[static_cast<size_t>(number) - 1];
}

void TIndexKeys::SetKeyLayout(int slot) {
  if (slot < 0 || slot >= kIndexSlotCount) {  // physical order
    layout_ = &physicalOrder_;
    return;
  }
  // A damaged descriptor raises below, before anything changes: the layout in use stays.
  const TIndexDescriptor& d = indexFile_.GetIndexDescriptor(slot);
  std::shared_ptr<const TCachedKeyLayout>& cached = cache_[static_cast<size_t>(slot)];
  if (fits(cached, d)) {
    layout_ = &cached->layout;
    return;
  }
  std::shared_ptr<const TCachedKeyLayout>& shared = indexFile_.SharedKeyLayout(slot);
  std::shared_ptr<const TCachedKeyLayout> usable = shared;
  if (!fits(usable, d)) {
    auto built = std::make_shared<TCachedKeyLayout>();
    built->layout = buildLayout(slot, d);
    built->descriptor = d;
    usable = std::move(built);
    shared = usable;
  }
  if (cached != nullptr) replaced_.push_back(std::move(cached));
  cached = std::move(usable);
  layout_ = &cached->layout;
}

namespace {

// True when buildLayout makes the same layout of a and b: it reads the name, the key size, the
// flags and the numbers and directions of the key fields; the entries past the key field count
// and the reserved bytes count for nothing. Comparing whole descriptors (some 500 bytes) cost
// more than the rest of a write's switch to its unique index.
bool sameLayoutSource(const TIndexDescriptor& a, const TIndexDescriptor& b) {
  if (a.keySize != b.keySize || a.keyFieldCount != b.keyFieldCount ||
      a.descending != b.descending || a.caseInsensitive != b.caseInsensitive ||
      a.unique != b.unique || a.compression != b.compression ||
      a.noKeyStatistics != b.noKeyStatistics || a.name != b.name) {
    return false;
  }
  const size_t count = std::min<size_t>(a.keyFieldCount, kMaxIndexKeyFields);
  return std::equal(a.fieldNumbers.begin(), a.fieldNumbers.begin() + count,
                    b.fieldNumbers.begin()) &&
         std::equal(a.fieldDescending.begin(), a.fieldDescending.begin() + count,
                    b.fieldDescending.begin());
}

}  // namespace

bool TIndexKeys::fits(const std::shared_ptr<const TCachedKeyLayout>& cached,
                      const TIndexDescriptor& d) const {
  return cached != nullptr && sameLayoutSource(cached->descriptor, d) &&
         keyFieldsUnchanged(cached->layout);
}

bool TIndexKeys::keyFieldsUnchanged(const TKeyLayout& layout) const {
  // Only what the keys are made of counts: a field renamed or described anew keys as before.
  // Comparing whole descriptors (their texts) cost more than the rest of an index switch.
  auto sameKeyForm = [](const TFieldDescriptor& a, const TFieldDescriptor& b) {
    return a.number == b.number && a.type == b.type && a.subType == b.subType &&
           a.physicalSize == b.physicalSize && a.physicalScale == b.physicalScale &&
           a.offset == b.offset;
  };
  for (int i = 0; i < layout.keyFieldCount; ++i) {
    const TFieldDescriptor* field = fieldOfNumber(layout.fieldNumbers[i]);
    if (field == nullptr || !sameKeyForm(*field, layout.keyFields[i])) return false;
  }
  return true;
}

TKeyLayout TIndexKeys::buildLayout(int slot, const TIndexDescriptor& d) const {
  TKeyLayout layout;
  layout.slot = slot;
  layout.indexName = d.name;
  layout.keySize = d.keySize;
  layout.keyFieldCount = std::min<int>(d.keyFieldCount, kMaxIndexKeyFields);
  layout.fieldNumbers = d.fieldNumbers;
  layout.descending = d.descending != 0;
  layout.fieldDescending = d.fieldDescending;
  layout.caseInsensitive = d.caseInsensitive != 0;
  layout.unique = d.unique != 0;
  layout.compression = d.compression;
  layout.noKeyStatistics = d.noKeyStatistics != 0;
  layout.bytewise = true;
  for (int i = 0; i < layout.keyFieldCount; ++i) {
    const TFieldDescriptor* field = fieldOfNumber(d.fieldNumbers[i]);
    if (field == nullptr) {
      RaiseTableError(KURA_INDEXCORRUPT, indexFile_.GetTableName(), indexFile_.GetDatabaseName());
    }
    if (layout.fieldDescending[i] != 0) layout.bytewise = false;
    if (field->type == edtString) layout.hasStringField = true;
    layout.keyFields.push_back(*field);
    layout.keyWidths.push_back(KeyFieldSize(field->type, field->physicalSize));
  }
  layout.plainBytes = layout.bytewise && !layout.hasStringField && slot != kFullTextIndexSlot;
  layout.integerFields =
      slot != kFullTextIndexSlot && layout.keyFieldCount > 0 &&
      std::all_of(
          layout.keyFields.begin(), layout.keyFields.end(), [](const TFieldDescriptor& field) {
            return (field.type == edtInteger || field.type == edtDate || field.type == edtTime) &&
                   field.physicalSize == 4;
          });
  if (!layout.bytewise) {
    layout.descendingBytes.assign(layout.keySize, 0);
    uint32_t offset = 0;
    for (int i = 0; i < layout.keyFieldCount; ++i) {
      const uint32_t end = std::min<uint32_t>(offset + layout.keyWidths[i] + 1u, layout.keySize);
      if (layout.fieldDescending[i] != 0 && offset < end) {
        std::fill(layout.descendingBytes.begin() + offset, layout.descendingBytes.begin() + end, 1);
      }
      offset = end;
    }
  }
  if (slot != kFullTextIndexSlot) {
    // A key must hold what BuildKey writes: a descriptor that says otherwise is damaged, and
    // trusting it would write past the key buffers sized by it.
    uint32_t width = layout.unique ? 0 : 4;
    for (uint16_t w : layout.keyWidths) width += w + 1u;
    if (width != layout.keySize) {
      RaiseTableError(KURA_INDEXCORRUPT, indexFile_.GetTableName(), indexFile_.GetDatabaseName());
    }
  }
  return layout;
}

void TIndexKeys::SetIndexDefinition(int slot, const TIndexDescriptor& definition) {
  indexFile_.SetIndexDefinition(slot, definition);
  if (slot == layout_->slot) SetKeyLayout(slot);
}

void TIndexKeys::SetIndexNameAndFields(int slot, const TIndexDescriptor& definition) {
  indexFile_.SetIndexNameAndFields(slot, definition);
  if (slot == layout_->slot) SetKeyLayout(slot);
}

bool TIndexKeys::IndexNameExists(const std::string& name) const {
  return indexFile_.IndexNameExists(name);
}

void TIndexKeys::BuildKey(const uint8_t* record, uint8_t* key) const {
  if (layout_->integerFields) {
    // The layout check of SetKeyLayout made the key size match the fields: every byte is
    // written, so the key needs no clearing. A NULL keys as the zero value with flag 0.
    uint8_t* out = key;
    for (const TFieldDescriptor& field : layout_->keyFields) {
      const bool hasValue = field.number < 0 || record[field.offset] != 0;
      const uint8_t* value = record + field.offset + (field.number < 0 ? 0 : 1);
      out[0] = hasValue ? 1 : 0;
      EncodeIntegerKey(hasValue ? static_cast<int32_t>(DecodeFixed32(value)) : 0, out + 1);
      out += 5;
    }
    if (!layout_->unique) {
      EncodeIntegerKey(static_cast<int32_t>(DecodeFixed32(record + kRecordIDOffset)), out);
    }
    return;
  }
  std::memset(key, 0, layout_->keySize);
  const uint32_t locale = Locale();
  size_t offset = 0;
  for (size_t i = 0; i < layout_->keyFields.size(); ++i) {
    const TFieldDescriptor& field = layout_->keyFields[i];
    const uint8_t* value;
    if (field.number < 0) {
      // RecordID and RecordHash always have a value and no null flag in the record.
      key[offset] = 1;
      value = record + field.offset;
    } else {
      key[offset] = record[field.offset] != 0 ? 1 : 0;
      value = key[offset] != 0 ? record + field.offset + 1 : zeroValue();
    }
    WriteFieldKey(field.type, field.physicalSize, value, key + offset + 1, locale,
                  layout_->caseInsensitive && field.type == edtString);
    offset += layout_->keyWidths[i] + 1u;
  }
  if (!layout_->unique) {
    EncodeIntegerKey(static_cast<int32_t>(DecodeFixed32(record + kRecordIDOffset)), key + offset);
  }
}

uint16_t TIndexKeys::GetBookmarkSize() const {
  return layout_->slot == kPhysicalOrderSlot ? 4 : layout_->keySize;
}

int TIndexKeys::compareTextKeys(const uint8_t* a, const uint8_t* b) const {
  int result = CompareBytes(a, b, kTextKeyWordOffset, false);
  if (result != 0) return result;
  result =
      CompareLocaleText(Locale(), textAt(a + kTextKeyWordOffset, kTextKeyWordSize),
                        textAt(b + kTextKeyWordOffset, kTextKeyWordSize), false, kTextKeyWordSize);
  if (result != 0) return result;
  return CompareBytes(a + kTextKeyRecordIDOffset, b + kTextKeyRecordIDOffset, 4, false);
}

int TIndexKeys::compareKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const {
  const TKeyLayout& layout = *layout_;
  if (layout.slot == kFullTextIndexSlot) return compareTextKeys(a, b);
  const uint32_t locale = Locale();
  // Ascending fields compared as bytes, each after the other and the RecordID last: the key
  // order is then that of the key bytes as a whole. This is the comparison of nearly every
  // search step, so it stays free of the field walk's set-up.
  if (locale == 0 || !layout.hasStringField) {
    if (layout.bytewise) return CompareBytes(a, b, static_cast<uint16_t>(length), false);
    // Descending fields: the same comparison, the sign of the first differing byte reversed
    // within them (a field walk costs a compare call per field on every search step).
    if (a != nullptr) return compareMixedKeys(a, b, length);
  }
  return compareFieldKeys(a, b, length, locale);
}

int TIndexKeys::compareMixedKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const {
  const uint16_t count = static_cast<uint16_t>(length);
  const int first = FirstDifference(a, b, count);
  if (first == count) return 0;
  const int result = a[first] < b[first] ? -1 : 1;
  const std::vector<uint8_t>& descending = layout_->descendingBytes;
  const bool reversed = static_cast<size_t>(first) < descending.size() && descending[first] != 0;
  return reversed ? -result : result;
}

int TIndexKeys::compareFieldKeys(const uint8_t* a, const uint8_t* b, uint32_t length,
                                 uint32_t locale) const {
  uint32_t offset = 0;
  for (size_t i = 0; i < layout_->keyFields.size(); ++i) {
    if (offset >= length) return 0;
    const uint32_t width = layout_->keyWidths[i];
    const bool descending = layout_->fieldDescending[i] != 0;
    int result;
    if (locale != 0 && layout_->keyFields[i].type == edtString) {
      result = CompareBytes(a + offset, b + offset, 1, descending);
      if (result != 0) return result;
      const uint32_t count = std::min(width, length - offset - 1);
      if (count > 0) {
        result = CompareLocaleText(locale, textAt(a + offset + 1, count),
                                   textAt(b + offset + 1, count), false, count);
        if (result != 0) return descending ? NegateInteger(result) : result;
      }
    } else {
      const uint32_t count = std::min(width + 1, length - offset);
      result = CompareBytes(a + offset, b + offset, static_cast<uint16_t>(count), descending);
      if (result != 0) return result;
    }
    offset += width + 1;
  }
  if (offset >= length) return 0;
  // The RecordID of a non-unique key.
  return CompareBytes(a + offset, b + offset, static_cast<uint16_t>(length - offset), false);
}

void TIndexKeys::padKey(uint8_t* key, uint32_t significant, bool high) const {
  if (layout_->slot == kFullTextIndexSlot) {
    const uint32_t from = significant <= 1 ? kTextKeyWordOffset : significant + 2;
    for (uint32_t i = from; i < kTextKeyRecordIDOffset; ++i) key[i] = high ? highChar_ : lowChar_;
    std::memset(key + kTextKeyRecordIDOffset, high ? 0xFF : 0x00, 4);
    return;
  }
  uint32_t offset = 0;
  for (size_t i = 0; i < layout_->keyFields.size(); ++i) {
    const uint32_t end = offset + layout_->keyWidths[i] + 1;
    if (end > significant) {
      // A field that starts at or after the significant bytes is filled whole, null flag
      // included; a field cut by them keeps its first bytes.
      const bool descending = layout_->fieldDescending[i] != 0;
      const bool fillHigh = high != descending;
      uint8_t fill = fillHigh ? 0xFF : 0x00;
      if (layout_->keyFields[i].type == edtString) fill = fillHigh ? highChar_ : lowChar_;
      const uint32_t from = std::max(offset, significant);
      std::memset(key + from, fill, end - from);
    }
    offset = end;
  }
  if (offset < layout_->keySize) {
    std::memset(key + std::max(offset, significant), high ? 0xFF : 0x00,
                layout_->keySize - std::max(offset, significant));
  }
}

bool TIndexKeys::IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                    bool checkDescending, bool leadingOnly) const {
  bool caseRule = false;
  for (int i = 0; i < kMaxIndexKeyFields && wanted.fieldNumbers[i] != 0; ++i) {
    const TFieldDescriptor* field = fieldOfNumber(wanted.fieldNumbers[i]);
    if (field != nullptr && field->type == edtString) caseRule = true;
  }
  if (!leadingOnly && wanted.keyFieldCount != index.keyFieldCount) return false;
  if (checkDescending && wanted.descending != index.descending) return false;
  if (caseRule && wanted.caseInsensitive != index.caseInsensitive) return false;
  for (int i = 0; i < kMaxIndexKeyFields && wanted.fieldNumbers[i] != 0; ++i) {
    if (index.fieldNumbers[i] != wanted.fieldNumbers[i]) return false;
    if (checkDescending && index.fieldDescending[i] != wanted.fieldDescending[i]) return false;
  }
  return true;
}

bool TIndexKeys::FindIndexForFields(int fieldCount, const int16_t* fieldNumbers, int& slot,
                                    bool checkDescending, bool caseInsensitive) const {
  TIndexDescriptor wanted;
  wanted.caseInsensitive = caseInsensitive ? 1 : 0;
  wanted.keyFieldCount = static_cast<uint8_t>(std::clamp(fieldCount, 0, kMaxIndexKeyFields));
  for (int i = 0; i < wanted.keyFieldCount; ++i) wanted.fieldNumbers[i] = fieldNumbers[i];
  for (int k = 0; k <= indexFile_.GetSecondaryIndexCount(); ++k) {
    if (IndexMatchesFields(wanted, indexFile_.GetIndexDescriptor(k), checkDescending, true)) {
      slot = k;
      return true;
    }
  }
  return false;
}

}  // namespace kura
