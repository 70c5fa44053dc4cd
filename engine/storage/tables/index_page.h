// TPage: one cached index page, its entries unpacked into fixed-size slots (index_page_codec.h)
// so that the B-tree can search, insert and delete by slot number. Packing happens when the page
// is written, unpacking when it is read; the packed size of a compressed leaf is kept up to date
// on every insertion and removal.
//
// The slots lie one after another in a buffer that may keep unused room in front of slot 1:
// keys inserted at the front (a descending fill) take that room instead of moving every slot.
// The room is never packed: a page written holds its entries only, as laid out by the codec.
//
// Slots are numbered from 1. Every change marks the page dirty and counts as an edit of the tree
// of the index slot the page was last bound to (TIndexFile::TreeEditCount), as do clearing,
// binding and reading the page.
//
// Thread-safety: used by one thread at a time under its table's locking.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/storage/files/buffered_file.h"
#include "engine/storage/tables/index_page_codec.h"

namespace kura {

class TIndexFile;

class TPage : public TBuffer {
 public:
  explicit TPage(TIndexFile& owner);
  ~TPage();

  // The buffer copy, then header, layout and slots of other (a TPage).
  void Assign(const TBuffer& other);
  // Clears the page and binds it to the layout of index slot indexSlot of the table (255 and 128:
  // no index, key size 0).
  void Clear(int indexSlot);
  // Deciphers a copy of the P bytes read when the table is encrypted, then takes the header and
  // unpacks the entries; keeps the raw bytes only for a data page (or a page that has them
  // already). Raises 8965 when the counts do not fit.
  void LoadFromDisk(const uint8_t* source);
  // Writes header and packed entries, enciphered when the table is encrypted. Raises 8965 when the
  // entries do not fit the page.
  void SaveToDisk(uint8_t* destination);

  const TPageLayout& Layout() const { return layout_; }
  // Binds the page to layout, the layout of index slot indexSlot.
  void SetLayout(const TPageLayout& layout, int indexSlot);
  uint8_t GetPageType() const { return header_.pageType; }
  void SetPageType(uint8_t type);
  uint16_t GetKeyCount() const { return header_.keyCount; }
  // Resizes the slots to count.
  void SetKeyCount(uint16_t count);
  uint32_t GetPrevPage() const { return header_.prevPage; }
  void SetPrevPage(uint32_t page);
  uint32_t GetNextPage() const { return header_.nextPage; }
  void SetNextPage(uint32_t page);
  uint16_t GetUsedBytes() const { return header_.usedBytes; }
  // A data page: its P - 13 raw bytes are Data().
  void SetDataPageSize() {}

