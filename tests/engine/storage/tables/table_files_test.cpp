// The three files of a table written through the page cache and read back byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/library/blowfish.h"
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/md5.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Each test writes a table file through the engine classes, reads it from disk with a plain stream
// to compare bytes at literal offsets, and often reopens it through the engine as well. The engine
// path "c:\t.dat" and the host path under temp_.DriveC() name the same file, which is what links
// the two views. Tests that damage a file change the bytes in memory, write them back with
// writeBytes and expect an error code from opening the file or from a later call.
class TableFilesTest : public ::testing::Test {
 protected:
  // The folder standing for drive C must exist before an engine file is created under a "c:\"
  // path.
  TableFilesTest() { std::filesystem::create_directories(temp_.DriveC()); }

  // Binary mode keeps the stream from translating line ends, so the vector index equals the file
  // offset.
  std::vector<uint8_t> bytesOf(const char* file) {
    std::ifstream in(temp_.DriveC() / file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Truncation matters for the shortened images: without it, the tail of a longer earlier file
  // would stay behind the new bytes.
  void writeBytes(const char* file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(temp_.DriveC() / file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // Two fields: Title String(10) and Day Date; record size 25 + 12 + 5 = 42 -> 48.
  static std::vector<TFieldDescriptor> fields() {
    std::vector<TFieldDescriptor> list(2);
    list[0].number = 1;
    list[0].name = "Title";
    list[0].type = edtString;
    list[0].size = 10;
    list[1].number = 2;
    list[1].name = "Day";
    list[1].type = edtDate;
    // Field data starts behind the 25-byte record header. Each field takes one leading byte plus
    // its physical size, so Title sits at 25 and, with 11 + 1 bytes, Day at 37.
    uint16_t offset = 25;
    for (auto& d : list) {
      ComputePhysicalSize(d);
      d.offset = offset;
      offset += d.physicalSize + 1;
    }
    return list;
  }

  // Creates a data file with one record (RecordID 7, Title "abc").
  void makeDataFile(TTableCipher* cipher) {
    TDataFile file(services_, "c:\\t.dat", false, nullptr, settings_);
    file.CreateFile();
    file.SetFieldDescriptors(fields());
    // Stays all zeros for a plain table; with a cipher, it is the check value stored beside the
    // encrypted flag.
    std::array<uint8_t, 16> check{};
    if (cipher != nullptr) check = cipher->PasswordCheck();
    file.SetTableProperties(0, 1, 2, cipher != nullptr, check, "plan", 1024, 64, 0);
    file.SetCipher(cipher);
    file.WriteHeader(true);
    file.WriteFieldDescriptors();
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, file.NextFreeRecord()));
    auto* record = static_cast<TRecord*>(buffer);
    record->SetOwnNumber(1);
    // The counter goes from 0 to 1 and the record gets 1 + 6 = 7, while the header keeps 1. Record
    // number 1, RecordID 7 and the header counter can therefore be told apart in the written
    // bytes.
    record->SetRecordID(file.IncrementLastRecordID() + 6);
    // Title's offset is 25: its leading byte comes first and the text starts at 26.
    uint8_t* title = record->Data() + 25;
    title[0] = 1;
    std::memcpy(title + 1, "abc", 3);
    // The buffer is given back before WriteBack; the record pointer into it must not be used after
    // this.
    file.ReleaseBuffer(buffer);
    file.WriteBack();
    // Second header write. The first came before the append, so it could not hold the next record
    // number 2 and the last RecordID 1 that the tests read from the header.
    file.WriteHeader(false);
  }

  kiwa_test::TempFolder temp_;
  TFileServices services_;
  TTableFileSettings settings_;
};

TEST_F(TableFilesTest, DataFileLaysOutHeaderDescriptorsAndRecords) {
  makeDataFile(nullptr);
  std::vector<uint8_t> bytes = bytesOf("t.dat");
  // A 512-byte header, two descriptors of 768 bytes and one record of 48: 2096 bytes in all.
  ASSERT_EQ(bytes.size(), 512u + 2 * 768 + 48);
  EXPECT_EQ(DecodeFixed32(&bytes[0]), 2u);  // two header writes
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(0, std::memcmp(&bytes[9], DefaultSignatureDigest().data(), 16));
  EXPECT_EQ(DecodeFixed32(&bytes[29]), 2u);  // next record number
  EXPECT_EQ(DecodeFixed32(&bytes[33]), 1u);  // last RecordID
  EXPECT_EQ(DecodeFixed16(&bytes[45]), 48);
  EXPECT_EQ(DecodeFixed16(&bytes[47]), 2);
  EXPECT_EQ(DecodeFixed32(&bytes[51]), 64u);
  EXPECT_EQ(DecodeFixed32(&bytes[59]), 1024u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[72]), bytes[71]), "plan");
  EXPECT_EQ(bytes[197], 1);  // written as it stood: the append had marked it
  // Descriptors follow the header without gaps, so the second one, Day, starts at 1280.
  const uint8_t* second = &bytes[512 + 768];
  EXPECT_EQ(DecodeFixed16(second), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 3), second[2]), "Day");
  EXPECT_EQ(second[164], edtDate);
  // Day's offset as computed in fields(): 25 + 11 + 1.
  EXPECT_EQ(DecodeFixed16(second + 172), 37);
  // The first record begins directly behind the last descriptor, at 2048. Its own number is at
  // offset 1, its RecordID at 5 and the field data from 25.
  const uint8_t* record = &bytes[512 + 2 * 768];
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(DecodeFixed32(record + 1), 1u);
  EXPECT_EQ(DecodeFixed32(record + 5), 7u);
  EXPECT_EQ(record[25], 1);
  EXPECT_EQ(0, std::memcmp(record + 26, "abc", 3));

  TDataFile again(services_, "c:\\t.dat", false, nullptr, settings_);
  again.Open();
  // Names match regardless of case. The built-in record columns can be looked up as well:
  // recordhash answers with a negative number, which keeps it apart from table fields counted from
  // 1, and recordid has a descriptor pointing at offset 5 of the record header.
  EXPECT_EQ(again.FieldNumberOfName("DAY"), 2);
  EXPECT_EQ(again.FieldNumberOfName("recordhash"), -2);
  EXPECT_EQ(again.FindFieldDescriptorByName("recordid")->offset, 5);
  EXPECT_TRUE(again.VerifyHeader());
}

