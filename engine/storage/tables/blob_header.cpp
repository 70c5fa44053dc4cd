/*
 * Translates the BLOB file header and the block header between their structs and fixed byte
 * offsets, each decoder mirroring its encoder, so an offset must change in both.
 */
#include "engine/storage/tables/blob_header.h"

#include <cstring>

#include "engine/library/little_endian.h"

namespace kura {

void EncodeBlobHeader(const TBlobHeader& header, uint8_t* out) {
  // Clears first, so bytes that no field covers are written as zeros.
  std::memset(out, 0, kBlobHeaderSize);
  EncodeTableHeaderPrefix(header, out);
  EncodeFixed32(out + 25, static_cast<uint32_t>(header.freeBlock));
  EncodeFixed32(out + 29, header.nextNewBlock);
  out[33] = header.headerChanged;
}

TBlobHeader DecodeBlobHeader(const uint8_t* in) {
  TBlobHeader header;
  static_cast<TTableHeaderPrefix&>(header) = DecodeTableHeaderPrefix(in);
  // The cast restores the sign: a stored FF FF FF FF becomes -1, which IsValidBlock refuses.
  header.freeBlock = static_cast<int32_t>(DecodeFixed32(in + 25));
  header.nextNewBlock = DecodeFixed32(in + 29);
  header.headerChanged = in[33];
  return header;
}

void EncodeBlockHeader(const TBlockHeader& header, uint8_t* out) {
  EncodeFixed32(out + 0, header.prevBlock);
  EncodeFixed32(out + 4, header.nextBlock);
  EncodeFixed16(out + 8, header.usedLength);
  // Offset 10 follows the two-byte length at 8; the last field ends at 18.
  EncodeFixed32(out + 10, header.blobId);
  EncodeFixed32(out + 14, header.totalLength);
}

TBlockHeader DecodeBlockHeader(const uint8_t* in) {
  TBlockHeader header;
  header.prevBlock = DecodeFixed32(in + 0);
  header.nextBlock = DecodeFixed32(in + 4);
  header.usedLength = DecodeFixed16(in + 8);
  header.blobId = DecodeFixed32(in + 10);
  header.totalLength = DecodeFixed32(in + 14);
  return header;
}

}  // namespace kura
