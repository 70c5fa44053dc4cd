#include "engine/storage/tables/index_page.h"

#include <algorithm>
#include <cstring>

#include "engine/library/little_endian.h"
#include "engine/storage/tables/index_file.h"

namespace kura {

namespace {

// Sets the counts of the compressed leaf entry in slot entry against the entry before it
// (previous; nullptr for a page's first entry) and answers its packed size.
int countEntry(const TPageLayout& layout, uint8_t* entry, const uint8_t* previous) {
  const int d = EntryDupCount(layout, previous, entry);
  const int t = EntryTrailCount(layout, entry, d);
  entry[SlotDupOffset(layout)] = static_cast<uint8_t>(d);
  entry[SlotTrailOffset(layout)] = static_cast<uint8_t>(t);
  return static_cast<int>(PackedLeafEntrySize(layout, d, t));
}

}  // namespace

TPage::TPage(TIndexFile& owner) : TBuffer(owner) {}

TPage::~TPage() {
  if (room_ != 0) static_cast<TIndexFile&>(Owner()).AddSlotRoom(-static_cast<int64_t>(room_));
}

void TPage::noteRoom() {
  const size_t room = slots_.capacity();
  if (room == room_) return;
  static_cast<TIndexFile&>(Owner()).AddSlotRoom(static_cast<int64_t>(room) -
                                                static_cast<int64_t>(room_));
  room_ = room;
}

void TPage::touch() {
  SetDirty(true);
  noteEdit();
}

void TPage::noteEdit() {
  keysBefore_.clear();
  static_cast<TIndexFile&>(Owner()).NoteTreeEdit(indexSlot_);
}

void TPage::bindTo(int indexSlot) {
  // An edit of the tree the page leaves and of the one it joins.
  noteEdit();
  indexSlot_ = indexSlot;
  noteEdit();
}

uint32_t TPage::pageSize() const { return Size() + kPageHeaderSize; }

void TPage::Assign(const TBuffer& other) {
  TBuffer::AssignCommon(other);
  noteEdit();
  // The buffers of an index file are its pages.
  if (dynamic_cast<const TIndexFile*>(&other.Owner()) != nullptr) {
    const auto* page = static_cast<const TPage*>(&other);
    header_ = page->header_;
    layout_ = page->layout_;
    slots_ = page->slots_;
    front_ = page->front_;
    noteRoom();
    bindTo(page->indexSlot_);
  }
}

void TPage::Clear(int indexSlot) {
  TBuffer::ClearCommon(indexSlot);
  bindTo(indexSlot);
  header_ = TPageHeader();
  // A reused buffer gives back the room of the page it held before (see fitSlots): the file
  // keeps it for the next page read.
  static_cast<TIndexFile&>(Owner()).KeepSpareSlots(slots_);
  noteRoom();
  front_ = 0;
  layout_ = static_cast<TIndexFile&>(Owner()).PageLayout(indexSlot);
}

void TPage::SetLayout(const TPageLayout& layout, int indexSlot) {
  bindTo(indexSlot);
  layout_ = layout;
  slots_.assign(size_t{header_.keyCount} * slotSize(), 0);
  front_ = 0;
  noteRoom();
}

void TPage::LoadFromDisk(const uint8_t* source) {
  noteEdit();
  if (PinCount() > 0 || Dirty() || SkipNextLoad()) {
    TBuffer::LoadCommon(source);  // uses up the skip mark
    return;
  }
  // A plain page is decoded where it was read; only an enciphered one is deciphered in a copy.
  const uint8_t* image = source;
  std::vector<uint8_t> plain;
  if (TTableCipher* cipher = static_cast<TIndexFile&>(Owner()).Cipher()) {
    plain.assign(source, source + pageSize());
    cipher->DecryptBuffer(plain.data(), plain.size());
    image = plain.data();
  }
  header_ = DecodePageHeader(image);
  if (header_.pageType == kDataPage || HasData()) {
    TBuffer::LoadCommon(image + kPageHeaderSize);
  } else {
    // The entries are the page's content: its raw bytes are not kept, only made for data pages.
    SetDirty(false);
  }
  front_ = 0;
  if (slots_.capacity() == 0 && header_.pageType != kDataPage) {
    const size_t needed = size_t{header_.keyCount} * slotSize();
    static_cast<TIndexFile&>(Owner()).TakeSpareSlots(slots_, needed, needed + roomFor(needed));
  }
  if (!UnpackPageEntries(layout_, header_, image + kPageHeaderSize, Size(), slots_)) {
    header_.keyCount = 0;
    slots_.clear();
    Owner().RaiseBuffersCorrupt();
  }
  fitSlots();
}

void TPage::SaveToDisk(uint8_t* destination) {
  EncodePageHeader(header_, destination);
  if (header_.pageType == kDataPage) {
    TBuffer::SaveCommon(destination + kPageHeaderSize);
  } else {
    // The packed entries and the zeros after them fill every byte after the header: the bytes
    // the buffer may hold are not copied there first.
    TBuffer::MarkSaved();
    if (!PackPageEntries(layout_, header_, entries(), destination + kPageHeaderSize, Size())) {
      Owner().RaiseBuffersCorrupt();
    }
  }
  if (TTableCipher* cipher = static_cast<TIndexFile&>(Owner()).Cipher()) {
    cipher->EncryptBuffer(destination, pageSize());
  }
}

void TPage::SetPageType(uint8_t type) {
  if (header_.pageType == type) return;
  const bool relayout =
      header_.keyCount > 0 && IsLeafPageType(type) != IsLeafPageType(header_.pageType);
  if (relayout) relayoutSlots(type);
  header_.pageType = type;
  // The zero counts of a relaid leaf pack its keys whole: its packed size follows them.
  if (relayout) RecomputeUsedBytes();
  touch();
}

void TPage::relayoutSlots(uint8_t newType) {
  const size_t from = slotSize();
  const size_t to = SlotSize(layout_, newType);
  const size_t kept = layout_.keySize + 4u;  // key and pointer
  std::vector<uint8_t> laid(size_t{header_.keyCount} * to, 0);
  for (size_t n = 0; n < header_.keyCount; ++n) {
    std::memcpy(laid.data() + n * to, entries() + n * from, kept);
  }
  slots_.swap(laid);
  front_ = 0;
  noteRoom();
}

void TPage::SetKeyCount(uint16_t count) {
  if (header_.keyCount == count) return;
  header_.keyCount = count;
  slots_.resize(front_ + size_t{count} * slotSize(), 0);
  fitSlots();
  touch();
}

void TPage::SetPrevPage(uint32_t page) {
  if (header_.prevPage == page) return;
  header_.prevPage = page;
  touch();
}

void TPage::SetNextPage(uint32_t page) {
  if (header_.nextPage == page) return;
  header_.nextPage = page;
  touch();
}

void TPage::SetSlotKey(int n, const uint8_t* key) {
  std::memcpy(slot(n), key, layout_.keySize);
  touch();
}

void TPage::SetPointer(int n, uint32_t value) {
  if (header_.keyCount == 0) return;
  EncodeFixed32(slot(n) + SlotPointerOffset(layout_), value);
  touch();
}

uint32_t TPage::GetChildCount(int n) const {
  if (header_.keyCount == 0) return 0;
  if (IsLeafPageType(header_.pageType)) return 1;
  return DecodeFixed32(slot(n) + SlotChildCountOffset(layout_));
}

void TPage::SetChildCount(int n, uint32_t count) {
  if (header_.keyCount == 0 || IsLeafPageType(header_.pageType) || layout_.noKeyStatistics) {
    return;
  }
  EncodeFixed32(slot(n) + SlotChildCountOffset(layout_), count);
  touch();
}

void TPage::IncChildCount(int n) { SetChildCount(n, GetChildCount(n) + 1); }

void TPage::DecChildCount(int n) {
  uint32_t count = GetChildCount(n);
  if (count > 0) SetChildCount(n, count - 1);
}

uint64_t TPage::TotalKeys() const { return KeysBefore(header_.keyCount + 1); }

uint64_t TPage::KeysBefore(int n) const {
  if (IsLeafPageType(header_.pageType)) return static_cast<uint64_t>(n - 1);
  // The child counts of slots 1 .. n - 1: the sums known already, then read along the slots.
  const int last = std::min<int>(n - 1, header_.keyCount);
  if (last <= 0) return 0;
  const auto wanted = static_cast<size_t>(last);
  if (keysBefore_.size() > wanted) return keysBefore_[wanted];
  if (keysBefore_.empty()) {
    keysBefore_.reserve(size_t{header_.keyCount} + 1);
    keysBefore_.push_back(0);
  }
  const size_t stride = slotSize();
  const size_t done = keysBefore_.size() - 1;
  const uint8_t* count = entries() + done * stride + SlotChildCountOffset(layout_);
  uint64_t sum = keysBefore_.back();
  for (size_t i = done; i < wanted; ++i, count += stride) {
    sum += DecodeFixed32(count);
    keysBefore_.push_back(sum);
  }
  return sum;
}

void TPage::InsertSlot(const uint8_t* key, int& n) {
  const size_t size = slotSize();
  const size_t before = size_t(n) * size;  // the bytes of the slots in front of the new one
  if (n == 0) {
    // In front of slot 1 (keys arriving in descending order): into the room kept there.
    if (front_ < size) growFront(spareRoom());
    front_ -= size;
    std::memset(entries(), 0, size);
  } else if (front_ >= size &&
             (before <= entryBytes() - before || slots_.size() + size > slots_.capacity())) {
    // The slots in front of the new one move into the room before slot 1, when they are the
    // fewer or the buffer is full.
    std::memmove(entries() - size, entries(), before);
    front_ -= size;
    std::memset(entries() + before, 0, size);
  } else {
    // Grown by an eighth (at least kSlotStep slots) rather than doubled: a page keeps the room
    // it reserves for as long as it is cached, and a doubling just before the page splits would
    // leave both halves with twice the room they need. The room is part of the cache's memory
    // (an eighth more grows a page about every twelfth insertion, each of which moves half the
    // page's slots anyway).
    if (slots_.size() + size > slots_.capacity()) slots_.reserve(slots_.size() + spareRoom());
    slots_.insert(slots_.begin() + static_cast<ptrdiff_t>(front_ + before), size, 0);
  }
  ++header_.keyCount;
  ++n;
  std::memcpy(slot(n), key, layout_.keySize);
  noteRoom();
  touch();
}

size_t TPage::spareRoom() const { return roomFor(entryBytes()); }

size_t TPage::roomFor(size_t bytes) const {
  const size_t size = slotSize();
  return std::max(bytes / 8 / size, kSlotStep) * size;
}

void TPage::KeepFrontRoom(int count) {
  const size_t wanted = size_t(std::max(count, 0)) * slotSize();
  if (front_ >= wanted) return;
  growFront(wanted);
  noteRoom();
}

void TPage::growFront(size_t room) {
  const size_t used = entryBytes();
  // Only the new room is zeroed; the entries are copied behind it (a descending fill grows its
  // page every few keys, and zeroing the whole buffer first doubled the bytes written).
  std::vector<uint8_t> grown;
  grown.reserve(room + used);
  grown.resize(room);
  grown.insert(grown.end(), entries(), entries() + used);
  slots_.swap(grown);
  front_ = room;
}

void TPage::dropFront() {
  if (front_ == 0) return;
  slots_.erase(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(front_));
  front_ = 0;
}

void TPage::fitSlots() {
  if (slots_.capacity() > entryBytes() + spareRoom()) {
    dropFront();
    slots_.shrink_to_fit();
  }
  noteRoom();
}

void TPage::DeleteSlot(int& n) {
  const size_t size = slotSize();
  if (n == 1) {
    front_ += size;  // slot 1's bytes join the room in front
  } else {
    auto first = slots_.begin() + static_cast<ptrdiff_t>(front_ + size_t(n - 1) * size);
    slots_.erase(first, first + static_cast<ptrdiff_t>(size));
  }
  fitSlots();
  --header_.keyCount;
  if (n > header_.keyCount) n = header_.keyCount;
  touch();
}

void TPage::MoveSlotsTo(int first, TPage& to) {
  const size_t size = slotSize();
  if (to.slotSize() != size || first < 1 || first > header_.keyCount) {
    Owner().RaiseBuffersCorrupt();
  }
  const auto from = slots_.begin() + static_cast<ptrdiff_t>(front_ + size_t(first - 1) * size);
  const int firstMoved = to.header_.keyCount + 1;
  to.slots_.insert(to.slots_.end(), from, slots_.end());
  to.noteRoom();
  to.header_.keyCount = static_cast<uint16_t>(to.header_.keyCount + header_.keyCount - first + 1);
  slots_.erase(from, slots_.end());
  fitSlots();
  header_.keyCount = static_cast<uint16_t>(first - 1);
  // The entries keep their counts: each depends only on the entry before it, which moved along,
  // except for the first moved one.
  if (IsCompressedLeaf(to.layout_, to.header_.pageType)) to.computeCounts(firstMoved);
  RecomputeUsedBytes();
  to.RecomputeUsedBytes();
  touch();
  to.touch();
}

int TPage::CommonPrefix(int a, int b) const {
  if (a == 0) return 0;
  return EntryDupCount(layout_, slot(a), slot(b));
}

int TPage::TrailingZeros(int n, int d) const { return EntryTrailCount(layout_, slot(n), d); }

void TPage::computeCounts(int n) {
  uint8_t* entry = slot(n);
  countEntry(layout_, entry, n > 1 ? entry - slotSize() : nullptr);
}

void TPage::AppendLeafEntry(const uint8_t* key, uint32_t pointer, int& n) {
  n = header_.keyCount;
  InsertSlot(key, n);
  uint8_t* entry = slot(n);
  EncodeFixed32(entry + SlotPointerOffset(layout_), pointer);
  if (!IsCompressedLeaf(layout_, header_.pageType)) {
    header_.usedBytes = 0;
    return;
  }
  // The last entry: no entry after it whose counts change.
  const int used =
      header_.usedBytes + countEntry(layout_, entry, n > 1 ? entry - slotSize() : nullptr);
  header_.usedBytes = static_cast<uint16_t>(used < 0 ? 0 : used);
}

size_t TPage::AppendLeafEntries(const uint8_t* keys, const uint32_t* pointers, size_t count) {
  if (!IsLeafPageType(header_.pageType)) return 0;
  const size_t size = slotSize();
  const size_t keySize = layout_.keySize;
  const bool compressed = IsCompressedLeaf(layout_, header_.pageType);
  size_t taken = 0;
  for (; taken < count && TakesOneMore(); ++taken) {
    // The room as InsertSlot makes it after the last slot; every byte of the new slot is set
    // below.
    const bool full = slots_.size() + size > slots_.capacity();
    if (front_ >= size && (entryBytes() == 0 || full)) {
      std::memmove(entries() - size, entries(), entryBytes());
      front_ -= size;
    } else {
      if (full) slots_.reserve(slots_.size() + spareRoom());
      slots_.resize(slots_.size() + size);
    }
    ++header_.keyCount;
    uint8_t* entry = slot(header_.keyCount);
    std::memcpy(entry, keys + taken * keySize, keySize);
    EncodeFixed32(entry + SlotPointerOffset(layout_), pointers[taken]);
    if (compressed) {
      const int used = header_.usedBytes +
                       countEntry(layout_, entry, header_.keyCount > 1 ? entry - size : nullptr);
      header_.usedBytes = static_cast<uint16_t>(used < 0 ? 0 : used);
    } else {
      header_.usedBytes = 0;
    }
  }
  if (taken == 0) return 0;
  noteRoom();
  SetDirty(true);
  for (size_t i = 0; i < taken; ++i) noteEdit();
  return taken;
}

bool TPage::TakesOneMore() const {
  if (!IsCompressedLeaf(layout_, header_.pageType)) return header_.keyCount + 1u <= Capacity();
  // An entry packs to at most the size of one that shares nothing with its neighbour; the new
  // one adds that much, and the entry after it grows by no more than that.
  const size_t largest = PackedLeafEntrySize(layout_, 0, 0);
  return header_.usedBytes + 2 * largest <= Size();
}

void TPage::UpdateCompression(int n, bool inserted, bool countsOnly) {
  if (!IsCompressedLeaf(layout_, header_.pageType)) {
    header_.usedBytes = 0;
    return;
  }
  int used = header_.usedBytes;
  if (inserted) {
    // The slots' addresses once, for the entry and the one after it.
    uint8_t* entry = slot(n);
    used += countEntry(layout_, entry, n > 1 ? entry - slotSize() : nullptr);
    if (n < header_.keyCount) {
      used -= packedSize(n + 1);
      used += countEntry(layout_, entry + slotSize(), entry);
    }
  } else {
    used -= packedSize(n);
    if (n < header_.keyCount && layout_.compression != icTrailingByte) {
      used -= packedSize(n + 1);
      int d = n > 1 ? CommonPrefix(n - 1, n + 1) : 0;
      SetDupCount(n + 1, static_cast<uint8_t>(d));
      SetTrailCount(n + 1, static_cast<uint8_t>(TrailingZeros(n + 1, d)));
      used += packedSize(n + 1);
    }
  }
  if (!countsOnly) header_.usedBytes = static_cast<uint16_t>(used < 0 ? 0 : used);
  touch();
}

void TPage::RecomputeUsedBytes() {
  if (!IsCompressedLeaf(layout_, header_.pageType)) {
    header_.usedBytes = 0;
    return;
  }
  int used = 0;
  for (int n = 1; n <= header_.keyCount; ++n) used += packedSize(n);
  header_.usedBytes = static_cast<uint16_t>(used);
}

uint32_t TPage::Capacity() const {
  uint32_t data = Size();
  bool statistics = !IsLeafPageType(header_.pageType) && !layout_.noKeyStatistics;
  return data / (layout_.keySize + (statistics ? 8u : 4u));
}

bool TPage::IsOverFull() const {
  if (IsCompressedLeaf(layout_, header_.pageType)) return header_.usedBytes > Size();
  return header_.keyCount > Capacity();
}

}  // namespace kura
