// Byte layouts of the BLOB file of a table: the 512-byte BLOB header at offset 0 and the 18-byte
// header at the start of every block. Block n (from 1) starts at 512 + (n - 1) * block size; its
// data (block size - 18 bytes) follows the block header. All integers are little-endian.
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

struct TFieldDescriptor;

// The whole contents of the non-null BLOB field of record (the cursor opens, reads and closes the
// BLOB).
using TBlobContentReader =
    std::function<std::vector<uint8_t>(const TFieldDescriptor& field, const uint8_t* record)>;

inline constexpr uint32_t kBlobHeaderSize = 512;
inline constexpr uint32_t kBlockHeaderSize = 18;
// The block sizes a table can be made with (multiples of eight).
inline constexpr uint32_t kMinBlobBlockSize = 64;
inline constexpr uint32_t kMaxBlobBlockSize = 65536;

struct TBlobHeader : TTableHeaderPrefix {  // 0..24: the prefix
  int32_t freeBlock = 0;                   // 25: head of the free-block chain, 0 when empty
  uint32_t nextNewBlock = 0;               // 29: blocks + 1
  uint8_t headerChanged = 0;               // 33
};

void EncodeBlobHeader(const TBlobHeader& header, uint8_t* destination);  // 512 bytes
TBlobHeader DecodeBlobHeader(const uint8_t* source);                     // 512 bytes

struct TBlockHeader {
  uint32_t prevBlock = 0;    // 0
  uint32_t nextBlock = 0;    // 4
  uint16_t usedLength = 0;   // 8: data bytes of this block that belong to the BLOB
  uint32_t blobId = 0;       // 10: first block of a chain only
  uint32_t totalLength = 0;  // 14: first block of a chain only
};

void EncodeBlockHeader(const TBlockHeader& header, uint8_t* destination);  // 18 bytes
TBlockHeader DecodeBlockHeader(const uint8_t* source);                     // 18 bytes

}  // namespace kura