// Deciphers the written bytes by hand, with Blowfish keyed by the MD5 digest of the password, to
// pin down which parts are encrypted and where each encrypted run starts. The engine then opens
// the same file without and with the cipher.
TEST_F(TableFilesTest, EncryptedRecordsDecipherEachOnTheirOwn) {
  TDataEngine engine;
  TTableCipher cipher = TTableCipher::FromPassword(engine, "secret");
  makeDataFile(&cipher);
  std::vector<uint8_t> bytes = bytesOf("t.dat");
  ASSERT_EQ(bytes.size(), 512u + 2 * 768 + 48);
  EXPECT_EQ(DecodeFixed16(&bytes[45]), 48);  // the header stays plain
  TMD5Digest key = DigestString("secret");
  TBlowfishContext context;
  BlowfishInit(context, key.data(), key.size());
  // The record is deciphered from its own first byte, without the bytes in front of it. Its size
  // of 48 is a multiple of Blowfish's 8-byte block.
  std::vector<uint8_t> record(bytes.begin() + 512 + 2 * 768, bytes.end());
  // Shows that the text is really enciphered on disk; otherwise the comparison after deciphering
  // would prove little.
  EXPECT_NE(0, std::memcmp(&record[26], "abc", 3));
  BlowfishDecryptBuffer(context, record.data(), record.size());
  EXPECT_EQ(DecodeFixed32(&record[5]), 7u);
  EXPECT_EQ(0, std::memcmp(&record[26], "abc", 3));
  // Both descriptors are deciphered together as one run of 1536 bytes, starting at the first
  // descriptor.
  std::vector<uint8_t> area(bytes.begin() + 512, bytes.begin() + 512 + 2 * 768);
  BlowfishDecryptBuffer(context, area.data(), area.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&area[3]), area[2]), "Title");

  TDataFile without(services_, "c:\\t.dat", false, nullptr, settings_);
  // With no way to find a cipher, Open itself fails, before a record is asked for.
  EXPECT_EQ(ErrorCodeOf([&] { without.Open(); }), KURA_NOTSUFFTABLERIGHTS);
  TDataFile with(services_, "c:\\t.dat", false, nullptr, settings_);
  // The finder gets the 16-byte check value and answers with a pointer to the cipher. The cipher
  // is declared before the file object and so outlives it.
  with.SetPasswordFinder([&](const std::array<uint8_t, 16>&) { return &cipher; });
  with.Open();
  EXPECT_EQ(with.GetFieldDescriptor(1).name, "Title");

  // A record copied out without a buffer comes deciphered, with its own number and zeros up to
  // the size asked for; copied again at once, it is left to the cache, whose buffer deciphers it.
  using TUnitCopy = TBufferedFile::TUnitCopy;
  // Four bytes more than the 48-byte record, filled with 0xEE, so that the zero expected at offset
  // 48 must have been written by the call.
  std::vector<uint8_t> copy(52, 0xEE);
  ASSERT_EQ(with.ReadUncachedRecord(nullptr, 1, copy.data(), 52, false), TUnitCopy::Copied);
  EXPECT_EQ(DecodeFixed32(&copy[1]), 1u);
  EXPECT_EQ(DecodeFixed32(&copy[5]), 7u);
  EXPECT_EQ(0, std::memcmp(&copy[26], "abc", 3));
  EXPECT_EQ(copy[48], 0);
  // The copy went past the cache: no buffer for record 1 was left behind.
  EXPECT_FALSE(with.Holds(1));
  // The second request in a row for the same record is declined, and the caller has to go through
  // GetBuffer, as the next lines do.
  EXPECT_EQ(with.ReadUncachedRecord(nullptr, 1, copy.data(), 52, false), TUnitCopy::NeedsBuffer);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(with.GetBuffer(nullptr, 0, buffer, 0, false, 1));
  EXPECT_EQ(0, std::memcmp(buffer->Data() + 26, "abc", 3));
  with.ReleaseBuffer(buffer);
}

