/*
 * Keeps the header and descriptors of an index file in memory, moves them to and from the start of
 * the file and gives the page cache its size and growth limits. ReadBack reads the header first,
 * because its secondary count decides which slots ReadDescriptors decodes. Setters edit memory and
 * raise change flags until WriteHeader and WriteDescriptors carry the edits to the file. Edits of
 * a root or of the whole file also raise edit counters, so that a cursor can tell when a
 * remembered position is stale.
 */
#include "engine/storage/tables/index_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/key_encoding.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header_check.h"
#include "engine/storage/tables/table_codec.h"
#include "engine/storage/tables/table_file_area.h"

namespace kura {
namespace {

constexpr size_t kMaxIndexNameBytes = 60;

// Names are cut before they are stored, since the 61-byte name field of a descriptor takes at most
// 60 bytes of text and slotIsConsistent rejects a longer secondary name.
std::string cutName(const std::string& name) {
  return name.substr(0, Utf8CutLength(name, kMaxIndexNameBytes));
}

}  // namespace

// The page size is raised to at least one byte more than the page header: GetDataSize subtracts
// the two as unsigned values and would wrap below that.
TIndexFile::TIndexFile(TFileServices& services, std::string name, bool inMemory,
                       IBufferedFileOwner* owner, const TTableFileSettings& settings,
                       uint32_t pageSize, TDataFile* dataFile)
    : TBufferedFileOf(services, std::move(name), inMemory, owner),
      settings_(settings),
      pageSize_(std::max<uint32_t>(pageSize, kPageHeaderSize + 1)),
      dataFile_(dataFile) {}

void TIndexFile::raise(uint16_t code) const {
  RaiseTableError(code, GetTableName(), GetDatabaseName());
}

// For edits that touch both header and definitions. The raised file count makes positions in all
// slots' trees stale, not just those of one slot.
void TIndexFile::changed() {
  ++fileEdits_;
  header_.headerChanged = 1;
  descriptorsChanged_ = true;
}

// ---- Lifecycle ----

void TIndexFile::Open() {
  ++fileEdits_;
  TBufferedFile::Open();
  ReadBack();
}

// Everything held is dropped first, because ReadDescriptors fills only the slots in use and would
// leave older definitions in the others. The format and the count are checked before any
// descriptor is decoded.
void TIndexFile::ReadBack() {
  ++fileEdits_;
  header_ = TIndexHeader();
  ClearDescriptors();
  ReadHeader();
  CheckTableFileFormat(header_.version, header_.signature, settings_.signatureDigest,
                       GetTableName(), GetDatabaseName());
  if (header_.secondaryCount > kMaxSecondaryIndexes) raise(KURA_HEADERCORRUPT);
  ReadDescriptors();
  ResetStatistics();
}

// Takes over values already decoded instead of reading the file. They count as unchanged, and as
// nothing is known here of the unused slots on disk, the next descriptor write may have to cover
// the whole area.
void TIndexFile::AdoptReadBack(const TIndexHeader& header,
                               const std::vector<TIndexDescriptor>& slots,
                               const TIndexDescriptor& fullText) {
  ++fileEdits_;
  header_ = header;
  header_.headerChanged = 0;
  ClearDescriptors();
  for (size_t k = 0; k < slots.size(); ++k) heldDescriptor(static_cast<int>(k)) = slots[k];
  heldDescriptor(kFullTextIndexSlot) = fullText;
  descriptorsChanged_ = false;
  zeroSlotsFrom_ = kFullTextIndexSlot;
  ResetStatistics();
}

void TIndexFile::Close() {
  ++fileEdits_;
  ClearDescriptors();
  TBufferedFile::Close();
}

void TIndexFile::CreateFile() {
  ++fileEdits_;
  TBufferedFile::CreateFile();
  header_ = TIndexHeader();
  ClearDescriptors();
  header_.version = kTableFormatVersion;
  header_.signature = settings_.signatureDigest;
  header_.nextPageNumber = 1;
  header_.headerChanged = 1;
  // A new file in memory reads zeros wherever nothing is written (memory_file.h); on disk the
  // whole descriptor area is written, so that the file has no hole.
  zeroSlotsFrom_ = InMemory() ? 0 : kFullTextIndexSlot;
}

// ---- Page cache values ----

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }

