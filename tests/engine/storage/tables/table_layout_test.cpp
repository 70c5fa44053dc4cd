// Byte layouts of the table file headers, descriptors, record and block headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/table_codec.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Values go through the encoder, are checked at literal byte offsets, and are then decoded and
// encoded again. The literal offsets pin the layout down: a round trip alone would still pass if
// the encoder and decoder moved a field together.
TEST(TableLayout, DataHeaderFieldsSitAtTheirOffsetsAndRoundTrip) {
  TDataHeader h;
  h.changeCount = 0x11223344;
  h.version = 6;
  h.signature = DefaultSignatureDigest();
  h.freeRecordHead = 3;
  h.nextRecordNumber = 9;
  h.lastRecordID = 0x7FFFFFFF;
  h.lastAutoIncValue = 12;
  h.activeRecordCount = 7;
  h.recordSize = 64;
  h.fieldCount = 2;
  h.blobFieldCount = 1;
  h.blobBlockSize = 512;
  h.lastBlobId = 5;
  h.indexPageSize = 4096;
  // A quarter has an exact binary form, so the value can be compared for equality after the round
  // trip.
  h.lastUpdate = 45000.25;
  h.description = "予定表";
  h.encrypted = 1;
  h.passwordCheck.fill(0xAB);
  h.localeId = 1041;
  h.userMajorVersion = 2;
  h.userMinorVersion = 3;
  h.headerChanged = 1;
  // Filled with 0xEE so that the zeros expected from byte 198 on must come from the encoder and
  // not from a fresh buffer.
  std::vector<uint8_t> bytes(kDataHeaderSize, 0xEE);
  EncodeDataHeader(h, bytes.data());
  EXPECT_EQ(DecodeFixed32(&bytes[0]), 0x11223344u);
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(0, std::memcmp(&bytes[9], DefaultSignatureDigest().data(), 16));
  EXPECT_EQ(DecodeFixed32(&bytes[29]), 9u);
  EXPECT_EQ(DecodeFixed16(&bytes[45]), 64);
  EXPECT_EQ(DecodeFixed32(&bytes[59]), 4096u);
  EXPECT_EQ(DecodeDouble(&bytes[63]), 45000.25);
  EXPECT_EQ(bytes[71], 9);  // three characters of three bytes each
  EXPECT_EQ(bytes[172], 1);
  EXPECT_EQ(DecodeFixed32(&bytes[189]), 1041u);
  EXPECT_EQ(bytes[197], 1);
  for (size_t i = 198; i < kDataHeaderSize; ++i) ASSERT_EQ(bytes[i], 0) << i;
  TDataHeader back = DecodeDataHeader(bytes.data());
  // Starts from zeros where the first buffer started from 0xEE. Equal results show that the
  // encoder sets each byte itself and that decoding lost nothing that is stored.
  std::vector<uint8_t> again(kDataHeaderSize);
  EncodeDataHeader(back, again.data());
  EXPECT_EQ(bytes, again);
  EXPECT_EQ(back.description, "予定表");
}