// Every case spoils a fresh copy of one good file in a single place, so the error code can be
// traced to that change. The last part shows a fault that Open lets through and VerifyHeader
// finds.
TEST_F(TableFilesTest, DamagedDataHeadersAreRefused) {
  makeDataFile(nullptr);
  const std::vector<uint8_t> good = bytesOf("t.dat");
  struct Case {
    const char* what;
    // Edits the copied file image in place; it may also shorten it.
    std::function<void(std::vector<uint8_t>&)> spoil;
    uint16_t code;
  };
  // Byte 12 lies inside the signature at 9 to 24. The two field counts fail at different points:
  // 2000 is refused as a count, while 900 passes that check and then needs 900 * 768 = 691200
  // bytes of descriptors from a file of 2096.
  std::vector<Case> cases = {
      {"truncated header", [](auto& b) { b.resize(100); }, KURA_READERR},
      {"foreign signature", [](auto& b) { b[12] ^= 1; }, KURA_BADSIGNATURE},
      {"older version", [](auto& b) { b[8] = 5; }, KURA_OLDVERSION},
      {"newer version", [](auto& b) { b[8] = 7; }, KURA_BADSIGNATURE},
      {"field count", [](auto& b) { EncodeFixed16(&b[47], 2000); }, KURA_HEADERCORRUPT},
      {"descriptors cut off", [](auto& b) { EncodeFixed16(&b[47], 900); }, KURA_READERR},
  };
  // Page and block sizes that table creation never makes are refused before a buffer is sized.
  for (uint32_t pageSize : {0u, 1016u, 1028u, 16392u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // The size is captured by value because the function runs in a later loop, when the loop
    // variable is gone. 1016 and 16392 lie 8 below 1024 and 8 above 16384, 1028 is 4 above 1024,
    // and the last two values are the largest signed and unsigned 32-bit numbers.
    cases.push_back(
        {"index page size", [=](auto& b) { EncodeFixed32(&b[59], pageSize); }, KURA_HEADERCORRUPT});
  }
  for (uint32_t blockSize : {0u, 56u, 100u, 65544u, 0xFFFFFFFFu}) {
    // 56 is 8 below the block size of 64 used here, 65544 is 8 above 65536, and 100 lies between
    // them but is not a multiple of 8.
    cases.push_back({"BLOB block size", [=](auto& b) { EncodeFixed32(&b[51], blockSize); },
                     KURA_HEADERCORRUPT});
  }
  for (const Case& c : cases) {
    // Starting from the good image keeps the damage of one case out of the next.
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    writeBytes("t.dat", bytes);
    TDataFile file(services_, "c:\\t.dat", false, nullptr, settings_);
    EXPECT_EQ(ErrorCodeOf([&] { file.Open(); }), c.code) << c.what;
  }
  std::vector<uint8_t> bytes = good;
  // A next record number of 5 claims records 1 to 4, or 192 bytes, where the file holds a single
  // record of 48. Open does not compare the two; VerifyHeader does.
  EncodeFixed32(&bytes[29], 5);  // more records than the file holds
  writeBytes("t.dat", bytes);
  TDataFile file(services_, "c:\\t.dat", false, nullptr, settings_);
  file.Open();
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(); }), KURA_HEADERCORRUPT);
}

