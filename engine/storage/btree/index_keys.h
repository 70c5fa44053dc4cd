// TIndexKeys: the key layout of one index of a table and the routines that build, compare and
// pad its keys, and that find the index serving a list of fields.
//
// A key is a fixed-size byte string. For each key field in order it holds a null-flag byte (1 when
// the field has a value, 0 when it is NULL) and the field's key form (field_types.h: WriteFieldKey,
// KeyFieldSize bytes); a non-unique index appends the record's RecordID (EncodeIntegerKey form), so
// that no two keys of one index are equal. String key forms are upper-cased under the table's
// locale when the index is case-insensitive. The full-text index (slot 31) has a key of its own:
// a flag byte, the field number (2 bytes), the word (61 bytes, zero-padded) and the RecordID.
//
// Keys compare field by field: String fields under the table's locale (CompareLocaleText,
// case-sensitive; as bytes when the locale is 0), every other field as unsigned bytes, each field
// reversed when it is descending; the null flags sort NULL first in an ascending field and last in
// a descending one.
//
// The object reads its definitions from the table's data file (field descriptors, locale) and
// index file (index descriptors); it is what a cursor keeps for its current index.
//
// Thread-safety: used by one thread at a time, like the cursor that owns it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/key_encoding.h"
#include "engine/storage/engine_object/data_locale.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/index_header.h"

namespace kura {

class TDataFile;
class TIndexFile;

// The current index slot of a cursor reading in physical order.
inline constexpr int kPhysicalOrderSlot = 255;

// Byte offsets inside a full-text key.
inline constexpr uint16_t kTextKeyWordOffset = 3;
inline constexpr uint16_t kTextKeyWordSize = 61;
inline constexpr uint16_t kTextKeyRecordIDOffset = 64;

// The layout of one index's keys, taken from its descriptor and the table's fields.
struct TKeyLayout {
  int slot = kPhysicalOrderSlot;
  std::string indexName;  // empty for the primary index and in physical order
  uint16_t keySize = 0;   // K; 0 in physical order
  int keyFieldCount = 0;
  std::array<int16_t, kMaxIndexKeyFields> fieldNumbers{};
  bool descending = false;  // the index was defined descending (the order follows the field flags)
  std::array<uint8_t, kMaxIndexKeyFields> fieldDescending{};
  bool caseInsensitive = false;
  bool unique = false;
  uint8_t compression = icNone;
  bool noKeyStatistics = false;
  // The table's definition of each key field (RecordID and RecordHash for -1 and -2). A layout is
  // reused while what keys are made of stays (number, type, subtype, sizes, offset): the other
  // members (name, description, ...) may be older than the table's.
  std::vector<TFieldDescriptor> keyFields;
  // The key bytes of each key field, without its null flag (KeyFieldSize).
  std::vector<uint16_t> keyWidths;
  // No key field is descending: unless String fields compare by a locale, keys compare as bytes.
  bool bytewise = false;
  // Unless bytewise: per key byte, 1 where it belongs to a descending field (its null flag
  // included). Unless String fields compare by a locale, the first byte in which two keys differ
  // orders them, reversed where this says so.
  std::vector<uint8_t> descendingBytes;
  bool hasStringField = false;
  // Bytewise, no String field and not the full-text index: keys compare as bytes whatever the
  // table's locale.
  bool plainBytes = false;
  // Every key field (the RecordID and RecordHash included) is an Integer, Date or Time of 4
  // bytes: BuildKey writes each key byte directly, without the general field walk.
  bool integerFields = false;
};

// A key layout and the index descriptor it was built from. Never changed once built: the cursors
// of a table share it (TIndexFile::SharedKeyLayout).
struct TCachedKeyLayout {
  TIndexDescriptor descriptor;
  TKeyLayout layout;
};

class TIndexKeys {
 public:
  // Both files must be open and stay open while the object is used. collation is the table
  // locale's collation table (used by the padding routines); nullptr means the byte order table
  // of locale 0. The layout starts in physical order.
  TIndexKeys(TDataFile& dataFile, TIndexFile& indexFile,
             const TCollationTable* collation = nullptr);
  TIndexKeys(const TIndexKeys&) = delete;
  TIndexKeys& operator=(const TIndexKeys&) = delete;