void TIndexFile::RaiseBuffersCorrupt() { raise(KURA_INDEXCORRUPT); }

// The comparison is strict: a file exactly at the maximum size still passes.
void TIndexFile::CheckCanGrow() {
  if (LogicalSize() > settings_.layout.MaxFileSize) raise(KURA_TABLEFULL);
}

// The appended page took the old next number, so the header must be written again or the file
// would hold a page that IsValidPage refuses after the next read.
void TIndexFile::AfterAppend() {
  ++header_.nextPageNumber;
  header_.headerChanged = 1;
}

int64_t TIndexFile::pageRoom() {
  // A page keeps its entries decoded and no raw bytes unless it is a data page. Until enough
  // pages are cached to say what they hold, a page counts a page's bytes; then the average room
  // its decoded entries take: pages filled in random order hold about two thirds of what fits,
  // while the slots of short keys take more room than their packed entries.
  constexpr size_t kMeasuredPages = 64;
  const size_t pages = BufferCount();
  if (pages < kMeasuredPages || slotRoom_ <= 0) return GetDataSize();
  // The clamp keeps a skewed average from making the cache far too large or small. With a data
  // size of 4000 and 64 pages holding 128000 bytes, the room is 2000; the result stays within 1000
  // and 16000.
  return std::clamp<int64_t>(slotRoom_ / static_cast<int64_t>(pages), GetDataSize() / 4,
                             int64_t{GetDataSize()} * 4);
}

uint32_t TIndexFile::GetMaxBuffers() {
  return ComputeMaxBuffers(settings_.engine.MaxTableIndexBufferSize,
                           settings_.engine.MaxTableIndexBufferCount,
                           static_cast<uint32_t>(pageRoom()), sizeof(TPage), false);
}

int64_t TIndexFile::GetBufferBytes() {
  return BufferCost(sizeof(TPage), static_cast<uint32_t>(pageRoom()), false);
}

uint32_t TIndexFile::GetUnitCount() {
  // Pages are numbered from 1, so next page 8 means 7 pages. A header never filled has 0 there,
  // which must not wrap to the largest count.
  return header_.nextPageNumber > 0 ? header_.nextPageNumber - 1 : 0;
}

// ---- Header ----

void TIndexFile::ReadHeader() {
  ++fileEdits_;
  uint8_t bytes[kIndexHeaderSize];
  ReadFileArea(*this, 0, bytes, kIndexHeaderSize, cipher_);
  header_ = DecodeIndexHeader(bytes);
  // The flag is a stored byte too, but what was just read equals the file, whatever value the byte
  // had.
  header_.headerChanged = 0;
  // Another writer may have written the descriptor area meanwhile.
  zeroSlotsFrom_ = kFullTextIndexSlot;
}

bool TIndexFile::WriteHeader(bool force) {
  return WriteTableHeader<kIndexHeaderSize>(*this, header_, force, cipher_, EncodeIndexHeader);
}

void TIndexFile::MarkHeaderChanged() { MarkTableHeaderChanged(*this, header_); }

// The signature and descriptors stay valid for the empty file. Roots and the free head must go
// with the pages, as they would otherwise name pages that are no longer there.
void TIndexFile::Truncate() {
  ++fileEdits_;
  TBufferedFile::Truncate();
  header_.version = kTableFormatVersion;
  header_.changeCount = 0;
  header_.nextPageNumber = 1;
  header_.freePageHead = 0;
  header_.rootPages.fill(0);
  header_.dataRootPages.fill(0);
  header_.headerChanged = 1;
}

// Replaces the header in memory, including edits not yet written, and reports whether the file's
// change count differs from the one held. Descriptors are not read again here.
bool TIndexFile::RefreshHeader() {
  uint32_t before = header_.changeCount;
  ReadHeader();
  return header_.changeCount != before;
}

// ---- Descriptors ----

