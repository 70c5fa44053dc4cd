// Pieces shared by the byte layouts of the three table files (data, index and BLOB file): the
// 25-byte prefix of their headers, the length-prefixed short strings of headers and descriptors,
// the wrap-around of engine counters, the format version and signature check that every file header
// passes when it is opened, and the raising of a table error with the table and database names.
//
// Pure functions except the raising ones; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/engine_object/engine_signature.h"

namespace kura {

// The format version written into every table file header.
inline constexpr uint8_t kTableFormatVersion = 6;

// Size of the header at the start of every table file.
inline constexpr uint32_t kTableHeaderSize = 512;

// The first 25 bytes of every table file header, laid out alike in the data, index and BLOB file.
// The three header structs derive from it.
struct TTableHeaderPrefix {
  uint32_t changeCount = 0;           // 0
  std::array<uint8_t, 4> reserved{};  // 4, carried as read
  uint8_t version = 0;                // 8
  TSignatureDigest signature{};       // 9
};
inline constexpr size_t kTableHeaderPrefixSize = 25;

// Writes the prefix into the first kTableHeaderPrefixSize bytes of destination.
void EncodeTableHeaderPrefix(const TTableHeaderPrefix& prefix, uint8_t* destination);
// Reads the prefix from the first kTableHeaderPrefixSize bytes of source.
TTableHeaderPrefix DecodeTableHeaderPrefix(const uint8_t* source);

// Writes text as a length byte and its bytes into a field of width bytes (at most width - 1
// characters' bytes, cut at a character boundary); the rest of the field is zero.
// REQUIRES: 1 <= width <= 256.
void EncodeShortString(uint8_t* destination, size_t width, std::string_view text);

// Reads a short string field of width bytes. A length byte larger than width - 1 (a damaged
// field) is taken as width - 1, so nothing outside the field is read.
std::string DecodeShortString(const uint8_t* source, size_t width);

// The counter value after value: value + 1, and 1 after 2,147,483,647 (never 0 or negative).
uint32_t NextCounterValue(uint32_t value);

// Raises code with the table and database names as the error context. Never returns.
[[noreturn]] void RaiseTableError(uint16_t code, const std::string& tableName,
                                  const std::string& databaseName = {});

// Checks the version byte and the signature digest of a table file header. A version other than
// the current one raises 12035 when it is an older known version (below 7), else 12036; a digest
// that is neither engineDigest nor the digest of the default signature raises 12036.
void CheckTableFileFormat(uint8_t version, const TSignatureDigest& digest,
                          const TSignatureDigest& engineDigest, const std::string& tableName,
                          const std::string& databaseName = {});

}  // namespace kura