  // Fills the layout from the descriptor of slot (0..30, 31), or empties it for 255. Raises
  // 8965 when a key field names no field of the table; the layout in use then stays.
  void SetKeyLayout(int slot);
  // The current layout; a reference stays valid while this object lives, but shows the layout of
  // the slot that was current when it was taken.
  const TKeyLayout& Layout() const { return *layout_; }
  int CurrentSlot() const { return layout_->slot; }
  uint16_t KeySize() const { return layout_->keySize; }
  // The table's locale id (0: byte comparison).
  uint32_t Locale() const;

  // Stores a definition into the index file (SetIndexDefinition empties the slot's tree) and
  // refreshes the layout when slot is the current one.
  void SetIndexDefinition(int slot, const TIndexDescriptor& definition);
  void SetIndexNameAndFields(int slot, const TIndexDescriptor& definition);
  // Some slot 0..secondary count has that name (case-insensitively).
  bool IndexNameExists(const std::string& name) const;

  // Writes the key of the current index (KeySize() bytes) for record, the R bytes of a record
  // with its header (status, number, RecordID, RecordHash, then the fields). The key buffer is
  // zero-filled first; a NULL field gets the key form of a zero value.
  // REQUIRES: the current slot is 0..30.
  void BuildKey(const uint8_t* record, uint8_t* key) const;
  // 4 in physical order, else the key size.
  uint16_t GetBookmarkSize() const;

  // Compares the first length bytes of two keys of the current index: -1, 0 or 1. A length below
  // the key size compares key prefixes (partial keys). For the full-text index the whole key is
  // compared and length plays no part.
  // Inline for plain byte keys (an integer key): the comparison of nearly every search step.
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const {
    if (layout_->plainBytes) return CompareBytes(a, b, static_cast<uint16_t>(length), false);
    return compareKeys(a, b, length);
  }
  static int CompareIntegers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

  // Completes a partial key whose first significant bytes count, so that it sorts before (low)
  // or after (high) every key that starts with those bytes: the rest of each field is filled with
  // the lowest value of its direction (ascending 00, descending FF; String fields the first or
  // last character of the collation table), the RecordID of a non-unique key with 00 or FF.
  void PadKeyLow(uint8_t* key, uint32_t significant) const { padKey(key, significant, false); }
  void PadKeyHigh(uint8_t* key, uint32_t significant) const { padKey(key, significant, true); }

  // Whether the definition index serves the definition wanted (see the .cpp for the rules):
  // with leadingOnly an index whose first fields are the wanted ones matches even when it has
  // more; with checkDescending the descending flags must agree; when a wanted field is a String
  // the case-insensitive flags must agree.
  bool IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                          bool checkDescending, bool leadingOnly) const;
  // The first slot of 0, 1, ..., secondary count whose index starts with the given fields (with
  // the given case rule); true and the slot when found.
  bool FindIndexForFields(int fieldCount, const int16_t* fieldNumbers, int& slot,
                          bool checkDescending, bool caseInsensitive) const;

 private:
  const TFieldDescriptor* fieldOfNumber(int number) const;
  int compareKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const;
  int compareTextKeys(const uint8_t* a, const uint8_t* b) const;
  // CompareKeys by the first differing byte, for keys with descending fields and no String
  // compared by a locale.
  int compareMixedKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const;
  // CompareKeys field by field: String fields under a locale.
  int compareFieldKeys(const uint8_t* a, const uint8_t* b, uint32_t length, uint32_t locale) const;
  void padKey(uint8_t* key, uint32_t significant, bool high) const;

  TDataFile& dataFile_;
  TIndexFile& indexFile_;
  uint8_t lowChar_;
  uint8_t highChar_;
  TKeyLayout buildLayout(int slot, const TIndexDescriptor& d) const;
  bool keyFieldsUnchanged(const TKeyLayout& layout) const;
  // True when cached was built from a descriptor that makes the layout d makes (the same name,
  // key size, flags and key fields) and the key fields' descriptors as they are now.
  bool fits(const std::shared_ptr<const TCachedKeyLayout>& cached, const TIndexDescriptor& d) const;

  TKeyLayout physicalOrder_;
  // The layout of each slot this object used. SetKeyLayout reuses it while the index descriptor
  // and the key fields' descriptors are unchanged, so that switching between a table's indexes on
  // every record change copies nothing; a new object takes the table's shared one.
  std::array<std::shared_ptr<const TCachedKeyLayout>, kIndexSlotCount> cache_;
  // Layouts replaced in cache_, kept so that a Layout() reference taken before stays valid.
  std::vector<std::shared_ptr<const TCachedKeyLayout>> replaced_;
  // The current layout: physicalOrder_ or one of cache_.
  const TKeyLayout* layout_ = &physicalOrder_;
};

}  // namespace kura
