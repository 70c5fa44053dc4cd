// Index pages keep raw bytes only where the bytes are the content: data pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/tables/index_page.h"
#include "tests/engine/storage/support/index_table_fixture.h"

namespace kura::test {
namespace {

class IndexPageMemoryTest : public IndexTableTest {
 protected:
  TPage* newPage(uint8_t type) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(index_->GetBuffer(nullptr, 0, buffer, 0, false, index_->NextFreePage()));
    auto* page = static_cast<TPage*>(buffer);
    page->SetPageType(type);
    return page;
  }
  TPage* readPage(uint32_t number) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(index_->GetBuffer(nullptr, 0, buffer, 0, false, number));
    return static_cast<TPage*>(buffer);
  }
};

TEST_F(IndexPageMemoryTest, DataPageBytesSurviveAndKeyPagesReadWithoutRawBytes) {
  CreateTable({{edtInteger, 0}});
  TPage* data = newPage(kDataPage);
  std::memset(data->Data(), 0x5A, data->Size());
  data->SetDirty(true);
  index_->ReleaseBuffer(data);
  TPage* leaf = newPage(kRootLeafPage);
  EXPECT_FALSE(leaf->HasData());
  index_->ReleaseBuffer(leaf);
  ASSERT_TRUE(index_->WriteBack());
  index_->FreeAllBuffers();

  TPage* reread = readPage(1);
  ASSERT_EQ(reread->GetPageType(), kDataPage);
  ASSERT_TRUE(reread->HasData());
  EXPECT_EQ(reread->Data()[0], 0x5A);
  EXPECT_EQ(reread->Data()[reread->Size() - 1], 0x5A);
  index_->ReleaseBuffer(reread);
  TPage* keys = readPage(2);
  EXPECT_EQ(keys->GetPageType(), kRootLeafPage);
  EXPECT_FALSE(keys->HasData());
  index_->ReleaseBuffer(keys);
}

// A page holds little more room for its entries than they need: a page that grew by insertions,
// a page cut by a split and a buffer reused for another page never keep the room of a fuller one.
TEST_F(IndexPageMemoryTest, SlotRoomFollowsTheEntries) {
  CreateTable({{edtInteger, 0}}, 0, 4096);
  TPage* page = newPage(kRootLeafPage);
  const size_t slot = SlotSize(page->Layout(), kRootLeafPage);
  auto roomFor = [&](size_t entries) {
    return entries * slot + std::max<size_t>(entries / 8, 8) * slot;
  };
  std::vector<uint8_t> key(page->Layout().keySize, 0);
  const int entries = static_cast<int>(page->Capacity());
  ASSERT_GT(entries, 100);
  for (int i = 0; i < entries; ++i) {
    key[0] = static_cast<uint8_t>(i);
    int at = i;
    page->InsertSlot(key.data(), at);
    ASSERT_LE(page->SlotBytesReserved(), roomFor(size_t(i) + 1)) << "after " << i + 1;
  }
  page->SetKeyCount(static_cast<uint16_t>(entries / 2));
  EXPECT_LE(page->SlotBytesReserved(), roomFor(size_t(entries) / 2));
  for (int left = entries / 2; left > 1;) page->DeleteSlot(left);
  EXPECT_LE(page->SlotBytesReserved(), roomFor(1));
  page->Clear(0);
  EXPECT_EQ(page->SlotBytesReserved(), 0u);
  index_->ReleaseBuffer(page);
}

