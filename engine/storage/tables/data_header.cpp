/*
 * Converts the table header and the per-record header between structs and their fixed byte layout.
 * Each direction spells out the offsets itself, so a field that moves has to move in both the
 * encoder and the decoder, and files already written keep the old position. The functions hold no
 * state and check nothing: signature, version and field count are for the caller to judge after
 * decoding.
 */
#include "engine/storage/tables/data_header.h"

#include <cstring>

#include "engine/library/little_endian.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

// destination must have room for all kDataHeaderSize bytes, because the whole block is overwritten
// and not just the fields.
void EncodeDataHeader(const TDataHeader& header, uint8_t* destination) {
  // Has to come first: it gives the gaps and the tail behind the last field a defined zero instead
  // of leftover memory.
  std::memset(destination, 0, kDataHeaderSize);
  EncodeTableHeaderPrefix(header, destination);
  EncodeFixed32(destination + 25, header.freeRecordHead);
  EncodeFixed32(destination + 29, header.nextRecordNumber);
  EncodeFixed32(destination + 33, header.lastRecordID);
  EncodeFixed32(destination + 37, header.lastAutoIncValue);
  EncodeFixed32(destination + 41, header.activeRecordCount);
  EncodeFixed16(destination + 45, header.recordSize);
  EncodeFixed16(destination + 47, header.fieldCount);
  EncodeFixed16(destination + 49, header.blobFieldCount);
  EncodeFixed32(destination + 51, header.blobBlockSize);
  EncodeFixed32(destination + 55, header.lastBlobId);
  EncodeFixed32(destination + 59, header.indexPageSize);
  EncodeDouble(destination + kDataHeaderTimeOffset, header.lastUpdate);
  // The 101 bytes are a length byte and up to 100 characters, so the description occupies 71 to
  // 171 and the encrypted flag follows at 172.
  EncodeShortString(destination + 71, 101, header.description);
  destination[172] = header.encrypted;
  std::memcpy(destination + 173, header.passwordCheck.data(), 16);
  EncodeFixed32(destination + 189, header.localeId);
  EncodeFixed16(destination + 193, header.userMajorVersion);
  EncodeFixed16(destination + 195, header.userMinorVersion);
  destination[197] = header.headerChanged;
}

TDataHeader DecodeDataHeader(const uint8_t* source) {
  TDataHeader header;
  // Assigns only the base part of header; the table's own fields are filled one by one below.
  static_cast<TTableHeaderPrefix&>(header) = DecodeTableHeaderPrefix(source);
  header.freeRecordHead = DecodeFixed32(source + 25);
  header.nextRecordNumber = DecodeFixed32(source + 29);
  header.lastRecordID = DecodeFixed32(source + 33);
  header.lastAutoIncValue = DecodeFixed32(source + 37);
  header.activeRecordCount = DecodeFixed32(source + 41);
  header.recordSize = DecodeFixed16(source + 45);
  header.fieldCount = DecodeFixed16(source + 47);
  header.blobFieldCount = DecodeFixed16(source + 49);
  header.blobBlockSize = DecodeFixed32(source + 51);
  header.lastBlobId = DecodeFixed32(source + 55);
  header.indexPageSize = DecodeFixed32(source + 59);
  header.lastUpdate = DecodeDouble(source + 63);
  header.description = DecodeShortString(source + 71, 101);
  header.encrypted = source[172];
  std::memcpy(header.passwordCheck.data(), source + 173, 16);
  header.localeId = DecodeFixed32(source + 189);
  header.userMajorVersion = DecodeFixed16(source + 193);
  header.userMinorVersion = DecodeFixed16(source + 195);
  header.headerChanged = source[197];
  header.commitPending = source[198];
  return header;
}

// Unlike EncodeDataHeader it clears nothing, so the field data of the record in the same buffer
// survives.
void EncodeRecordHeader(const TRecordHeader& header, uint8_t* destination) {
  destination[kRecordStatusOffset] = header.status;
  EncodeFixed32(destination + kRecordLinkOffset, header.link);
  EncodeFixed32(destination + kRecordIDOffset, header.recordID);
  std::memcpy(destination + kRecordHashOffset, header.recordHash.data(), 16);
}

// source must be plain bytes: in an encrypted table the record header is enciphered along with the
// rest of the record.
TRecordHeader DecodeRecordHeader(const uint8_t* source) {
  TRecordHeader header;
  header.status = source[kRecordStatusOffset];
  header.link = DecodeFixed32(source + kRecordLinkOffset);
  header.recordID = DecodeFixed32(source + kRecordIDOffset);
  std::memcpy(header.recordHash.data(), source + kRecordHashOffset, 16);
  return header;
}

}  // namespace kura
