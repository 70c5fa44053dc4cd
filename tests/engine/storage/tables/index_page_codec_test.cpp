// Packing and unpacking of index pages in the four key compressions.
#include "engine/storage/tables/index_page_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/storage/tables/index_header.h"

namespace kura {
namespace {

// Packs fixed-size slots into page bytes, unpacks them again and compares, for leaf and interior
// pages. Sorted random leaf slots, with their compression counts already filled in, feed the round
// trip through every compression. The other tests use small hand-made keys and damaged entry
// bytes, where a size or a refusal can be worked out on paper. Page buffers here hold entries
// only: the header travels apart as a TPageHeader, so kPageData leaves its size out.
constexpr size_t kPageData = 4096 - kPageHeaderSize;

// Fills keyCount slots with sorted random keys made of a shared stem, random middles and zero
// tails, with counts worked out as the B-tree keeps them.
std::vector<uint8_t> makeLeafSlots(const TPageLayout& layout, int keyCount, std::mt19937& random) {
  const size_t k = layout.keySize;
  std::vector<std::vector<uint8_t>> keys(keyCount, std::vector<uint8_t>(k, 0));
  for (auto& key : keys) {
    // With k = 9, a stem of 4 and used of 6 give four 0x41 bytes, two bytes from 0 to 2 and three
    // zeros: a prefix that neighbours can share and a tail that can be trimmed.
    size_t stem = random() % (k + 1);
    size_t used = stem + random() % (k - stem + 1);
    for (size_t i = 0; i < stem; ++i) key[i] = 0x41;
    for (size_t i = stem; i < used; ++i) key[i] = static_cast<uint8_t>(random() % 3);
    // Keys of a non-unique index end in a 4-byte RecordID, written last over whatever stood there.
    // This needs k of at least 4; the smallest size tried, 5, leaves one byte before it.
    if (!layout.unique) {
      for (size_t i = k - 4; i < k; ++i) key[i] = static_cast<uint8_t>(random() % 2);
    }
  }
  // Duplicate counts are taken against the previous slot, so the keys must be in byte order before
  // the slots are filled. Equal keys are not removed, even for a unique layout.
  std::sort(keys.begin(), keys.end());
  const size_t slotSize = SlotSize(layout, kLeafPage);
  std::vector<uint8_t> slots(keyCount * slotSize, 0);
  for (int n = 0; n < keyCount; ++n) {
    uint8_t* slot = slots.data() + n * slotSize;
    std::memcpy(slot, keys[n].data(), k);
    for (int i = 0; i < 4; ++i) slot[k + i] = static_cast<uint8_t>(random());
    if (layout.compression == icNone) continue;  // a plain leaf slot is key and pointer only
    const uint8_t* prev = n == 0 ? nullptr : slot - slotSize;
    // The duplicate count comes first because the trailing count depends on it: a byte already
    // covered by the shared prefix must not be counted again as a trailing zero.
    int d = EntryDupCount(layout, prev, slot);
    slot[SlotDupOffset(layout)] = static_cast<uint8_t>(d);
    slot[SlotTrailOffset(layout)] = static_cast<uint8_t>(EntryTrailCount(layout, slot, d));
  }
  return slots;
}

TEST(IndexPageCodec, PageHeaderFieldsSitAtTheirOffsets) {
  // The number fields use the byte values 01 to 0C once each, so a swapped or misplaced byte
  // shows. The low byte comes first, and the fields start at bytes 0, 1, 3, 7 and 11.
  TPageHeader header{kRootLeafPage, 0x0102, 0x03040506, 0x0708090A, 0x0B0C};
  uint8_t bytes[kPageHeaderSize];
  EncodePageHeader(header, bytes);
  const uint8_t expected[] = {3, 2, 1, 6, 5, 4, 3, 0x0A, 9, 8, 7, 0x0C, 0x0B};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
  TPageHeader back = DecodePageHeader(bytes);
  EXPECT_EQ(back.keyCount, 0x0102);
  EXPECT_EQ(back.nextPage, 0x0708090Au);
  EXPECT_EQ(back.usedBytes, 0x0B0C);
}

TEST(IndexPageCodec, LeavesRoundTripInEveryCompression) {
  // The fixed seed makes mt19937 give the same keys on each run, so a failing combination can be
  // repeated.
  std::mt19937 random(7);
  for (uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      for (uint16_t keySize : {5, 6, 9, 40, 300}) {
        SCOPED_TRACE(testing::Message()
                     << int{compression} << " unique " << unique << " K " << keySize);
        TPageLayout layout{keySize, unique, compression, false};
        // At most 12 keys: with K 300, 4 pointer bytes and 2 counts that is 12 * 306 = 3672 bytes
        // even if nothing is compressed, so packing has room.
        int keyCount = 1 + static_cast<int>(random() % 12);
        std::vector<uint8_t> slots = makeLeafSlots(layout, keyCount, random);
        TPageHeader header{kLeafPage, static_cast<uint16_t>(keyCount), 0, 0, 0};
        std::vector<uint8_t> page(kPageData);
        ASSERT_TRUE(PackPageEntries(layout, header, slots.data(), page.data(), page.size()));
        // Whatever the output held before, the bytes after the entries come out zero.
        std::vector<uint8_t> reused(kPageData, 0xAB);
        ASSERT_TRUE(PackPageEntries(layout, header, slots.data(), reused.data(), reused.size()));
        EXPECT_EQ(reused, page);
        std::vector<uint8_t> back;
        ASSERT_TRUE(UnpackPageEntries(layout, header, page.data(), page.size(), back));
        ASSERT_EQ(back.size(), slots.size());
        for (int n = 0; n < keyCount; ++n) {
          const uint8_t* a = slots.data() + n * SlotSize(layout, kLeafPage);
          const uint8_t* b = back.data() + n * SlotSize(layout, kLeafPage);
          EXPECT_EQ(0, std::memcmp(a, b, keySize + 4u)) << "slot " << n;
          if (compression != icNone) {
            EXPECT_EQ(a[SlotTrailOffset(layout)], b[SlotTrailOffset(layout)]);
            // The first entry has no previous key to share bytes with, so its duplicate count is
            // not compared.
            if (n > 0) {
              EXPECT_EQ(a[SlotDupOffset(layout)], b[SlotDupOffset(layout)]);
            }
          }
        }
      }
    }
  }
}

TEST(IndexPageCodec, InteriorPagesCarryChildCountsUnlessWithoutStatistics) {
  std::mt19937 random(3);
  for (bool noStatistics : {false, true}) {
    TPageLayout layout{12, true, icFull, noStatistics};
    const size_t slotSize = SlotSize(layout, kInteriorPage);
    ASSERT_EQ(slotSize, 20u);  // key, child page, child count: no compression counts
    std::vector<uint8_t> slots(3 * slotSize);
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint8_t>(random());
    TPageHeader header{kInteriorPage, 3, 0, 0, 0};
    // Three entries take 3 * 20 = 60 bytes with child counts and 3 * 16 = 48 without, so both fit
    // in 64.
    std::vector<uint8_t> page(64);
    ASSERT_TRUE(PackPageEntries(layout, header, slots.data(), page.data(), page.size()));
    std::vector<uint8_t> back;
    ASSERT_TRUE(UnpackPageEntries(layout, header, page.data(), page.size(), back));
    // Without statistics the child count is not kept in the page, yet the unpacked slot stays 20
    // bytes wide. Only key and child page can match; the count's place must read zero.
    size_t kept = noStatistics ? 16 : 20;
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(0, std::memcmp(&slots[n * slotSize], &back[n * slotSize], kept));
      if (noStatistics) {
        EXPECT_EQ(0, back[n * slotSize + SlotChildCountOffset(layout)]);
      }
    }
  }
}