void TIndexFile::ReadDescriptors() {
  // The count is limited here as well because RefreshHeader reads a header without the check that
  // ReadBack makes.
  const int count = std::min<int>(header_.secondaryCount, kMaxSecondaryIndexes);
  constexpr size_t fullTextAt = size_t{kFullTextIndexSlot} * kIndexDescriptorSize;
  if (cipher_ != nullptr) {
    // Enciphered, the area is one cipher buffer.
    auto area = std::make_unique_for_overwrite<uint8_t[]>(kIndexDescriptorAreaSize);
    ReadFileArea(*this, kIndexHeaderSize, area.get(), kIndexDescriptorAreaSize, cipher_);
    for (int k = 0; k <= count; ++k)
      heldDescriptor(k) = DecodeIndexDescriptor(area.get() + k * kIndexDescriptorSize);
    heldDescriptor(kFullTextIndexSlot) = DecodeIndexDescriptor(area.get() + fullTextAt);
  } else {
    // Only the slots decoded are read: the area is 24 KB and a table with one index uses 1.5 KB
    // of it. The full-text slot ends the area, so a file cut short inside the area still fails
    // to read.
    uint8_t fullText[kIndexDescriptorSize];
    // The full-text slot is at 512 + 31 * 768 = 24320 and ends at 25088, where the pages begin.
    ReadFileArea(*this, kIndexHeaderSize + fullTextAt, fullText, kIndexDescriptorSize, nullptr);
    const size_t used = size_t{kIndexDescriptorSize} * static_cast<size_t>(count + 1);
    auto slots = std::make_unique_for_overwrite<uint8_t[]>(used);
    ReadFileArea(*this, kIndexHeaderSize, slots.get(), used, nullptr);
    for (int k = 0; k <= count; ++k)
      heldDescriptor(k) = DecodeIndexDescriptor(slots.get() + k * kIndexDescriptorSize);
    heldDescriptor(kFullTextIndexSlot) = DecodeIndexDescriptor(fullText);
  }
  descriptorsChanged_ = false;
  zeroSlotsFrom_ = kFullTextIndexSlot;
}

// Writes the used slots alone when the unused ones are known to be zero, otherwise the whole area.
// After a write with 3 secondary indexes zeroSlotsFrom_ is 4: growing to 4 indexes takes the short
// way (4 <= 5), while dropping to 2 takes the long way (4 > 3), which clears the old slot 3.
bool TIndexFile::WriteDescriptors(bool force) {
  if (!force && !descriptorsChanged_) return false;
  const int count = std::min<int>(header_.secondaryCount, kMaxSecondaryIndexes);
  // With 30 secondary indexes count + 1 is 31, so the test holds even when nothing is known: slots
  // 0 to 30 and slot 31 are then the whole area. An enciphered area is one buffer and cannot be
  // written in parts.
  if (cipher_ == nullptr && zeroSlotsFrom_ <= count + 1) {
    // The slots between the last one used and the full-text slot hold zeros already (a new file
    // in memory reads zeros wherever nothing was written): only the used slots are written.
    const size_t used = size_t{kIndexDescriptorSize} * static_cast<size_t>(count + 1);
    auto slots = std::make_unique_for_overwrite<uint8_t[]>(used);
    for (int k = 0; k <= count; ++k)
      EncodeIndexDescriptor(descriptor(k), slots.get() + k * kIndexDescriptorSize);
    WriteFileArea(*this, kIndexHeaderSize, slots.get(), used, nullptr);
    uint8_t fullText[kIndexDescriptorSize];
    EncodeIndexDescriptor(descriptor(kFullTextIndexSlot), fullText);
    WriteFileArea(*this, kIndexHeaderSize + size_t{kFullTextIndexSlot} * kIndexDescriptorSize,
                  fullText, kIndexDescriptorSize, nullptr);
  } else {
    // Starts as zeros, so that slots past the count are cleared in the file even if memory still
    // holds a descriptor for them.
    std::vector<uint8_t> area(kIndexDescriptorAreaSize, 0);
    for (int k = 0; k < kIndexSlotCount; ++k) {
      if (k <= count || k == kFullTextIndexSlot) {
        EncodeIndexDescriptor(descriptor(k), area.data() + k * kIndexDescriptorSize);
      }
    }
    WriteFileArea(*this, kIndexHeaderSize, area.data(), area.size(), cipher_);
  }
  zeroSlotsFrom_ = count + 1;
  if (OwnerTable() != nullptr && OwnerTable()->ForceBufferFlush()) Flush();
  // Cleared last: an exception from a write or the flush leaves the flag set, and the next call
  // writes again.
  descriptorsChanged_ = false;
  return true;
}

