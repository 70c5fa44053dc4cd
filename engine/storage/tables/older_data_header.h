// The data header of tables of format versions below 6: 127 bytes at the start of the data file,
// read when such a table is inspected or upgraded.
//
// Encrypted older tables stored their password and description scrambled (scramble.h) with one
// seed pair of the engine. We chose the pair below for our older formats; a writer of older
// headers (the upgrade tests) must use the same one.
//
// Thread-safety: pure functions on caller-owned memory.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/tables/data_header.h"

namespace kura {

inline constexpr size_t kOlderDataHeaderSize = 127;
inline constexpr uint8_t kOlderHeaderSeedLow = 0x4B;
inline constexpr uint8_t kOlderHeaderSeedHigh = 0x57;

// The byte offsets of the older header.
namespace older_header {
inline constexpr size_t kChangeCount = 0;
inline constexpr size_t kBlobBlockSize = 4;
inline constexpr size_t kVersion = 8;
inline constexpr size_t kFreeRecordHead = 9;
inline constexpr size_t kNextRecordNumber = 13;
inline constexpr size_t kLastRecordID = 17;
inline constexpr size_t kRecordSize = 21;
inline constexpr size_t kFieldCount = 23;
inline constexpr size_t kBlobFieldCount = 25;
inline constexpr size_t kLastUpdate = 27;
inline constexpr size_t kDescription = 35;  // length byte + up to 50 characters
inline constexpr size_t kDescriptionWidth = 51;
inline constexpr size_t kEncrypted = 86;
inline constexpr size_t kPassword = 87;  // length byte + up to 15 characters
inline constexpr size_t kPasswordWidth = 16;
inline constexpr size_t kLocaleLow = 103;
inline constexpr size_t kLocaleHigh = 105;
inline constexpr size_t kUserMajor = 107;
inline constexpr size_t kUserMinor = 109;
inline constexpr size_t kLastBlobId = 112;
}  // namespace older_header

struct TOlderDataHeader {
  TDataHeader header;    // as the current format would hold it (see DecodeOlderDataHeader)
  std::string password;  // the restored password text of an encrypted table, else empty
};

// Decodes the 127 bytes of an older header: the values it has, the version kept, the last
// RecordID also as the last auto-increment value, and signature, active record count 0, index
// page size 4096 and a zero password check for what it lacks. An encrypted table's description
// and password are unscrambled.
TOlderDataHeader DecodeOlderDataHeader(const uint8_t* bytes, const TSignatureDigest& signature);

}  // namespace kura