// Follows the slots through adding, deleting and rewriting, then opens damaged copies of the same
// file. Slot 0 holds the primary index and secondary indexes fill the slots from 1 without gaps.
TEST_F(TableFilesTest, IndexSlotsAfterAddingAndDeletingDefinitions) {
  {
    TIndexFile file(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
    file.CreateFile();
    file.GetIndexDescriptor(0) = DefaultPrimaryIndex();
    for (const char* name : {"ByA", "ByB", "ByC"}) {
      TIndexDescriptor d = DefaultPrimaryIndex();
      d.name = name;
      file.AddIndexDefinition(d);
    }
    file.SetRootPage(3, 0);
    EXPECT_EQ(ErrorCodeOf([&] {
                TIndexDescriptor d = DefaultPrimaryIndex();
                // Clashes with "ByB" although case and a trailing blank differ, so index names are
                // compared without regard to either.
                d.name = "BYB ";
                file.AddIndexDefinition(d);
              }),
              KURA_INDEXEXISTS);
    // Removes ByB from slot 2; ByC moves down from slot 3, and slot 3 has to end up empty on disk.
    file.DeleteIndexDefinition(2, true);
    file.WriteHeader(true);
    file.WriteDescriptors(false);
  }
  std::vector<uint8_t> bytes = bytesOf("t.idx");
  // 512 bytes of header and 32 slots of 768 bytes. The whole slot area is written, though only a
  // few slots are used.
  ASSERT_EQ(bytes.size(), 25088u);
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(bytes[33], 2);
  EXPECT_EQ(DecodeFixed32(&bytes[29]), 1u);
  // A slot begins with the length byte of the name, followed by its characters.
  auto slotName = [&](int k) {
    const uint8_t* slot = &bytes[512 + 768 * k];
    return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
  };
  EXPECT_EQ(slotName(1), "ByA");
  EXPECT_EQ(slotName(2), "ByC");
  // The first field number of the primary index, at offset 259 of slot 0. It is a signed 16-bit
  // value, so -1 is stored as 0xFFFF.
  EXPECT_EQ(static_cast<int16_t>(DecodeFixed16(&bytes[512 + 259])), -1);
  // Slots 3 to 30 must be zero throughout, including slot 3 that ByC left. The loop stops short of
  // the last slot, 31.
  for (size_t i = 512 + 768 * 3; i < 512 + 768 * 31; ++i) ASSERT_EQ(bytes[i], 0) << i;
  {
    TIndexFile file(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
    file.Open();
    EXPECT_EQ(file.GetIndexDescriptor(1).name, "ByA");
    EXPECT_EQ(file.GetIndexDescriptor(2).name, "ByC");
    EXPECT_EQ(file.GetIndexDescriptor(3).name, "");
  }
  // Cut short among the unused slots: the area cannot be read whole.
  const std::vector<uint8_t> whole = bytes;
  // Keeps the header and 20 of the 32 slots. The three used ones are intact, yet Open fails
  // because it reads the whole area.
  bytes.resize(512 + 768 * 20);
  writeBytes("t.idx", bytes);
  TIndexFile cut(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
  EXPECT_EQ(ErrorCodeOf([&] { cut.Open(); }), KURA_READERR);

  bytes = whole;
  // Byte 33 is the count of secondary indexes, 2 in the good file. 31 is more than the 32 slots
  // allow, and Open refuses it.
  bytes[33] = 31;
  writeBytes("t.idx", bytes);
  TIndexFile damaged(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
  EXPECT_EQ(ErrorCodeOf([&] { damaged.Open(); }), KURA_HEADERCORRUPT);
}

// An index file in memory writes only the descriptor slots it uses while the others are known
// to be zero; memory pages are reused without clearing, so the slots between must still read as
// zeros, also after an index is added and another one dropped.
TEST_F(TableFilesTest, IndexSlotsInMemoryReadAsZerosBetweenTheUsedOnes) {
  // The name is what ties the steps together: the file in memory stays after the object that wrote
  // it is gone, and later objects open it by this name until it is deleted at the end.
  const std::string name = "c:\\m.idx";
  {
    // Pages that held other bytes go back to the pool for the next file.
    TEngineFile garbage(services_, "c:\\garbage.tmp", true);
    garbage.CreateFile();
    // 196608 bytes of a value that is not zero, so that a slot left unwritten on a reused page
    // would show up as 0xA5.
    const std::vector<uint8_t> filler(3 * 65536, 0xA5);
    garbage.WriteBufferAt(0, filler.data(), static_cast<int64_t>(filler.size()));
    garbage.Close();
    garbage.Delete();
  }
  // Reads the slot area straight from the file at the offset behind the header, without going
  // through the descriptors held by the index object.
  auto areaBytes = [](TEngineFile& file) {
    std::vector<uint8_t> bytes(kIndexDescriptorAreaSize);
    file.ReadBufferAt(kIndexHeaderSize, bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  };
  // Checks slots from up to, but not including, to. A failing ASSERT leaves only this lambda.
  auto expectZeroSlots = [&](const std::vector<uint8_t>& area, int from, int to) {
    for (size_t i = size_t{kIndexDescriptorSize} * from; i < size_t{kIndexDescriptorSize} * to; ++i)
      ASSERT_EQ(area[i], 0) << "slot " << i / kIndexDescriptorSize;
  };
  TIndexDescriptor fullText = EmptyFullTextIndex();
  {
    TIndexFile file(services_, name, true, nullptr, settings_, 1024, nullptr);
    file.CreateFile();
    file.SetIndexDefinition(0, DefaultPrimaryIndex());
    // The full-text index has a fixed slot of its own behind the secondary ones, which leaves a
    // gap of unused slots from 1 up to it.
    file.SetIndexDefinition(kFullTextIndexSlot, fullText);
    file.WriteDescriptors(true);
    file.WriteHeader(true);
    std::vector<uint8_t> area = areaBytes(file);
    expectZeroSlots(area, 1, kFullTextIndexSlot);
    EXPECT_EQ(area[kFullTextIndexSlot * kIndexDescriptorSize], fullText.name.size());

    for (const char* indexName : {"ByA", "ByB", "ByC"}) {
      TIndexDescriptor d = DefaultPrimaryIndex();
      d.name = indexName;
      file.AddIndexDefinition(d);
    }
    file.WriteDescriptors(false);
    // Deleting slot 1 twice drops ByA and then ByB, because ByB moves down after the first
    // deletion. ByC ends in slot 1, and slots 2 and 3, written just before, must be zeros again.
    file.DeleteIndexDefinition(1, true);
    file.DeleteIndexDefinition(1, true);
    file.WriteDescriptors(false);
    file.WriteHeader(true);
    area = areaBytes(file);
    expectZeroSlots(area, 2, kFullTextIndexSlot);
  }
  TIndexFile file(services_, name, true, nullptr, settings_, 1024, nullptr);
  file.Open();
  EXPECT_EQ(file.GetSecondaryIndexCount(), 1);
  EXPECT_EQ(file.GetIndexDescriptor(1).name, "ByC");
  EXPECT_EQ(file.GetIndexDescriptor(kFullTextIndexSlot), fullText);
  // Opened, nothing is known of the unused slots: dropping the last index clears its slot.
  file.DeleteIndexDefinition(1, true);
  file.WriteDescriptors(false);
  file.Close();
  // A plain engine file reads the bytes as they were stored, with no index code in between.
  TEngineFile closed(services_, name, true);
  closed.Open();
  expectZeroSlots(areaBytes(closed), 1, kFullTextIndexSlot);
  closed.Close();
  // A file in memory does not go away with its object, so it is removed explicitly.
  closed.Delete();
}

// Builds one leaf page with compressed keys, checks the packed bytes, reads them back, then
// damages a compression count to see the page refused when it is loaded.
TEST_F(TableFilesTest, IndexPagesRoundTripAndCorruptPagesAreRefused) {
  TIndexDescriptor d = DefaultPrimaryIndex();
  d.keySize = 8;
  d.compression = icFull;
  {
    TIndexFile file(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
    file.CreateFile();
    file.SetIndexDefinition(0, d);
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, file.NextFreePage()));
    auto* page = static_cast<TPage*>(buffer);
    page->SetPageType(kRootLeafPage);
    int n = 0;
    // InsertSlot moves n on to the new entry, which is why SetPointer and UpdateCompression can
    // use it directly. The three keys differ in their last byte only, and each pointer equals that
    // byte.
    for (uint8_t last : {1, 2, 9}) {
      uint8_t key[8] = {'k', 'e', 'y', 0, 0, 0, 0, last};
      page->InsertSlot(key, n);
      page->SetPointer(n, last);
      page->UpdateCompression(n, true, false);
    }
    // The first entry takes 14 bytes: two counts, 8 key bytes and a 4-byte pointer. The other two
    // share 7 leading bytes with the key before them, so one key byte is left and each takes 1 + 1
    // + 1 + 4 = 7.
    EXPECT_EQ(page->GetUsedBytes(), 14 + 7 + 7);
    file.ReleaseBuffer(buffer);
    file.WriteBack();
    file.WriteHeader(false);
    file.WriteDescriptors(false);
  }
  std::vector<uint8_t> bytes = bytesOf("t.idx");
  ASSERT_EQ(bytes.size(), 25088u + 1024);
  // Pages start behind the slot area. Entries begin at offset 13 of the page, so the second one is
  // at 13 + 14 = 27.
  const uint8_t* page = &bytes[25088];
  EXPECT_EQ(page[0], kRootLeafPage);
  EXPECT_EQ(DecodeFixed16(page + 1), 3);
  EXPECT_EQ(page[13], 0);  // d of the first entry
  EXPECT_EQ(page[14], 0);  // t: the last byte is not zero
  EXPECT_EQ(page[27], 7);  // d of the second entry: "key" and four zeros shared
  {
    TIndexFile file(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
    file.Open();
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, 1));
    auto* read = static_cast<TPage*>(buffer);
    ASSERT_EQ(read->GetKeyCount(), 3);
    EXPECT_EQ(read->SlotKey(3)[7], 9);
    EXPECT_EQ(read->GetPointer(2), 2u);
    file.ReleaseBuffer(buffer);
  }
  // Nine shared bytes cannot exist in an 8-byte key. Open succeeds because it does not read pages;
  // the error comes when GetBuffer loads page 1.
  bytes[25088 + 27] = 9;  // d larger than the key
  writeBytes("t.idx", bytes);
  TIndexFile file(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
  file.Open();
  TBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, buffer, 0, false, 1); }),
            KURA_INDEXCORRUPT);
}