  // REQUIRES for the slot operations: 1 <= n <= key count (InsertSlot: 0 <= n <= key count).
  uint8_t* SlotKey(int n) { return slot(n); }
  const uint8_t* SlotKey(int n) const { return slot(n); }
  void SetSlotKey(int n, const uint8_t* key);
  // Record number (leaf) or child page (interior); 0 / no effect on a page without keys.
  uint32_t GetPointer(int n) const {
    if (header_.keyCount == 0) return 0;
    return DecodeFixed32(slot(n) + SlotPointerOffset(layout_));
  }
  void SetPointer(int n, uint32_t value);
  // 1 on a leaf, 0 on an empty page, else the slot's child key count.
  uint32_t GetChildCount(int n) const;
  // No effect on a leaf, an empty page or an index without key statistics.
  void SetChildCount(int n, uint32_t count);
  void IncChildCount(int n);
  void DecChildCount(int n);
  // Keys below this page, and keys in front of slot n. On an interior page the running sums of
  // the child counts are kept from one call to the next until the page changes, so that descents
  // through an unchanged page do not add up its counts again.
  uint64_t TotalKeys() const;
  uint64_t KeysBefore(int n) const;
  // Inserts key after slot n (a new slot n + 1, zero apart from the key); n becomes n + 1.
  void InsertSlot(const uint8_t* key, int& n);
  // On a leaf: adds key with pointer after the last slot, its counts and the packed size kept
  // as InsertSlot, SetPointer and UpdateCompression (inserted) keep them; n becomes the new
  // slot's number.
  void AppendLeafEntry(const uint8_t* key, uint32_t pointer, int& n);
  // On a leaf: appends the entries of keys (count keys laid end to end, each after the one before
  // and the first after the last slot) with their pointers, each as AppendLeafEntry adds it, for
  // as long as the page surely takes one more (TakesOneMore): none of them splits the page. Each
  // counts as one edit of the page, as each AppendLeafEntry does. Answers how many it appended.
  size_t AppendLeafEntries(const uint8_t* keys, const uint32_t* pointers, size_t count);
  // On a leaf: whether one more entry surely fits without a split, wherever it goes.
  bool TakesOneMore() const;
  // Removes slot n; n is lowered to the new key count when beyond it.
  void DeleteSlot(int& n);
  // Moves slots first..key count, as they are (key, pointer and counts), behind the slots of to,
  // a page of the same layout and kind (leaf or interior). The counts of the first moved entry
  // are computed again against its new neighbour, and the packed sizes of both pages follow.
  // REQUIRES: 1 <= first <= key count.
  void MoveSlotsTo(int first, TPage& to);
  // Keeps room for count more slots in front of slot 1 (at least), for keys that are to go in
  // front of the first one.
  void KeepFrontRoom(int count);
  int CommonPrefix(int a, int b) const;
  int TrailingZeros(int n, int d) const;
  uint8_t GetDupCount(int n) const { return slot(n)[SlotDupOffset(layout_)]; }
  void SetDupCount(int n, uint8_t d) { slot(n)[SlotDupOffset(layout_)] = d; }
  uint8_t GetTrailCount(int n) const { return slot(n)[SlotTrailOffset(layout_)]; }
  void SetTrailCount(int n, uint8_t t) { slot(n)[SlotTrailOffset(layout_)] = t; }
  // Keeps d, t and the packed size right after slot n was inserted (inserted) or before it is
  // removed. countsOnly: recompute the counts, leave the packed size.
  void UpdateCompression(int n, bool inserted, bool countsOnly);
  void RecomputeUsedBytes();
  // Entries that fit a page, and whether this page must be split.
  uint32_t Capacity() const;
  bool IsOverFull() const;
  // The heap bytes held for the decoded entries (at least their size).
  size_t SlotBytesReserved() const { return slots_.capacity(); }

 private:
  size_t slotSize() const { return SlotSize(layout_, header_.pageType); }
  // Slot 1, behind the room kept in front of it.
  uint8_t* entries() { return slots_.data() + front_; }
  const uint8_t* entries() const { return slots_.data() + front_; }
  size_t entryBytes() const { return slots_.size() - front_; }
  uint8_t* slot(int n) { return entries() + size_t(n - 1) * slotSize(); }
  const uint8_t* slot(int n) const { return entries() + size_t(n - 1) * slotSize(); }
  // Makes room bytes (a whole number of slots) of room in front of slot 1, in place of what was
  // there: the entries move to the end of a new buffer, all of whose other bytes lie in front.
  void growFront(size_t room);
  // Drops the room in front of slot 1 (the entries move to the start of the buffer).
  void dropFront();
  // Lays the slots out again for a page that turns from leaf to interior or back while it holds
  // entries: keys and pointers stay, the counts of the other kind start at zero.
  void relayoutSlots(uint8_t newType);
  // Tells the file how the slot room changed since the last call.
  void noteRoom();
  // Marks the page dirty and counts the edit.
  void touch();
  void noteEdit();
  // Binds the page to indexSlot's tree; an edit of the old tree and of the new one.
  void bindTo(int indexSlot);
  void computeCounts(int n);
  // Gives back the slot room beyond what InsertSlot would have grown to (a page loaded, cut by a
  // split or shrunk keeps no more room than it needs).
  void fitSlots();
  // The bytes InsertSlot adds to the room of a full page: an eighth of its slots, at least
  // kSlotStep of them (the room in front of slot 1 counts as room).
  size_t spareRoom() const;
  // The same for entries of bytes bytes.
  size_t roomFor(size_t bytes) const;
  static constexpr size_t kSlotStep = 8;
  int packedSize(int n) const {
    return static_cast<int>(PackedLeafEntrySize(layout_, GetDupCount(n), GetTrailCount(n)));
  }
  uint32_t pageSize() const;

  TPageHeader header_;
  TPageLayout layout_;
  // The index slot the page was last cleared or bound for (-1: none yet).
  int indexSlot_ = -1;
  // The slots, after front_ bytes of unused room.
  std::vector<uint8_t> slots_;
  size_t front_ = 0;
  // The capacity of slots_ the file was last told of.
  size_t room_ = 0;
  // keysBefore_[i]: the child counts of slots 1 .. i, for i below its size; emptied by every
  // change of the page (noteEdit) and grown by KeysBefore as far as it was asked.
  mutable std::vector<uint64_t> keysBefore_;
};

}  // namespace kura
