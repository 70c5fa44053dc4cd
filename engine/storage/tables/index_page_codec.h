// Byte layout of an index page: the 13-byte page header and the packed entries that follow it, in
// the four key compressions, and their unpacked form in memory (fixed-size slots).
//
// On disk a page is P bytes: the header, then the entries in slot order. Interior pages (types 0
// and 1) hold key, child page and the child's key count (left out without key statistics); leaves
// (types 2 and 3) hold key and record number, their keys compressed by the index's compression:
//   icNone           key (K), record (4)
//   icDuplicateByte  d, key[d..K), record                      d: bytes shared with the previous
//   key icTrailingByte   t, key[0..K-t), record                    t: trailing zero bytes dropped
//   icFull           d, t, key[d..K-t), record
// In a non-unique index the last 4 key bytes (the appended RecordID) are always stored, after the
// shortened key, when at least 5 key bytes remain after the shared prefix; t then counts the zeros
// before them. A data page (type 4) carries raw bytes and no entries.
//
// In memory slot n (1-based) is S bytes at (n - 1) * S: the full key and the record or child
// number (u32), then on a compressed leaf d and t (u8 each; S = K + 6; a leaf of an index without
// compression has none: S = K + 4, its entry as stored), on an interior page the child's key
// count (u32; S = K + 8). A page keeps its kind (leaf or interior) while it holds entries.
//
// Pure functions; thread-safe. Unpacking never reads outside its input and reports counts that do
// not fit as corruption (false); the caller raises the index file's corruption error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/tables/index_header.h"

namespace kura {

inline constexpr uint32_t kPageHeaderSize = 13;

// Page types.
inline constexpr uint8_t kRootPage = 0;
inline constexpr uint8_t kInteriorPage = 1;
inline constexpr uint8_t kLeafPage = 2;
inline constexpr uint8_t kRootLeafPage = 3;
inline constexpr uint8_t kDataPage = 4;

struct TPageHeader {
  uint8_t pageType = 0;    // 0
  uint16_t keyCount = 0;   // 1
  uint32_t prevPage = 0;   // 3
  uint32_t nextPage = 0;   // 7: on a freed page, the next free page
  uint16_t usedBytes = 0;  // 11: packed size of a compressed leaf's entries
};

void EncodePageHeader(const TPageHeader& header, uint8_t* destination);  // 13 bytes
TPageHeader DecodePageHeader(const uint8_t* source);                     // 13 bytes

// What a page needs to know of its index.
struct TPageLayout {
  uint16_t keySize = 0;  // K
  bool unique = false;
  uint8_t compression = 0;  // TIndexCompression
  bool noKeyStatistics = false;
};

inline bool IsLeafPageType(uint8_t pageType) {
  return pageType == kLeafPage || pageType == kRootLeafPage;
}
// A leaf whose keys are packed with compression 1..3.
inline bool IsCompressedLeaf(const TPageLayout& layout, uint8_t pageType) {
  return IsLeafPageType(pageType) && layout.compression != 0;
}

// Slot geometry of a page of type pageType (a data page counts as interior: it has no slots).
inline size_t SlotSize(const TPageLayout& layout, uint8_t pageType) {
  if (!IsLeafPageType(pageType)) return layout.keySize + 8u;
  return layout.keySize + (layout.compression != 0 ? 6u : 4u);
}
inline size_t SlotPointerOffset(const TPageLayout& layout) { return layout.keySize; }
// Interior pages only.
inline size_t SlotChildCountOffset(const TPageLayout& layout) { return layout.keySize + 4u; }
// Compressed leaves only.
inline size_t SlotDupOffset(const TPageLayout& layout) { return layout.keySize + 4u; }
inline size_t SlotTrailOffset(const TPageLayout& layout) { return layout.keySize + 5u; }

// d of key against the previous key of the page (prevKey nullptr for the first entry: 0); 0 unless
// the compression is icDuplicateByte or icFull. At most 254.
int EntryDupCount(const TPageLayout& layout, const uint8_t* prevKey, const uint8_t* key);
// t of key for a given d; 0 unless the compression is icTrailingByte or icFull. At most 254.
int EntryTrailCount(const TPageLayout& layout, const uint8_t* key, int d);
// The packed size of a compressed leaf entry with counts d and t: K - d + 5, K - t + 5 or
// K - d - t + 6 for compression 1, 2, 3; K + 4 for icNone.
inline size_t PackedLeafEntrySize(const TPageLayout& layout, int d, int t) {
  const size_t k = layout.keySize;
  switch (layout.compression) {
    case icDuplicateByte:
      return k - d + 5;
    case icTrailingByte:
      return k - t + 5;
    case icFull:
      return k - d - t + 6;
    default:
      return k + 4;
  }
}
// The size of one fixed-size entry: K + 8 (K + 4 without key statistics) on an interior page,
// K + 4 on a leaf.
size_t FixedEntrySize(const TPageLayout& layout, uint8_t pageType);

// Packs header.keyCount slots into out (outSize = P - 13 bytes; the rest of out is zero). False
// when the entries do not fit or a slot's counts are impossible for the key size.
bool PackPageEntries(const TPageLayout& layout, const TPageHeader& header, const uint8_t* slots,
                     uint8_t* out, size_t outSize);

// Unpacks header.keyCount entries from in (inSize = P - 13 bytes) into slots, resized to
// keyCount * SlotSize(layout, header.pageType) bytes. False when the entries run past the input or
// a d or t byte does not fit the key (the page is corrupt; slots are then unspecified).
bool UnpackPageEntries(const TPageLayout& layout, const TPageHeader& header, const uint8_t* in,
                       size_t inSize, std::vector<uint8_t>& slots);

}  // namespace kura