// Keys added behind the last entry of a leaf (AppendLeafEntry, the path of an ascending fill) get
// the pointers, compression counts and packed size the general insertion gives them, for every
// kind of compression, unique or not: keys sharing prefixes, ending in zeros, and all zero.
TEST_F(TableFilesTest, KeysAppendedToALeafPackAsInsertedOnes) {
  // The keys must ascend bytewise, since appending puts each one last while the insertion names
  // its place. The sixth key shares six leading bytes with the fifth and also ends in a zero, so
  // both kinds of compression meet in one entry.
  const std::vector<std::vector<uint8_t>> keys = {
      {0, 0, 0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0, 0, 5},
      {'k', 0, 0, 0, 0, 0, 0, 0},     {'k', 'e', 0, 0, 0, 0, 0, 1},
      {'k', 'e', 'y', 0, 0, 0, 0, 0}, {'k', 'e', 'y', 0, 0, 0, 9, 0},
      {'k', 'e', 'y', 1, 2, 3, 4, 5}, {'l', 0, 0, 0, 0, 0, 0, 0}};
  for (const uint8_t compression : {icNone, icTrailingByte, icFull}) {
    for (const uint8_t unique : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << "compression " << int(compression) << " unique " << int(unique));
      TIndexDescriptor d = DefaultPrimaryIndex();
      d.keySize = 8;
      d.unique = unique;
      d.compression = compression;
      TIndexFile file(services_, "c:\\t.idx", false, nullptr, settings_, 1024, nullptr);
      file.CreateFile();
      file.SetIndexDefinition(0, d);
      // Both pages belong to the same file and stay held together, so they have the same key
      // layout and can be compared entry by entry.
      TPage* pages[2];
      for (TPage*& page : pages) {
        TBuffer* buffer = nullptr;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, file.NextFreePage()));
        page = static_cast<TPage*>(buffer);
        page->SetPageType(kRootLeafPage);
      }
      for (size_t i = 0; i < keys.size(); ++i) {
        const auto record = static_cast<uint32_t>(100 + i);
        // Goes in as the number of entries already there and comes out as the position of the new
        // one, counted from 1.
        int n = static_cast<int>(i);
        pages[0]->InsertSlot(keys[i].data(), n);
        pages[0]->SetPointer(n, record);
        pages[0]->UpdateCompression(n, true, false);
        // Set to an impossible position, so the comparison with n passes only if AppendLeafEntry
        // has filled it in.
        int appended = -1;
        pages[1]->AppendLeafEntry(keys[i].data(), record, appended);
        EXPECT_EQ(appended, n);
      }
      ASSERT_EQ(pages[1]->GetKeyCount(), pages[0]->GetKeyCount());
      EXPECT_EQ(pages[1]->GetUsedBytes(), pages[0]->GetUsedBytes());
      for (int n = 1; n <= pages[0]->GetKeyCount(); ++n) {
        EXPECT_EQ(std::memcmp(pages[1]->SlotKey(n), pages[0]->SlotKey(n), 8), 0) << n;
        EXPECT_EQ(pages[1]->GetPointer(n), pages[0]->GetPointer(n)) << n;
        // The counts are compared only where the layout keeps them; without compression, key bytes
        // and pointers are all there is to check.
        if (!IsCompressedLeaf(pages[0]->Layout(), kRootLeafPage)) continue;
        EXPECT_EQ(pages[1]->GetDupCount(n), pages[0]->GetDupCount(n)) << n;
        EXPECT_EQ(pages[1]->GetTrailCount(n), pages[0]->GetTrailCount(n)) << n;
      }
      std::vector<uint8_t> images[2];
      for (int i = 0; i < 2; ++i) {
        // The same filler in both images keeps bytes that SaveToDisk might leave alone from
        // causing a difference.
        images[i].assign(1024, 0xEE);
        pages[i]->SaveToDisk(images[i].data());
      }
      // Both are root leaves without neighbours: their written bytes are the same.
      EXPECT_EQ(images[1], images[0]);
      // Both buffers go back before the file is closed and deleted; the next round creates a file
      // of the same name.
      for (TPage* page : pages) file.ReleaseBuffer(page);
      file.Close();
      file.Delete();
    }
  }
}

