/*
 * Converts an index page between its packed form and the fixed-size slots that TPage works on. The
 * counting functions measure how many leading key bytes an entry shares with the one before it and
 * how many zero bytes it can drop. Packing trusts the counts already held in the slots, so they
 * must be current before a page is written. Unpacking runs front to back, because each key takes
 * its shared bytes from the slot rebuilt just before it. Both directions check counts and sizes as
 * they go and answer false instead of running past the page.
 */
#include "engine/storage/tables/index_page_codec.h"

#include <cstring>

#include "engine/library/key_encoding.h"
#include "engine/library/little_endian.h"
#include "engine/storage/tables/index_header.h"

namespace kura {
namespace {

// Whether the last 4 key bytes (the RecordID of a non-unique index) are stored apart from the
// shortened key.
bool keepsRecordIDApart(const TPageLayout& layout, int d) {
  // With 4 or fewer key bytes left after d, nothing in front of the RecordID can be shortened, so
  // the rest is stored in one piece. For a 12-byte key this holds from d = 8 on.
  return !layout.unique && layout.keySize - d >= 5;
}

bool usesDup(const TPageLayout& layout) {
  return layout.compression == icDuplicateByte || layout.compression == icFull;
}

bool usesTrail(const TPageLayout& layout) {
  return layout.compression == icTrailingByte || layout.compression == icFull;
}

// True when d and t describe a valid entry for the key size.
bool countsFit(const TPageLayout& layout, int d, int t) {
  int k = layout.keySize;
  if (d > k || t > k || d + t > k) return false;
  // Keeps the stored length k - d - t - 4 from going below zero, where it would wrap to a huge
  // unsigned copy size. With k = 12 and d = 5, t may be at most 3.
  return !keepsRecordIDApart(layout, d) || d + t <= k - 4;
}

}  // namespace

// The fields follow each other without padding, 1 + 2 + 4 + 4 + 2 = 13 bytes, and DecodePageHeader
// reads the same offsets.
void EncodePageHeader(const TPageHeader& header, uint8_t* out) {
  out[0] = header.pageType;
  EncodeFixed16(out + 1, header.keyCount);
  EncodeFixed32(out + 3, header.prevPage);
  EncodeFixed32(out + 7, header.nextPage);
  EncodeFixed16(out + 11, header.usedBytes);
}

TPageHeader DecodePageHeader(const uint8_t* in) {
  TPageHeader header;
  header.pageType = in[0];
  header.keyCount = DecodeFixed16(in + 1);
  header.prevPage = DecodeFixed32(in + 3);
  header.nextPage = DecodeFixed32(in + 7);
  header.usedBytes = DecodeFixed16(in + 11);
  return header;
}

int EntryDupCount(const TPageLayout& layout, const uint8_t* prevKey, const uint8_t* key) {
  if (prevKey == nullptr || !usesDup(layout)) return 0;
  return CommonPrefixLength(prevKey, key, layout.keySize);
}

int EntryTrailCount(const TPageLayout& layout, const uint8_t* key, int d) {
  if (!usesTrail(layout) || layout.keySize == 0) return 0;
  int k = layout.keySize;
  // Without shared-prefix compression the whole key is stored, so the zeros may reach back to its
  // first byte.
  if (layout.compression == icTrailingByte) d = 0;
  if (!layout.unique) {
    if (!keepsRecordIDApart(layout, d)) return 0;
    // Counts back from the last byte before the RecordID and stops at the shared prefix, so no
    // byte is dropped twice. With k = 12 and d = 3 it covers bytes 7 down to 3.
    return TrailingZeroCount(key + k - 5, k - d - 4);
  }
  return TrailingZeroCount(key + k - 1, k - d);
}

size_t FixedEntrySize(const TPageLayout& layout, uint8_t pageType) {
  if (!IsLeafPageType(pageType) && !layout.noKeyStatistics) return layout.keySize + 8u;
  return layout.keySize + 4u;
}

// On false, out may already hold some of the entries, so its content must not be used.
bool PackPageEntries(const TPageLayout& layout, const TPageHeader& header, const uint8_t* slots,
                     uint8_t* out, size_t outSize) {
  if (header.pageType == kDataPage) {
    std::memset(out, 0, outSize);
    return true;
  }
  const size_t k = layout.keySize;
  const size_t slotSize = SlotSize(layout, header.pageType);
  size_t at = 0;
  for (size_t n = 0; n < header.keyCount; ++n) {
    const uint8_t* slot = slots + n * slotSize;
    const uint8_t* record = slot + k;
    if (!IsCompressedLeaf(layout, header.pageType)) {
      size_t size = FixedEntrySize(layout, header.pageType);
      if (at + size > outSize) return false;
      std::memcpy(out + at, slot, size);
      at += size;
      continue;
    }
    // The first entry has no predecessor to borrow from, so its key is packed from byte 0 whatever
    // its slot says.
    int d = usesDup(layout) && n > 0 ? slot[SlotDupOffset(layout)] : 0;
    int t = usesTrail(layout) ? slot[SlotTrailOffset(layout)] : 0;
    if (!countsFit(layout, d, t)) return false;
    size_t size = PackedLeafEntrySize(layout, d, t);
    if (at + size > outSize) return false;
    uint8_t* p = out + at;
    if (usesDup(layout)) *p++ = static_cast<uint8_t>(d);
    if (usesTrail(layout)) *p++ = static_cast<uint8_t>(t);
    // The dropped zeros lie between the key bytes and the RecordID, hence two copies. With k = 12,
    // d = 3 and t = 2, bytes 3 to 5 and 8 to 11 are stored; 6 and 7 are left out.
    if (keepsRecordIDApart(layout, d) && t > 0) {
      size_t stored = k - d - t - 4;
      std::memcpy(p, slot + d, stored);
      std::memcpy(p + stored, slot + k - 4, 4);
      p += stored + 4;
    } else {
      std::memcpy(p, slot + d, k - d - t);
      p += k - d - t;
    }
    std::memcpy(p, record, 4);
    at += size;
  }
  // Only the bytes after the entries are zeroed: the entries were written over the rest.
  std::memset(out + at, 0, outSize - at);
  return true;
}

// On false, slots may hold old or half-decoded entries; LoadFromDisk clears them and sets the key
// count to 0.
bool UnpackPageEntries(const TPageLayout& layout, const TPageHeader& header, const uint8_t* in,
                       size_t inSize, std::vector<uint8_t>& slots) {
  const size_t k = layout.keySize;
  const size_t slotSize = SlotSize(layout, header.pageType);
  const size_t count = header.pageType == kDataPage ? 0 : header.keyCount;
  // Every entry takes at least 5 bytes: refuse a count that cannot fit before allocating.
  if (count * 5 > inSize) return false;
  if (!IsCompressedLeaf(layout, header.pageType) &&
      FixedEntrySize(layout, header.pageType) == slotSize) {
    // The entries are stored as their slots are laid out (a leaf without compression, an interior
    // page with key statistics): one copy, with no zeroing of bytes it overwrites anyway.
    if (count * slotSize > inSize) return false;
    slots.assign(in, in + count * slotSize);
    return true;
  }
  // The zero fill matters: dropped trailing zeros are never written back below, they are simply
  // left as they are here.
  slots.assign(count * slotSize, 0);
  size_t at = 0;
  for (size_t n = 0; n < count; ++n) {
    uint8_t* slot = slots.data() + n * slotSize;
    if (!IsCompressedLeaf(layout, header.pageType)) {
      size_t size = FixedEntrySize(layout, header.pageType);
      if (at + size > inSize) return false;
      std::memcpy(slot, in + at, size);
      at += size;
      continue;
    }
    const size_t countBytes = layout.compression == icFull ? 2 : 1;
    if (at + countBytes > inSize) return false;
    int d = 0;
    int t = 0;
    const uint8_t* p = in + at;
    if (usesDup(layout)) d = *p++;
    if (usesTrail(layout)) t = *p++;
    // Slot 0 has no slot before it, and a nonzero d would make the prefix copy read in front of
    // the buffer.
    if (n == 0) d = 0;
    // Both counts come straight from the page, so they are checked before any length is computed
    // from them.
    if (!countsFit(layout, d, t)) return false;
    size_t size = PackedLeafEntrySize(layout, d, t);
    if (at + size > inSize) return false;
    if (d > 0) std::memcpy(slot, slot - slotSize, d);
    if (keepsRecordIDApart(layout, d) && t > 0) {
      size_t stored = k - d - t - 4;
      std::memcpy(slot + d, p, stored);
      std::memcpy(slot + k - 4, p + stored, 4);
      p += stored + 4;
    } else {
      std::memcpy(slot + d, p, k - d - t);
      p += k - d - t;
    }
    std::memcpy(slot + k, p, 4);
    slot[SlotDupOffset(layout)] = static_cast<uint8_t>(d);
    slot[SlotTrailOffset(layout)] = static_cast<uint8_t>(t);
    at += size;
  }
  return true;
}

}  // namespace kura