// Packed sizes of the worked cases: shared prefixes, kept RecordIDs and the 254 limit.
TEST(IndexPageCodec, CountsAndPackedSizes) {
  TPageLayout dup{10, true, icDuplicateByte, false};
  uint8_t a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t b[10] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0};
  // 10 key bytes, 4 pointer bytes and 1 count byte make 15. Sharing 7 key bytes with the previous
  // entry brings that down to 3 + 4 + 1 = 8.
  EXPECT_EQ(PackedLeafEntrySize(dup, 0, 0), 15u);
  EXPECT_EQ(EntryDupCount(dup, a, b), 7);
  EXPECT_EQ(PackedLeafEntrySize(dup, 7, 0), 8u);

  TPageLayout trailing{10, false, icTrailingByte, false};
  uint8_t c[10] = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Nine zeros follow the 5, but the last four belong to the RecordID, so 9 - 4 = 5 are trimmed
  // and the entry packs to 5 + 4 + 1 = 10 bytes.
  EXPECT_EQ(EntryTrailCount(trailing, c, 0), 5);  // the 4 RecordID bytes stay
  EXPECT_EQ(PackedLeafEntrySize(trailing, 0, 5), 10u);

  TPageLayout full{400, true, icFull, false};
  std::vector<uint8_t> x(400, 7), y(400, 7);
  y[399] = 1;
  // The keys share 399 bytes, but the count stops at 254 and so fits its single byte in the slot.
  EXPECT_EQ(EntryDupCount(full, x.data(), y.data()), 254);

  TPageLayout shortTail{8, false, icFull, false};
  uint8_t p[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(EntryTrailCount(shortTail, p, 4), 0);  // K - d below 5: nothing kept apart
}

