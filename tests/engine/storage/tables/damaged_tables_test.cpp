// Tables whose index file was damaged on disk: every damage gives the index corruption error
// (8965), never a crash, an endless walk or a silently shortened one, and a failed switch to a
// damaged index leaves the cursor where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page_codec.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

constexpr int kRecords = 300;
constexpr uint32_t kPageSize = 1024;  // the book table's index pages
constexpr int kByName = 1;

class DamagedTablesTest : public ::testing::Test {
 protected:
  DamagedTablesTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    database_ = &session_.OpenDatabase("data", dataFolder());
    kiwa_test::CreateBook(*database_);
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    for (int i = 0; i < kRecords; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name(i));
      cursor.AppendRecord(record.data());
    }
    database_->FreeCursor(&cursor);
    index_ = readFile();
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  static std::string name(int i) {
    std::string text = std::to_string(i);
    return "N-" + std::string(3 - text.size(), '0') + text;
  }
  std::filesystem::path indexPath() const { return folder_.Path() / "data" / "book.idx"; }
  std::vector<uint8_t> readFile() const {
    std::ifstream in(indexPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void writeFile(const std::vector<uint8_t>& bytes) const {
    std::ofstream(indexPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static size_t pageOffset(uint32_t page) {
    return kIndexPagesOffset + size_t{page - 1} * kPageSize;
  }
  TPageHeader pageHeader(uint32_t page) const {
    return DecodePageHeader(index_.data() + pageOffset(page));
  }
  // The leaves of slot's tree in key order: down the first children, then along the next links.
  std::vector<uint32_t> leaves(int slot) const {
    const TIndexHeader header = DecodeIndexHeader(index_.data());
    const TIndexDescriptor descriptor =
        DecodeIndexDescriptor(index_.data() + kIndexHeaderSize + kIndexDescriptorSize * slot);
    uint32_t page = header.rootPages[static_cast<size_t>(slot)];
    while (!IsLeafPageType(pageHeader(page).pageType)) {
      page = DecodeFixed32(index_.data() + pageOffset(page) + kPageHeaderSize + descriptor.keySize);
    }
    std::vector<uint32_t> chain;
    for (; page != 0; page = pageHeader(page).nextPage) chain.push_back(page);
    return chain;
  }
  // Changes the header of page on disk, and its entries when body is given.
  void damagePage(uint32_t page, const std::function<void(TPageHeader&)>& change,
                  const std::function<void(uint8_t*)>& body = nullptr) {
    std::vector<uint8_t> bytes = index_;
    TPageHeader header = pageHeader(page);
    change(header);
    EncodePageHeader(header, bytes.data() + pageOffset(page));
    if (body) body(bytes.data() + pageOffset(page) + kPageHeaderSize);
    writeFile(bytes);
  }
  // Every record of the ByName index forward, then backward; the count of each walk.
  std::pair<int, int> walkByName(TDataCursor& cursor) {
    cursor.SwitchToIndex(kByName);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    std::pair<int, int> counts{0, 0};
    cursor.SetToBegin();
    // The cap only keeps a walk that goes round from hanging the test.
    while (counts.first <= kRecords && cursor.GetNextRecord(record.data()) == 0) ++counts.first;
    cursor.SetToEnd();
    while (counts.second <= kRecords && cursor.GetPriorRecord(record.data()) == 0) ++counts.second;
    return counts;
  }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
  std::vector<uint8_t> index_;  // the index file as made
};

TEST_F(DamagedTablesTest, TheUndamagedTableWalksWhole) {
  ASSERT_GE(leaves(kByName).size(), 4u);
  TDataCursor& cursor = kiwa_test::OpenBook(*database_);
  EXPECT_EQ(walkByName(cursor), std::make_pair(kRecords, kRecords));
}

TEST_F(DamagedTablesTest, DamagedLeavesRaiseIndexCorruption) {
  const std::vector<uint32_t> chain = leaves(kByName);
  ASSERT_GE(chain.size(), 4u);
  struct Case {
    const char* what;
    uint32_t page;
    std::function<void(TPageHeader&)> change;
    std::function<void(uint8_t*)> body = nullptr;
  };
  // The first key of a leaf above all others: its name starts with bytes 0xFF.
  auto firstKeyHigh = [](uint8_t* entries) { std::fill_n(entries + 1, 3, uint8_t{0xFF}); };
  const Case cases[] = {
      {"leaf says text data page", chain[1], [](TPageHeader& h) { h.pageType = kDataPage; }},
      {"type byte of no page", chain[1], [](TPageHeader& h) { h.pageType = 9; }},
      {"leaf says root", chain[2], [](TPageHeader& h) { h.pageType = kRootPage; }},
      {"leaf says root leaf", chain[2], [](TPageHeader& h) { h.pageType = kRootLeafPage; }},
      {"empty leaf", chain[1], [](TPageHeader& h) { h.keyCount = 0; }},
      {"next link back to the first leaf", chain[2],
       [&](TPageHeader& h) { h.nextPage = chain[0]; }},
      {"next link to itself", chain[1], [&](TPageHeader& h) { h.nextPage = chain[1]; }},
      {"previous link forward", chain[3], [&](TPageHeader& h) { h.prevPage = chain[3]; }},
      {"leaf out of order", chain[1], [](TPageHeader&) {}, firstKeyHigh},
      {"leaf out of order linking to itself", chain[1],
       [&](TPageHeader& h) { h.nextPage = chain[1]; }, firstKeyHigh},
      // Links that keep the keys in order but leave leaves out of the walk.
      {"next link ends the level early", chain[1], [](TPageHeader& h) { h.nextPage = 0; }},
      {"next link passes over a leaf", chain[1], [&](TPageHeader& h) { h.nextPage = chain[3]; }},
      {"previous link ends the level early", chain[2], [](TPageHeader& h) { h.prevPage = 0; }},
      {"previous link passes over a leaf", chain[3],
       [&](TPageHeader& h) { h.prevPage = chain[1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    damagePage(c.page, c.change, c.body);
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    EXPECT_EQ(ErrorCodeOf([&] { walkByName(cursor); }), KURA_INDEXCORRUPT);
    database_->FreeCursor(&cursor);
    // The verify finds the same damage.
    TDataCursor& verifier = database_->CreateCursor();
    verifier.SetExclusive(true);
    verifier.SetTableName("book");
    EXPECT_FALSE(verifier.RepairTable(true));
    database_->FreeCursor(&verifier);
  }
}

TEST_F(DamagedTablesTest, AFailedSwitchOfIndexLeavesTheCursorAsItWas) {
  std::vector<uint8_t> bytes = index_;
  // The ByName index names the Integer field Count: its keys are not of the stored key size.
  EncodeFixed16(bytes.data() + kIndexHeaderSize + kIndexDescriptorSize * kByName + 259, 2);
  writeFile(bytes);
  TDataCursor& cursor = kiwa_test::OpenBook(*database_);
  cursor.SwitchToIndex(kPrimaryIndexSlot);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 1), name(1));

  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetIndexName("ByName"); }), KURA_INDEXCORRUPT);
  EXPECT_EQ(cursor.CurrentIndex(), kPrimaryIndexSlot);
  EXPECT_EQ(cursor.Keys().Layout().slot, kPrimaryIndexSlot);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 2u);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 1), name(2));
  ASSERT_EQ(cursor.GetPriorRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 1), name(1));
}

}  // namespace
}  // namespace kura
