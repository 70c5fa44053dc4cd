// Byte layouts of the data file of a table: the 512-byte data header at offset 0 and the 25-byte
// header at the start of every record. All integers are little-endian.
//
// Data file: header (512 bytes, never enciphered), then the field descriptors (768 bytes each,
// field_descriptor.h), then fixed-size records numbered from 1.
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

inline constexpr uint32_t kDataHeaderSize = 512;
// The data header byte that is nonzero while a commit is being written in place.
inline constexpr uint32_t kCommitPendingOffset = 198;
inline constexpr uint32_t kRecordHeaderSize = 25;
// The most fields and BLOB fields of a table, and the largest record size.
inline constexpr uint16_t kMaxTableFields = 1024;
inline constexpr uint16_t kMaxBlobFields = 256;
inline constexpr uint32_t kMaxRecordSize = 0xFFFE;
// The data header's last-update time is the local date-time minus this many days.
inline constexpr double kHeaderTimeBias = 693594.0;
// Where the header holds lastUpdate (8 bytes).
inline constexpr size_t kDataHeaderTimeOffset = 63;

// The data header as values. Decode then Encode gives the same 512 bytes except the reserved tail
// (bytes 198..511), which is always written as zeros. Byte 198 is nonzero while a commit is being
// written in place (commit_journal.h): decoded, never encoded, since only the commit sets it.
struct TDataHeader : TTableHeaderPrefix {   // 0..24: the prefix
  uint32_t freeRecordHead = 0;              // 25
  uint32_t nextRecordNumber = 0;            // 29: physical records + 1
  uint32_t lastRecordID = 0;                // 33
  uint32_t lastAutoIncValue = 0;            // 37
  uint32_t activeRecordCount = 0;           // 41
  uint16_t recordSize = 0;                  // 45
  uint16_t fieldCount = 0;                  // 47
  uint16_t blobFieldCount = 0;              // 49
  uint32_t blobBlockSize = 0;               // 51
  uint32_t lastBlobId = 0;                  // 55
  uint32_t indexPageSize = 0;               // 59
  double lastUpdate = 0;                    // 63: local date-time minus kHeaderTimeBias
  std::string description;                  // 71: length byte + up to 100 bytes
  uint8_t encrypted = 0;                    // 172
  std::array<uint8_t, 16> passwordCheck{};  // 173
  uint32_t localeId = 0;                    // 189
  uint16_t userMajorVersion = 0;            // 193
  uint16_t userMinorVersion = 0;            // 195
  uint8_t headerChanged = 0;                // 197
  uint8_t commitPending = 0;                // 198, decoded only
};

void EncodeDataHeader(const TDataHeader& header, uint8_t* destination);  // 512 bytes
TDataHeader DecodeDataHeader(const uint8_t* source);                     // 512 bytes

// The header at the start of every record.
struct TRecordHeader {
  uint8_t status = 0;     // 0: 0 active, 1 deleted
  uint32_t link = 0;      // 1: deleted: next free record (0 = end); active: its own number
  uint32_t recordID = 0;  // 5
  std::array<uint8_t, 16> recordHash{};  // 9: MD5 of the field bytes
};

inline constexpr uint32_t kRecordStatusOffset = 0;
// The status byte of a deleted record (its slot is in the free chain).
inline constexpr uint8_t kRecordStatusDeleted = 1;
inline constexpr uint32_t kRecordLinkOffset = 1;
inline constexpr uint32_t kRecordIDOffset = 5;
inline constexpr uint32_t kRecordHashOffset = 9;

void EncodeRecordHeader(const TRecordHeader& header, uint8_t* destination);  // 25 bytes
TRecordHeader DecodeRecordHeader(const uint8_t* source);                     // 25 bytes

}  // namespace kura
