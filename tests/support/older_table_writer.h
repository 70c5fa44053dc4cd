// Test support: a writer of the data header of older table formats, from the byte layout the
// engine reads (older_data_header.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/library/scramble.h"
#include "engine/storage/older_data_header.h"

namespace kiwa_test {

// Writes the 127 bytes of an older data header (older_data_header.h): next record number 4,
// last RecordID 77, two fields, user major version 3, locale 1041, the description, and,
// with a password, the encrypted flag; password and description scrambled as older encrypted
// tables stored them. Nothing follows the header: enough for reading the header of the closed
// table (the table upgrade extends this to whole older tables).
inline void WriteOlderDataHeader(const std::filesystem::path& path, const std::string& password,
                                 const std::string& description, uint8_t version = 5) {
  using namespace kura::older_header;
  std::vector<uint8_t> b(kura::kOlderDataHeaderSize, 0);
  b[kVersion] = version;
  kura::EncodeFixed32(b.data() + kNextRecordNumber, 4);
  kura::EncodeFixed32(b.data() + kLastRecordID, 77);
  kura::EncodeFixed16(b.data() + kFieldCount, 2);
  kura::EncodeFixed16(b.data() + kUserMajor, 3);
  kura::EncodeFixed16(b.data() + kLocaleLow, 1041);
  auto putText = [&](size_t offset, const std::string& text) {
    b[offset] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(offset) + 1);
    if (!password.empty()) {
      kura::ScrambleBuffer(b.data() + offset + 1, text.size(), kura::kOlderHeaderSeedLow,
                           kura::kOlderHeaderSeedHigh);
    }
  };
  putText(kDescription, description);
  if (!password.empty()) {
    b[kEncrypted] = 1;
    putText(kPassword, password);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace kiwa_test