TEST(IndexPageCodec, CorruptCountsAreRefused) {
  struct Case {
    const char* what;
    TPageLayout layout;
    TPageHeader header;
    std::vector<uint8_t> entries;
  };
  // Each count is one past what its layout allows: 7 against K 6, a trailing 6 where K 9 less the
  // RecordID leaves 5, and 4 + 3 = 7 against K 6, though either count alone would pass. The
  // RecordID case has bytes to spare, so its length alone cannot cause the refusal. In the size
  // cases 3 * 10 = 30 leaf bytes and 2 * 14 = 28 interior bytes exceed the 25 given.
  const std::vector<Case> cases = {
      {"d above K",
       {6, true, icDuplicateByte, false},
       {kLeafPage, 2, 0, 0, 0},
       {0, 1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 7, 1, 1, 1, 1}},
      {"t above K", {6, true, icTrailingByte, false}, {kLeafPage, 1, 0, 0, 0}, {7, 1, 1, 1, 1}},
      {"t into the kept RecordID",
       {9, false, icTrailingByte, false},
       {kLeafPage, 1, 0, 0, 0},
       {6, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"d + t above K",
       {6, true, icFull, false},
       {kLeafPage, 2, 0, 0, 0},
       {0, 0, 1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 4, 3, 9, 9, 9, 9}},
      {"entries past the page",
       {6, true, icNone, false},
       {kLeafPage, 3, 0, 0, 0},
       std::vector<uint8_t>(25, 1)},
      {"interior entries past the page",
       {6, true, icNone, false},
       {kInteriorPage, 2, 0, 0, 0},
       std::vector<uint8_t>(25, 1)},
      {"key count far too large",
       {6, true, icNone, false},
       {kLeafPage, 60000, 0, 0, 0},
       std::vector<uint8_t>(25, 1)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> slots;
    EXPECT_FALSE(UnpackPageEntries(c.layout, c.header, c.entries.data(), c.entries.size(), slots))
        << c.what;
  }
}

TEST(IndexPageCodec, PackRefusesEntriesThatDoNotFit) {
  TPageLayout layout{20, true, icNone, false};
  std::vector<uint8_t> slots(3 * SlotSize(layout, kLeafPage), 1);
  TPageHeader header{kLeafPage, 3, 0, 0, 0};
  // Three plain entries need 3 * (20 + 4) = 72 bytes, two more than the page has. Packing must
  // report this instead of writing only the entries that fit.
  std::vector<uint8_t> page(70);
  EXPECT_FALSE(PackPageEntries(layout, header, slots.data(), page.data(), page.size()));
}

}  // namespace
}  // namespace kura
