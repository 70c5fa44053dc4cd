// The byte layouts of tables of format versions 0 to 5 beyond their data header
// (older_data_header.h): field descriptors, record headers, index file header and descriptors,
// index pages and BLOB files, as the table upgrade reads them.
//
// Thread-safety: constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kura::older_format {

// Encrypted older tables scrambled (scramble.h) their field descriptors, records, index header,
// parameter pages, BLOB header and BLOB blocks with one seed pair of the engine, apart from the
// pair of their data header's password and description (older_data_header.h). We chose the pair
// below for our older formats; a writer of older tables (the upgrade tests) must use the same.
inline constexpr uint8_t kContentSeedLow = 0x3D;
inline constexpr uint8_t kContentSeedHigh = 0xA6;

// Field descriptors follow the 127-byte data header; records follow the descriptors.
inline constexpr size_t kFieldDescriptorSizeV0 = 265;  // versions 0-2
inline constexpr size_t kFieldDescriptorSizeV3 = 768;  // versions 3-5
inline constexpr size_t kFieldNumber = 0;
inline constexpr size_t kFieldName = 2;  // length byte + up to 30 characters
inline constexpr size_t kFieldNameWidth = 31;
inline constexpr size_t kFieldDescription = 33;  // length byte + up to 50 characters
inline constexpr size_t kFieldDescriptionWidth = 51;
inline constexpr size_t kFieldType = 84;
inline constexpr size_t kFieldSubType = 85;
inline constexpr size_t kFieldSize = 86;
inline constexpr size_t kFieldDecimals = 87;
// Versions 0-2.
inline constexpr size_t kFieldOffsetV0 = 88;
inline constexpr size_t kFieldRequiredV0 = 90;
inline constexpr size_t kFieldMinimumV0 = 92;
inline constexpr size_t kFieldMaximumV0 = 143;
inline constexpr size_t kFieldDefaultV0 = 194;
inline constexpr size_t kFieldDefaultWidthV0 = 71;
// Versions 3-5.
inline constexpr size_t kFieldScaleV3 = 89;
inline constexpr size_t kFieldOffsetV3 = 90;
inline constexpr size_t kFieldRequiredV3 = 92;
inline constexpr size_t kFieldCharCaseV3 = 93;  // versions 4 and 5
inline constexpr size_t kFieldMinimumV3 = 94;
inline constexpr size_t kFieldMaximumV3 = 145;
inline constexpr size_t kFieldDefaultV3 = 196;
inline constexpr size_t kFieldDefaultWidthV3 = 768 - 196;
inline constexpr size_t kValueTextWidth = 51;

// Records: status byte, next-free or own number (4), RecordID (4); no RecordHash.
inline constexpr size_t kOldRecordHeaderSize = 9;
inline constexpr size_t kOldRecordIDOffset = 5;

// Index file.
inline constexpr size_t kIndexHeaderSizeV0 = 2560;
inline constexpr size_t kIndexHeaderSizeV3 = 4096;
inline constexpr size_t kIndexSecondaryCount = 13;
inline constexpr size_t kIndexDescriptors = 14;
inline constexpr size_t kIndexDescriptorSizeV0 = 76;
inline constexpr size_t kIndexDescriptorSizeV3 = 120;
inline constexpr size_t kTextFieldCount = 3891;    // version 5
inline constexpr size_t kTextFieldNumbers = 3908;  // version 5: 16 x 2
inline constexpr size_t kTextParamChain = 3950;    // version 5: first page, 0 = none
inline constexpr size_t kNoPrimaryIndex = 3978;    // versions 3-5
inline constexpr size_t kIndexKeyFields = 16;
inline constexpr size_t kIndexPageSize = 4096;
inline constexpr size_t kIndexPageNextLink = 7;
inline constexpr size_t kIndexPageHeaderSize = 13;

// Index descriptor, versions 3-5: name (31), key size (2) at 31, descending 33, case-insensitive
// 34, unique 35, compression 36, key field count 37, key field numbers (2 each) at 54.
// Versions 0-2: name (31), key size (1) at 31, descending 32, case-insensitive 33, unique 34, key
// field count 35, key field numbers at 36.

// BLOB file: 512-byte header (change counter 0, free-block reference 9, end reference 13), then
// blocks of the old block size with the current 18-byte block header. Versions 0-4 refer to
// blocks by byte offset; version 5 by block number.
inline constexpr size_t kOldBlobHeaderSize = 512;
inline constexpr size_t kBlobFreeBlock = 9;
inline constexpr size_t kBlobEndBlock = 13;

// A byte offset of versions 0-4 as a block number (0 stays 0).
inline uint32_t BlockNumberOfOffset(uint32_t offset, uint32_t blockSize) {
  return offset == 0 || blockSize == 0 ? 0 : (offset - 512) / blockSize + 1;
}

}  // namespace kura::older_format