// Walks the bits of heldSlots_ from slot 0 up and stops once none is left, which also leaves the
// mask at 0. The descriptor objects are emptied but kept for reuse, so references to them stay
// valid but then show an empty definition.
void TIndexFile::ClearDescriptors() {
  for (int k = 0; heldSlots_ != 0; ++k, heldSlots_ >>= 1) {
    if ((heldSlots_ & 1) != 0) *descriptors_[static_cast<size_t>(k)] = TIndexDescriptor();
  }
}

// Reading does not create a descriptor or mark the slot as held. The slot is not range-checked
// here, unlike in heldDescriptor, so callers must pass 0 to 31.
const TIndexDescriptor& TIndexFile::descriptor(int slot) const {
  static const TIndexDescriptor empty;
  const std::unique_ptr<TIndexDescriptor>& d = descriptors_[static_cast<size_t>(slot)];
  return d != nullptr ? *d : empty;
}

// ---- Header values ----

bool TIndexFile::IsValidPage(int64_t page) const {
  if (page == 0) return true;
  // The 64-bit arithmetic turns a next page of 0 into an upper bound of -1, so no page passes,
  // where an unsigned one would let nearly all through.
  return page >= 1 && page <= int64_t{header_.nextPageNumber} - 1;
}

void TIndexFile::SetRootPage(int slot, uint32_t page) {
  // Counted before the comparison, so setting the same root again still makes remembered positions
  // in this tree stale.
  NoteTreeEdit(slot);
  if (header_.rootPages.at(slot) == page) return;
  header_.rootPages[slot] = page;
  header_.headerChanged = 1;
}

void TIndexFile::SetDataRootPage(int slot, uint32_t page) {
  NoteTreeEdit(slot);
  if (header_.dataRootPages.at(slot) == page) return;
  header_.dataRootPages[slot] = page;
  header_.headerChanged = 1;
}

uint32_t TIndexFile::NextFreePage() const {
  return header_.freePageHead != 0 ? header_.freePageHead : header_.nextPageNumber;
}

void TIndexFile::SetFreePageHead(uint32_t page) {
  if (header_.freePageHead == page) return;
  header_.freePageHead = page;
  header_.headerChanged = 1;
}

void TIndexFile::SetSecondaryIndexCount(int count) {
  if (header_.secondaryCount == count) return;
  header_.secondaryCount = static_cast<uint8_t>(count);
  header_.headerChanged = 1;
}

TPageLayout TIndexFile::PageLayout(int slot) const {
  // An unknown slot gets the default layout instead of an index beyond the descriptor array.
  if (slot < 0 || slot >= kIndexSlotCount) return TPageLayout();
  const TIndexDescriptor& d = descriptor(slot);
  return TPageLayout{d.keySize, d.unique != 0, d.compression, d.noKeyStatistics != 0};
}

// ---- Definitions ----

void TIndexFile::SetIndexDefinition(int slot, const TIndexDescriptor& definition) {
  // The slot's own reserved bytes and removal mark outlive the new definition, so they are saved
  // before the assignment overwrites them. Root page 0 leaves the slot with an empty tree; the old
  // pages are not freed here.
  ++fileEdits_;
  TIndexDescriptor& d = heldDescriptor(slot);
  std::array<uint8_t, 63> reserved = d.reserved;
  uint8_t removalMark = d.removalMark;
  d = definition;
  d.name = cutName(definition.name);
  d.reserved = reserved;
  d.removalMark = removalMark;
  d.rebuildMark = 0;
  header_.rootPages[slot] = 0;
  changed();
}