// A descriptor has two encoded forms of the same size. The file form leaves out what belongs to an
// open table or query, and the wire form carries the source names and the computed mark as well.
TEST(TableLayout, FieldDescriptorFileFormKeepsMemoryOnlyBytesOut) {
  TFieldDescriptor d;
  d.number = 3;
  d.name = "Title";
  d.type = edtString;
  d.size = 40;
  ComputePhysicalSize(d);
  d.offset = 25;
  d.defaultText = "x";
  d.hidden = 1;
  d.computed = 1;
  d.expression = 77;
  d.sourceName = "t.Title";
  d.sourceNumber = 4;
  d.position = 3;
  d.sourceDirectory = "c:\\d\\";
  uint8_t file[kFieldDescriptorSize];
  EncodeFieldDescriptor(d, TDescriptorForm::File, file);
  EXPECT_EQ(DecodeFixed16(&file[0]), 3);
  EXPECT_EQ(file[2], 5);
  EXPECT_EQ(file[164], edtString);
  // 40 characters and one more byte.
  EXPECT_EQ(DecodeFixed16(&file[169]), 41);
  EXPECT_EQ(DecodeFixed16(&file[172]), 25);
  EXPECT_EQ(file[485], 1);
  // These bytes are zero in the file form although the descriptor in memory has its source,
  // position and computed members set.
  for (size_t i : {480u, 481u, 486u, 587u, 589u, 591u}) EXPECT_EQ(file[i], 0) << i;

  TFieldDescriptor memory;
  // Values set beforehand show what decoding the file form leaves untouched.
  memory.computed = 1;
  memory.expression = 9;
  DecodeFieldDescriptor(file, TDescriptorForm::File, memory);
  EXPECT_EQ(memory.name, "Title");
  EXPECT_EQ(memory.expression, 9u);  // kept: not stored in the file

  uint8_t wire[kFieldDescriptorSize];
  EncodeFieldDescriptor(d, TDescriptorForm::Wire, wire);
  TFieldDescriptor remote;
  // Neither this 5 nor the sender's 77 may survive: decoding the wire form sets the expression to
  // 0, whereas the file form leaves it as it was.
  remote.expression = 5;
  DecodeFieldDescriptor(wire, TDescriptorForm::Wire, remote);
  EXPECT_EQ(remote.sourceName, "t.Title");
  EXPECT_EQ(remote.sourceDirectory, "c:\\d\\");
  EXPECT_EQ(remote.computed, 1);
  EXPECT_EQ(remote.expression, 0u);
}

TEST(TableLayout, PhysicalSizesAndRecordSize) {
  struct Case {
    TEngineDataType type;
    TEngineSubType subType;
    uint16_t size;
    uint16_t physical;
  };
  // Strings take one byte more than their text, so ten wide characters need 2 * 10 + 1 = 21. Bytes
  // fields take just their size, and for the types given with size 0 the type alone decides.
  for (const Case& c : std::vector<Case>{{edtString, 0, 10, 11},
                                         {edtString, estWideChar, 10, 21},
                                         {edtDate, 0, 0, 4},
                                         {edtBlob, estMemo, 0, 8},
                                         {edtBoolean, 0, 0, 2},
                                         {edtBcd, 0, 0, 34},
                                         {edtBytes, 0, 16, 16},
                                         {edtLargeInt, 0, 0, 8}}) {
    EXPECT_EQ(PhysicalFieldSize(c.type, c.subType, c.size), c.physical) << int{c.type};
  }
  std::vector<TFieldDescriptor> list(2);
  list[0].physicalSize = 4;
  list[1].physicalSize = 8;
  // The sum of 39 is rounded up to a multiple of 8, as cipher blocks need.
  EXPECT_EQ(ExpectedRecordSize(list.data(), 2), 40u);  // 25 + 5 + 9 = 39
  // Computed fields take no room in the record: 25 + 5 = 30, rounded up to 32.
  list[1].computed = 1;
  EXPECT_EQ(ExpectedRecordSize(list.data(), 2), 32u);
}

// The 25 bytes are status, link, RecordID and a 16-byte hash, which ends at offset 24.
TEST(TableLayout, RecordHeaderRoundTrip) {
  TRecordHeader r;
  r.status = 1;
  r.link = 0x01020304;
  r.recordID = 42;
  r.recordHash.fill(0x5A);
  uint8_t bytes[kRecordHeaderSize];
  EncodeRecordHeader(r, bytes);
  // Little endian: the lowest byte of 0x01020304 comes first.
  EXPECT_EQ(bytes[1], 4);
  EXPECT_EQ(DecodeFixed32(&bytes[5]), 42u);
  EXPECT_EQ(bytes[24], 0x5A);
  TRecordHeader back = DecodeRecordHeader(bytes);
  EXPECT_EQ(back.link, 0x01020304u);
  EXPECT_EQ(back.recordHash, r.recordHash);
}

