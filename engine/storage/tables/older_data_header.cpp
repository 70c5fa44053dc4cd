/*
 * Turns the fixed-size header of an old table into the current header structure, reading each
 * value from its fixed offset and filling gaps with the caller's signature or constants. Nothing
 * checks the input: the caller must supply all 127 bytes, and the version is copied as it stands.
 */
#include "engine/storage/tables/older_data_header.h"

#include <algorithm>
#include <cstring>

#include "engine/library/little_endian.h"
#include "engine/library/scramble.h"

namespace kura {

namespace {

// A length-prefixed text of at most width - 1 characters, unscrambled when scrambled.
std::string shortText(const uint8_t* source, size_t width, bool scrambled) {
  // The length byte is read as stored, outside the scrambling, and capped so that it cannot lead
  // past the field: 200 in a 51-byte field gives 50.
  const size_t length = std::min<size_t>(source[0], width - 1);
  std::string text(reinterpret_cast<const char*>(source + 1), length);
  if (scrambled && length > 0) {
    ScrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), length, kOlderHeaderSeedLow,
                   kOlderHeaderSeedHigh);
  }
  return text;
}

}  // namespace

TOlderDataHeader DecodeOlderDataHeader(const uint8_t* b, const TSignatureDigest& signature) {
  using namespace older_header;
  TOlderDataHeader result;
  TDataHeader& h = result.header;
  h.changeCount = DecodeFixed32(b + kChangeCount);
  h.blobBlockSize = DecodeFixed32(b + kBlobBlockSize);
  h.version = b[kVersion];
  h.signature = signature;
  h.freeRecordHead = DecodeFixed32(b + kFreeRecordHead);
  h.nextRecordNumber = DecodeFixed32(b + kNextRecordNumber);
  h.lastRecordID = DecodeFixed32(b + kLastRecordID);
  h.lastAutoIncValue = h.lastRecordID;
  h.activeRecordCount = 0;
  h.recordSize = DecodeFixed16(b + kRecordSize);
  h.fieldCount = DecodeFixed16(b + kFieldCount);
  h.blobFieldCount = DecodeFixed16(b + kBlobFieldCount);
  h.lastUpdate = DecodeDouble(b + kLastUpdate);
  h.encrypted = b[kEncrypted];
  h.description = shortText(b + kDescription, kDescriptionWidth, h.encrypted != 0);
  if (h.encrypted != 0) result.password = shortText(b + kPassword, kPasswordWidth, true);
  // The high half is widened before the shift, which keeps it out of an int's sign bit. Halves
  // 0x0409 and 0x0001 give 0x00010409.
  h.localeId = DecodeFixed16(b + kLocaleLow) | (uint32_t{DecodeFixed16(b + kLocaleHigh)} << 16);
  h.userMajorVersion = DecodeFixed16(b + kUserMajor);
  h.userMinorVersion = DecodeFixed16(b + kUserMinor);
  h.lastBlobId = DecodeFixed32(b + kLastBlobId);
  h.indexPageSize = 4096;
  return result;
}

}  // namespace kura
