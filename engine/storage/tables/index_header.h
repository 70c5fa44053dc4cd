// Byte layouts of the index file of a table: the 512-byte index header at offset 0 and the
// 768-byte index descriptors of its 32 slots (slot 0 the primary index, 1..30 the secondary
// indexes, 31 the full-text index "Sys Text"), stored from offset 512. All integers are
// little-endian. Pages follow at 512 + 32 * 768 (index_page_codec.h).
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

inline constexpr uint32_t kIndexHeaderSize = 512;
// The page sizes a table can be made with (multiples of eight).
inline constexpr uint32_t kMinIndexPageSize = 1024;
inline constexpr uint32_t kMaxIndexPageSize = 16384;
inline constexpr uint32_t kIndexDescriptorSize = 768;
inline constexpr int kIndexSlotCount = 32;
inline constexpr int kPrimaryIndexSlot = 0;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr int kFullTextIndexSlot = 31;
inline constexpr uint32_t kIndexDescriptorAreaSize = kIndexSlotCount * kIndexDescriptorSize;
inline constexpr uint32_t kIndexPagesOffset = kIndexHeaderSize + kIndexDescriptorAreaSize;
inline constexpr int kMaxIndexKeyFields = 128;
inline constexpr uint16_t kMaxIndexKeySize = 4106;
inline constexpr const char* kFullTextIndexName = "Sys Text";
inline constexpr uint16_t kFullTextKeySize = 68;

// Key compression of the leaves of an index.
enum TIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

struct TIndexHeader : TTableHeaderPrefix {                // 0..24: the prefix
  uint32_t freePageHead = 0;                              // 25
  uint32_t nextPageNumber = 0;                            // 29: pages + 1
  uint8_t secondaryCount = 0;                             // 33
  std::array<uint32_t, kIndexSlotCount> rootPages{};      // 34
  std::array<uint32_t, kIndexSlotCount> dataRootPages{};  // 162
  uint8_t headerChanged = 0;                              // 290
};

void EncodeIndexHeader(const TIndexHeader& header, uint8_t* destination);  // 512 bytes
TIndexHeader DecodeIndexHeader(const uint8_t* source);                     // 512 bytes

// One index definition.
struct TIndexDescriptor {
  std::string name;                                           // 0: up to 60 bytes
  uint16_t keySize = 0;                                       // 61
  std::array<uint8_t, 63> reserved{};                         // 63, carried as read
  uint8_t descending = 0;                                     // 126
  uint8_t caseInsensitive = 0;                                // 127
  uint8_t unique = 0;                                         // 128
  uint8_t compression = icNone;                               // 129
  uint8_t keyFieldCount = 0;                                  // 130
  std::array<uint8_t, kMaxIndexKeyFields> fieldDescending{};  // 131
  std::array<int16_t, kMaxIndexKeyFields> fieldNumbers{};     // 259
  uint8_t noKeyStatistics = 0;                                // 515
  uint8_t rebuildMark = 0;                                    // 516: 0 in the file
  uint8_t removalMark = 0;                                    // 517: 0 in the file
  bool operator==(const TIndexDescriptor&) const = default;
};

// Writes 768 bytes; the in-memory marks are written as zero, bytes 518..767 are zero.
void EncodeIndexDescriptor(const TIndexDescriptor& descriptor, uint8_t* destination);
// Reads 768 bytes; the marks come back 0.
TIndexDescriptor DecodeIndexDescriptor(const uint8_t* source);

// The default primary index: no name, key size 5, unique, one key field RecordID.
TIndexDescriptor DefaultPrimaryIndex();
// The full-text index of a table that has none defined: name "Sys Text", key size 68, full key
// compression, no fields, NoKeyStatistics.
TIndexDescriptor EmptyFullTextIndex();
// True when descriptor's first key field is RecordID (the primary index is the default one).
bool IsDefaultPrimaryIndex(const TIndexDescriptor& descriptor);

}  // namespace kura
