// Index pages keep raw bytes only where the bytes are the content: data pages.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/index_page.h"
#include "tests/engine/storage/index_table_fixture.h"

namespace kura::test {
namespace {

// Writes one data page and one root leaf page, flushes and drops the buffers, then reads both back
// by number to show that the data page keeps its bytes while the leaf page has no raw data.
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
  // The buffers go only after the write-back, so readPage has to load the pages again instead of
  // finding the filled ones in memory.
  index_->FreeAllBuffers();

  // Numbers 1 and 2 are what NextFreePage gave, in the order the pages were made above.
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

}  // namespace
}  // namespace kura::test