// A page read into a buffer that held another takes that page's room when it fits the rule
// above, and room of its own size otherwise: reuse never keeps more room than the entries need.
TEST_F(IndexPageMemoryTest, APageReadInPlaceOfAnotherKeepsTheRoomRule) {
  CreateTable({{edtInteger, 0}}, 0, 4096);
  TPage* page = newPage(kRootLeafPage);
  // Unpinned and clean: a page that is neither takes what is read into it.
  page->SetDirty(false);
  index_->ReleaseBuffer(page);
  const size_t slot = SlotSize(page->Layout(), kRootLeafPage);
  auto roomFor = [&](size_t entries) {
    return entries * slot + std::max<size_t>(entries / 8, 8) * slot;
  };
  std::vector<uint8_t> key(page->Layout().keySize, 0);
  // An image of a page of n entries, and the room a page of n entries grown by insertions has.
  auto imageOf = [&](int n, size_t& room) {
    page->Clear(0);
    page->SetPageType(kRootLeafPage);
    for (int i = 0; i < n; ++i) {
      key[0] = static_cast<uint8_t>(i);
      int at = i;
      page->InsertSlot(key.data(), at);
    }
    room = page->SlotBytesReserved();
    std::vector<uint8_t> image(pageSize_);
    page->SaveToDisk(image.data());
    return image;
  };
  struct Case {
    int before;  // entries of the page the buffer held
    int after;   // entries of the page read into it
  };
  for (const Case c : {Case{300, 300}, Case{300, 290}, Case{300, 40}, Case{40, 300}}) {
    SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.after));
    size_t afterRoom = 0;
    const std::vector<uint8_t> image = imageOf(c.after, afterRoom);
    size_t beforeRoom = 0;
    imageOf(c.before, beforeRoom);
    page->Clear(0);
    page->SetDirty(false);
    page->LoadFromDisk(image.data());
    ASSERT_EQ(page->GetKeyCount(), c.after);
    const size_t needed = size_t(c.after) * slot;
    EXPECT_GE(page->SlotBytesReserved(), needed);
    EXPECT_LE(page->SlotBytesReserved(), roomFor(size_t(c.after)));
    if (beforeRoom >= needed && beforeRoom <= roomFor(size_t(c.after))) {
      EXPECT_EQ(page->SlotBytesReserved(), beforeRoom);
    }
    for (int n = 1; n <= c.after; ++n) EXPECT_EQ(page->SlotKey(n)[0], uint8_t(n - 1)) << n;
  }
}

// A leaf slot has no room for a child count, and without compression none for the counts of
// shared and trailing bytes either; a page that changes kind with entries in it keeps their keys
// and pointers and starts the other kind's counts at zero.
TEST_F(IndexPageMemoryTest, SlotsFitThePageKind) {
  CreateTable({{edtInteger, 0}}, 0, 4096);
  TPage* page = newPage(kRootLeafPage);
  const uint16_t k = page->Layout().keySize;
  ASSERT_EQ(page->Layout().compression, icNone);
  EXPECT_EQ(SlotSize(page->Layout(), kRootLeafPage), k + 4u);
  EXPECT_EQ(SlotSize(page->Layout(), kRootPage), k + 8u);
  for (uint8_t compression : {icDuplicateByte, icTrailingByte, icFull}) {
    TPageLayout compressed = page->Layout();
    compressed.compression = compression;
    EXPECT_EQ(SlotSize(compressed, kLeafPage), k + 6u) << int{compression};
    EXPECT_EQ(SlotSize(compressed, kInteriorPage), k + 8u) << int{compression};
  }
  std::vector<uint8_t> key(k, 0);
  for (int i = 0; i < 3; ++i) {
    key[0] = static_cast<uint8_t>(0x10 + i);
    int at = i;
    page->InsertSlot(key.data(), at);
    page->SetPointer(at, 100u + i);
  }
  auto expectEntries = [&] {
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(page->SlotKey(n)[0], 0x10 + n - 1) << n;
      EXPECT_EQ(page->GetPointer(n), 99u + n) << n;
    }
  };
  page->SetPageType(kRootPage);
  expectEntries();
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(page->GetChildCount(n), 0u);
  page->SetChildCount(2, 0x01020304u);
  EXPECT_EQ(page->GetChildCount(2), 0x01020304u);
  EXPECT_EQ(page->TotalKeys(), 0x01020304u);
  page->SetPageType(kRootLeafPage);
  expectEntries();
  EXPECT_EQ(page->GetChildCount(2), 1u);
  EXPECT_EQ(page->TotalKeys(), 3u);
  index_->ReleaseBuffer(page);
}

// A page's image is the same whatever its destination held before: a commit's journal hands room
// that nobody cleared.
TEST_F(IndexPageMemoryTest, PageImageIgnoresWhatItsDestinationHeld) {
  CreateTable({{edtInteger, 0}}, 0, 4096);
  TPage* data = newPage(kDataPage);
  std::memset(data->Data(), 0x5A, data->Size());
  TPage* leaf = newPage(kRootLeafPage);
  std::vector<uint8_t> key(leaf->Layout().keySize, 0);
  for (int i = 0; i < 3; ++i) {
    key[0] = static_cast<uint8_t>(0x10 + i);
    int at = i;
    leaf->InsertSlot(key.data(), at);
    leaf->SetPointer(at, 100u + i);
  }
  for (TPage* page : {data, leaf}) {
    std::vector<uint8_t> cleared(pageSize_, 0);
    std::vector<uint8_t> used(pageSize_, 0xEE);
    page->SaveToDisk(cleared.data());
    page->SaveToDisk(used.data());
    EXPECT_EQ(cleared, used) << int{page->GetPageType()};
  }
  index_->ReleaseBuffer(data);
  index_->ReleaseBuffer(leaf);
}

}  // namespace
}  // namespace kura::test