// Stores 130 bytes in blocks of 64. An 18-byte block header leaves 46 bytes of data, so the chain
// is 46 + 46 + 38 bytes in blocks 1, 2 and 3.
TEST_F(TableFilesTest, BlobChainOfSeveralBlocks) {
  const std::string blob(130, 'z');
  {
    TBlobFile file(services_, "c:\\t.blb", false, nullptr, settings_, 64);
    file.CreateFile();
    // Zero stands for no neighbour, which works because block numbers start at 1.
    uint32_t previous = 0;
    TBlock* last = nullptr;
    for (size_t at = 0; at < blob.size(); at += 46) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, file.GetFreeBlock()));
      auto* block = static_cast<TBlock*>(buffer);
      block->SetPrevBlock(previous);
      uint32_t count = static_cast<uint32_t>(std::min<size_t>(46, blob.size() - at));
      block->WriteData(0, count, reinterpret_cast<const uint8_t*>(blob.data() + at));
      // Only the first block of the chain gets the BLOB id and the total length.
      if (previous == 0) {
        block->SetBlobId(5);
        block->SetTotalLength(130);
      }
      // The forward link can be set only once the next block has its number, so the previous block
      // is held one round longer and released here. The last block keeps a next link of 0, which
      // ends the chain.
      if (last != nullptr) {
        last->SetNextBlock(block->UnitNumber());
        file.ReleaseBuffer(last);
      }
      previous = block->UnitNumber();
      last = block;
    }
    file.ReleaseBuffer(last);
    file.WriteBack();
    file.WriteHeader(false);
  }
  std::vector<uint8_t> bytes = bytesOf("t.blb");
  ASSERT_EQ(bytes.size(), 512u + 3 * 64);
  // The next new block is 4, after the three used here.
  EXPECT_EQ(DecodeFixed32(&bytes[29]), 4u);
  const uint8_t* first = &bytes[512];
  EXPECT_EQ(DecodeFixed32(first + 4), 2u);
  EXPECT_EQ(DecodeFixed16(first + 8), 46);
  EXPECT_EQ(DecodeFixed32(first + 10), 5u);
  EXPECT_EQ(DecodeFixed32(first + 14), 130u);
  const uint8_t* third = &bytes[512 + 128];
  EXPECT_EQ(DecodeFixed32(third), 2u);
  EXPECT_EQ(DecodeFixed32(third + 4), 0u);
  // The rest in the last block: 130 - 2 * 46 = 38.
  EXPECT_EQ(DecodeFixed16(third + 8), 38);
  EXPECT_EQ(third[18], 'z');

  TBlobFile file(services_, "c:\\t.blb", false, nullptr, settings_, 64);
  file.Open();
  EXPECT_TRUE(file.IsValidBlock(3));
  EXPECT_FALSE(file.IsValidBlock(4));
  EXPECT_FALSE(file.IsValidBlock(-1));
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, 3));
  uint8_t out[46];
  // Asking for a full block returns only the 38 bytes stored. Asking for 47, more than a block can
  // hold, is an error and not a short read.
  EXPECT_EQ(static_cast<TBlock*>(buffer)->ReadData(0, 46, out), 38);
  EXPECT_EQ(ErrorCodeOf([&] { static_cast<TBlock*>(buffer)->ReadData(0, 47, out); }),
            KURA_INVALIDBLOBLEN);
  file.ReleaseBuffer(buffer);
  // Block numbers start at 1, so 0 is refused as corrupt instead of being read as some place in
  // the header.
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, buffer, 0, false, 0); }),
            KURA_MEMOCORRUPT);
}

}  // namespace
}  // namespace kura