TEST(TableLayout, IndexHeaderAndDescriptorRoundTrip) {
  TIndexHeader h;
  h.version = 6;
  h.nextPageNumber = 4;
  h.secondaryCount = 2;
  h.rootPages[0] = 1;
  // The last element of each array is used because it shows both the start and the length: the
  // first array fills 34 to 161, the second 162 to 289, and the changed mark follows at 290.
  h.rootPages[31] = 0xA1B2C3D4;
  h.dataRootPages[31] = 3;
  h.headerChanged = 1;
  uint8_t bytes[kIndexHeaderSize];
  EncodeIndexHeader(h, bytes);
  EXPECT_EQ(bytes[33], 2);
  EXPECT_EQ(DecodeFixed32(&bytes[34 + 4 * 31]), 0xA1B2C3D4u);
  EXPECT_EQ(DecodeFixed32(&bytes[162 + 4 * 31]), 3u);
  EXPECT_EQ(bytes[290], 1);
  TIndexHeader back = DecodeIndexHeader(bytes);
  EXPECT_EQ(back.rootPages, h.rootPages);
  EXPECT_EQ(back.dataRootPages, h.dataRootPages);

  TIndexDescriptor d = DefaultPrimaryIndex();
  d.fieldNumbers[1] = -2;
  d.fieldDescending[1] = 1;
  d.compression = icFull;
  // Both marks exist in memory only; bytes 516 and 517 of the slot are expected to stay 0.
  d.rebuildMark = 1;
  d.removalMark = 1;
  uint8_t slot[kIndexDescriptorSize];
  EncodeIndexDescriptor(d, slot);
  EXPECT_EQ(DecodeFixed16(&slot[61]), 5);
  EXPECT_EQ(slot[128], 1);
  EXPECT_EQ(slot[129], icFull);
  EXPECT_EQ(static_cast<int16_t>(DecodeFixed16(&slot[259])), -1);
  EXPECT_EQ(static_cast<int16_t>(DecodeFixed16(&slot[261])), -2);
  EXPECT_EQ(slot[132], 1);
  EXPECT_EQ(slot[516], 0);
  EXPECT_EQ(slot[517], 0);
  TIndexDescriptor back2 = DecodeIndexDescriptor(slot);
  EXPECT_EQ(back2.fieldNumbers, d.fieldNumbers);
  // Still recognised as the default primary index, although a second field and another compression
  // were set, so neither of them counts in that check.
  EXPECT_TRUE(IsDefaultPrimaryIndex(back2));
}

TEST(TableLayout, BlobHeaderAndBlockHeader) {
  TBlobHeader h;
  h.version = 6;
  // The head of the free list is signed: -1 is stored as 0xFFFFFFFF and must come back as -1.
  h.freeBlock = -1;
  h.nextNewBlock = 5;
  h.headerChanged = 1;
  uint8_t bytes[kBlobHeaderSize];
  EncodeBlobHeader(h, bytes);
  EXPECT_EQ(DecodeFixed32(&bytes[25]), 0xFFFFFFFFu);
  EXPECT_EQ(DecodeFixed32(&bytes[29]), 5u);
  EXPECT_EQ(bytes[33], 1);
  EXPECT_EQ(DecodeBlobHeader(bytes).freeBlock, -1);

  // Members are given by position: 7 is the previous block, 0x1234 the data length at offset 8, 11
  // the BLOB id and 100000 the total length, which would not fit in 16 bits.
  TBlockHeader b{7, 9, 0x1234, 11, 100000};
  uint8_t block[kBlockHeaderSize];
  EncodeBlockHeader(b, block);
  EXPECT_EQ(DecodeFixed16(&block[8]), 0x1234);
  EXPECT_EQ(DecodeFixed32(&block[14]), 100000u);
  TBlockHeader back = DecodeBlockHeader(block);
  EXPECT_EQ(back.prevBlock, 7u);
  EXPECT_EQ(back.blobId, 11u);
}