// Leaves key size, flags, key field count and roots as they are, so the tree keeps its entries.
// Only the descriptors need writing, not the header.
void TIndexFile::SetIndexNameAndFields(int slot, const TIndexDescriptor& definition) {
  ++fileEdits_;
  TIndexDescriptor& d = heldDescriptor(slot);
  d.name = cutName(definition.name);
  d.fieldNumbers = definition.fieldNumbers;
  d.fieldDescending = definition.fieldDescending;
  descriptorsChanged_ = true;
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& definition) {
  TIndexDescriptor& d = heldDescriptor(kPrimaryIndexSlot);
  // A slot never filled has key size 0 and may be defined, as may the default RecordID index. Both
  // checks come before the first change, so a raise leaves the old definition intact.
  if (d.keySize != 0 && !IsDefaultPrimaryIndex(d)) raise(KURA_PRIMARYKEYREDEFINE);
  if (definition.keyFieldCount > kMaxIndexKeyFields) raise(KURA_INDEXLIMIT);
  std::array<uint8_t, 63> reserved = d.reserved;
  d = definition;
  // The primary index has no name and is unique whatever the caller passed; slotIsConsistent
  // insists on both.
  d.name.clear();
  d.unique = 1;
  d.reserved = reserved;
  d.rebuildMark = 0;
  d.removalMark = 0;
  header_.rootPages[kPrimaryIndexSlot] = 0;
  header_.dataRootPages[kPrimaryIndexSlot] = 0;
  changed();
}

bool TIndexFile::IndexNameExists(const std::string& name) const {
  // Starts at the primary slot, whose name is empty, so an empty name counts as existing. The
  // second bound keeps a bad count, which can be up to 255, inside the slots.
  for (int k = 0; k <= header_.secondaryCount && k < kIndexSlotCount; ++k) {
    if (SameTextAscii(descriptor(k).name, name)) return true;
  }
  return false;
}

// All checks run before anything is changed. Names are compared without surrounding blanks, and
// the new index goes right after the last one: with 29 present it takes slot 30, and slot 31 stays
// with the full-text index.
void TIndexFile::AddIndexDefinition(const TIndexDescriptor& definition) {
  int count = header_.secondaryCount;
  if (count >= kMaxSecondaryIndexes || definition.keyFieldCount > kMaxIndexKeyFields) {
    raise(KURA_INDEXLIMIT);
  }
  if (definition.name.empty()) raise(KURA_INDEXNAMEREQUIRED);
  if (!IsNameStartChar(definition.name[0])) raise(KURA_INVALIDINDEXNAME);
  for (int k = 1; k <= count; ++k) {
    if (SameTextAscii(TrimBlanks(descriptor(k).name), TrimBlanks(definition.name))) {
      raise(KURA_INDEXEXISTS);
    }
  }
  int slot = count + 1;
  TIndexDescriptor& d = heldDescriptor(slot);
  d = definition;
  d.name = cutName(definition.name);
  d.rebuildMark = 0;
  d.removalMark = 0;
  header_.secondaryCount = static_cast<uint8_t>(slot);
  header_.rootPages[slot] = 0;
  header_.dataRootPages[slot] = 0;
  changed();
}

void TIndexFile::DeleteIndexDefinition(int slot, bool removeSlot) {
  ++fileEdits_;
  int count = header_.secondaryCount;
  if (removeSlot && slot >= 1 && slot <= kMaxSecondaryIndexes) {
    // Roots move with their descriptors, or an index would be read through another's tree.
    // Removing slot 2 of 4 moves 3 to 2 and 4 to 3, and slot 4 takes the empty slot 5. The loop
    // ends at slot 30, so the full-text slot never moves down.
    for (int k = slot; k < kMaxSecondaryIndexes; ++k) {
      heldDescriptor(k) = descriptor(k + 1);
      header_.rootPages[k] = header_.rootPages[k + 1];
      header_.dataRootPages[k] = header_.dataRootPages[k + 1];
    }
    heldDescriptor(kMaxSecondaryIndexes) = TIndexDescriptor();
    header_.rootPages[kMaxSecondaryIndexes] = 0;
    header_.dataRootPages[kMaxSecondaryIndexes] = 0;
    // Guards the unsigned count from wrapping to 255.
    if (count > 0) header_.secondaryCount = static_cast<uint8_t>(count - 1);
  } else {
    header_.rootPages.at(slot) = 0;
    if (slot == kPrimaryIndexSlot && !PrimaryIsRecordID()) {
      heldDescriptor(kPrimaryIndexSlot) = DefaultPrimaryIndex();
    }
  }
  changed();
}

