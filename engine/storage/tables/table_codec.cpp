/*
 * Turns header prefixes and short strings into fixed byte layouts and back, and decides whether an
 * opened table file may be used by this engine. Encoders and decoders mirror each other offset by
 * offset, so a change to one needs the same change in the other. Failed format checks end in
 * RaiseTableError, which packs the names into an error context.
 */
#include "engine/storage/tables/table_codec.h"

#include <algorithm>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/engine_object/engine_settings.h"

namespace kura {

void EncodeTableHeaderPrefix(const TTableHeaderPrefix& prefix, uint8_t* destination) {
  EncodeFixed32(destination + 0, prefix.changeCount);
  std::memcpy(destination + 4, prefix.reserved.data(), prefix.reserved.size());
  destination[8] = prefix.version;
  std::memcpy(destination + 9, prefix.signature.data(), prefix.signature.size());
}

TTableHeaderPrefix DecodeTableHeaderPrefix(const uint8_t* source) {
  TTableHeaderPrefix prefix;
  prefix.changeCount = DecodeFixed32(source + 0);
  std::memcpy(prefix.reserved.data(), source + 4, prefix.reserved.size());
  prefix.version = source[8];
  std::memcpy(prefix.signature.data(), source + 9, prefix.signature.size());
  return prefix;
}

void EncodeShortString(uint8_t* destination, size_t width, std::string_view text) {
  // Clearing the whole field first keeps old bytes of destination from surviving behind a shorter
  // text.
  std::memset(destination, 0, width);
  // The length must fit both the field and its one length byte: width 61 leaves room for 60 bytes,
  // width 256 for 255.
  size_t length = Utf8CutLength(text, std::min<size_t>(width - 1, 255));
  destination[0] = static_cast<uint8_t>(length);
  std::memcpy(destination + 1, text.data(), length);
}

std::string DecodeShortString(const uint8_t* source, size_t width) {
  // With width 61, a stored length of 200 is read as 60.
  size_t length = std::min<size_t>(source[0], width - 1);
  return std::string(reinterpret_cast<const char*>(source + 1), length);
}

// Values with the top bit already set also restart at 1, not just 0x7FFFFFFF itself.
uint32_t NextCounterValue(uint32_t value) { return (value >= 0x7FFFFFFFu) ? 1u : value + 1; }

void RaiseTableError(uint16_t code, const std::string& tableName, const std::string& databaseName) {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = tableName;
  context.databaseName = databaseName;
  EngineRaiseError(context);
}

void CheckTableFileFormat(uint8_t version, const TSignatureDigest& digest,
                          const TSignatureDigest& engineDigest, const std::string& tableName,
                          const std::string& databaseName) {
  // The version is judged before the signature, so a file of an older known version is reported as
  // old even when its signature differs too.
  if (version != kTableFormatVersion) {
    RaiseTableError(IsKnownTableVersion(version) ? KURA_OLDVERSION : KURA_BADSIGNATURE, tableName,
                    databaseName);
  }
  // Files carrying the default signature are accepted by an engine that has its own signature as
  // well.
  if (digest != engineDigest && digest != DefaultSignatureDigest()) {
    RaiseTableError(KURA_BADSIGNATURE, tableName, databaseName);
  }
}

}  // namespace kura