// The 25 bytes every table file header starts with: change count, reserved bytes carried as read,
// version and signature, alike in the data, index and BLOB file.
TEST(TableLayout, HeaderPrefixIsTheSameInAllThreeFiles) {
  std::vector<uint8_t> prefix(kTableHeaderPrefixSize);
  EncodeFixed32(&prefix[0], 0x01020304);
  // Distinct values, so a reserved byte that is lost or changes place is noticed.
  for (uint8_t i = 0; i < 4; ++i) prefix[4 + i] = static_cast<uint8_t>(0xF0 + i);
  prefix[8] = kTableFormatVersion;
  std::memcpy(&prefix[9], DefaultSignatureDigest().data(), 16);
  // Decodes a header that holds only the prefix, encodes it into a buffer of 0xEE and compares
  // just the prefix. The codec functions are parameters because the three header types are
  // unrelated here and share only member names.
  auto check = [&](const char* file, size_t size, auto decode, auto encode) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), prefix.data(), prefix.size());
    auto header = decode(bytes.data());
    EXPECT_EQ(header.changeCount, 0x01020304u);
    EXPECT_EQ(header.reserved[3], 0xF3);
    EXPECT_EQ(header.version, kTableFormatVersion);
    EXPECT_EQ(header.signature, DefaultSignatureDigest());
    std::vector<uint8_t> again(size, 0xEE);
    encode(header, again.data());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), again.begin()));
  };
  check("data", kDataHeaderSize, DecodeDataHeader, EncodeDataHeader);
  check("index", kIndexHeaderSize, DecodeIndexHeader, EncodeIndexHeader);
  check("BLOB", kBlobHeaderSize, DecodeBlobHeader, EncodeBlobHeader);
}

// A field of 61 bytes is one length byte and at most 60 characters. The encoder cuts 80 down to
// 60, and the decoder limits a length byte of 255 in the same way instead of reading on behind the
// field.
TEST(TableLayout, ShortStringsNeverReadOutsideTheirField) {
  uint8_t field[61];
  EncodeShortString(field, 61, std::string(80, 'a'));
  EXPECT_EQ(field[0], 60);
  field[0] = 255;  // damaged length byte
  EXPECT_EQ(DecodeShortString(field, 61).size(), 60u);
}

// Counters run from 1 to 2147483647, the largest signed 32-bit value, and start again at 1. Zero
// is never handed out, and values above the limit go to 1 as well.
TEST(TableLayout, CountersWrapToOne) {
  EXPECT_EQ(NextCounterValue(0), 1u);
  EXPECT_EQ(NextCounterValue(41), 42u);
  EXPECT_EQ(NextCounterValue(2147483646u), 2147483647u);
  EXPECT_EQ(NextCounterValue(2147483647u), 1u);
  EXPECT_EQ(NextCounterValue(0xFFFFFFFFu), 1u);
}

TEST(TableLayout, FormatCheckRefusesOldVersionsAndForeignSignatures) {
  TSignatureDigest engine = SignatureDigest("MY_SIG");
  TSignatureDigest other = SignatureDigest("OTHER");
  struct Case {
    uint8_t version;
    TSignatureDigest digest;
    uint16_t code;
  };
  // A code of 0 means no error. Version 6 passes with the engine's own signature or the default
  // one. Lower versions are reported as old, while higher ones give the signature error even when
  // the signature matches.
  for (const Case& c : std::vector<Case>{{6, engine, 0},
                                         {6, DefaultSignatureDigest(), 0},
                                         {6, other, KURA_BADSIGNATURE},
                                         {5, engine, KURA_OLDVERSION},
                                         {0, engine, KURA_OLDVERSION},
                                         {7, engine, KURA_BADSIGNATURE},
                                         {255, engine, KURA_BADSIGNATURE}}) {
    EXPECT_EQ(ErrorCodeOf([&] { CheckTableFileFormat(c.version, c.digest, engine, "t"); }), c.code)
        << int{c.version};
  }
}

}  // namespace
}  // namespace kura