// ---- Consistency ----

bool TIndexFile::slotIsConsistent(int slot) const {
  const TIndexDescriptor& d = descriptor(slot);
  const bool fullText = slot == kFullTextIndexSlot;
  if (fullText) {
    if (d.keyFieldCount > kMaxIndexKeyFields || !SameTextAscii(d.name, kFullTextIndexName) ||
        d.keySize != kFullTextKeySize || d.compression != icFull || d.noKeyStatistics == 0) {
      return false;
    }
  } else if (slot == kPrimaryIndexSlot) {
    if (!d.name.empty() || d.unique == 0 || d.fieldNumbers[0] == 0) return false;
  } else {
    if (d.name.empty() || !IsNameStartChar(d.name[0]) || d.name.size() > kMaxIndexNameBytes) {
      return false;
    }
    for (int k = 1; k <= header_.secondaryCount; ++k) {
      if (k != slot && SameTextAscii(TrimBlanks(descriptor(k).name), d.name)) return false;
    }
  }
  if (!fullText && (d.keyFieldCount < 1 || d.keyFieldCount > kMaxIndexKeyFields)) return false;

  uint32_t width = 0;
  for (int i = 0; i < kMaxIndexKeyFields; ++i) {
    int16_t number = d.fieldNumbers[i];
    if (number == 0) {
      // A field number right after a zero is a gap: 3, 0, 7 fails at the second entry, while 3, 7,
      // 0, 0 ends there normally.
      if (i + 1 < kMaxIndexKeyFields && d.fieldNumbers[i + 1] != 0) return false;  // a gap
      break;
    }
    if (!fullText && number == kRecordIDFieldNumber) {
      // The same 5 bytes that DefaultPrimaryIndex gives as key size for this field alone.
      width += 5;
      continue;
    }
    if (!fullText && number == kRecordHashFieldNumber) {
      width += 17;
      continue;
    }
    const TFieldDescriptor* field = nullptr;
    if (dataFile_ != nullptr && number > 0) {
      for (const TFieldDescriptor& f : dataFile_->FieldDescriptors()) {
        if (f.number == number) field = &f;
      }
    }
    if (field == nullptr) return false;
    if (fullText) {
      // Full-text fields must be strings or memos; a blob of any subtype is refused in the other
      // indexes.
      bool memo = field->type == edtBlob && field->subType == estMemo;
      if (field->type != edtString && !memo) return false;
    } else {
      if (field->type == edtBlob) return false;
      width += FieldKeyLength(field->type, field->physicalSize) + 1u;
    }
  }
  // Three keys of this width must fit the page beside 13 bytes: a 4096-byte page allows 1361, a
  // 1024-byte page 337. At 16384 the page would allow 5457, so kMaxIndexKeySize decides.
  if (!fullText && (width < 1 || width > kMaxIndexKeySize || width > (pageSize_ - 13) / 3)) {
    return false;
  }
  return IsValidPage(header_.rootPages[slot]) && IsValidPage(header_.dataRootPages[slot]);
}

// Either returns true or raises. Slot 31 is checked even when no full-text index is in use, so it
// must then hold what EmptyFullTextIndex returns; a file fresh from CreateFile fails until slots 0
// and 31 are defined.
bool TIndexFile::VerifyHeader() {
  if (!IsValidPage(header_.freePageHead)) raise(KURA_HEADERCORRUPT);
  int count = std::min<int>(header_.secondaryCount, kMaxSecondaryIndexes);
  for (int k = 0; k <= count; ++k) {
    if (!slotIsConsistent(k)) raise(KURA_HEADERCORRUPT);
  }
  if (!slotIsConsistent(kFullTextIndexSlot)) raise(KURA_HEADERCORRUPT);
  return true;
}

}  // namespace kura
