// Test support: a writer of the data header of older table formats, from the byte layout the
// engine reads (older_data_header.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/library/little_endian.h"
#include "engine/library/scramble.h"
#include "engine/storage/tables/older_data_header.h"
#include "engine/storage/tables/older_table_format.h"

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

// ---- Whole older tables ----
// A field of an older table: its descriptor values (the old type codes are today's).
struct TOldField {
  std::string name;
  uint8_t type = 0;
  uint8_t subType = 0;
  uint8_t size = 0;      // declared size of a String
  uint8_t decimals = 0;  // declared decimals; before version 3 also the scale of a packed BCD
  uint8_t bcdScale = 0;  // versions 3-5: the scale of a packed BCD
  std::string defaultText;
};
// A value in an older record: absent (has-value 0), value bytes of the old layout, or a BLOB's
// contents (written into the BLOB file as a chain).
struct TOldValue {
  bool has = false;
  std::vector<uint8_t> bytes;
  std::string blob;
};
struct TOldRecord {
  uint32_t id = 0;
  bool deleted = false;
  std::vector<TOldValue> values;
};
struct TOldIndex {
  std::string name;
  bool unique = false;
  std::vector<int16_t> fields;
};
struct TOldTable {
  uint8_t version = 5;
  std::vector<TOldField> fields;
  std::vector<TOldRecord> records;
  std::vector<TOldIndex> secondary;  // the primary index is the RecordID
  uint32_t blobBlockSize = 64;
  uint32_t lastRecordID = 0;
  std::string description;
  // Version 5: the full-text field numbers and the parameter pages' bytes (each at most 4,083
  // bytes; written to the file in reverse order, chained first to last).
  std::vector<int16_t> textFields;
  std::vector<std::vector<uint8_t>> paramAreas;
  // Not empty: the table is encrypted and its bytes are stored scrambled.
  std::string password;
};

// The bytes a field takes in an older record after its has-value byte.
inline size_t OldValueWidth(const TOldField& f, uint8_t version) {
  switch (f.type) {
    case kura::edtString:
      return f.size + 1u;
    case kura::edtBcd:
      return version < 5 ? 8 : 34;
    case kura::edtBlob:
      return version >= 5 ? 8 : version == 4 ? 8 : 4;
    default:
      return kura::FixedValueSize(f.type);
  }
}

inline void PutOldText(std::vector<uint8_t>& b, size_t offset, size_t width,
                       const std::string& text) {
  const size_t length = std::min(text.size(), width - 1);
  b[offset] = static_cast<uint8_t>(length);
  std::copy(text.begin(), text.begin() + static_cast<long>(length),
            b.begin() + static_cast<long>(offset) + 1);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Scrambles bytes as an encrypted older table stores them (nothing without a password).
inline void ScrambleOld(const TOldTable& table, uint8_t* bytes, size_t length) {
  if (!table.password.empty()) {
    kura::ScrambleBuffer(bytes, length, kura::older_format::kContentSeedLow,
                         kura::older_format::kContentSeedHigh);
  }
}

// Writes base.dat, base.idx and (with BLOB fields) base.blb of table in the older format of its
// version, straight from the byte layouts of those formats.
inline void WriteOlderTable(const std::filesystem::path& base, const TOldTable& table) {
  const uint8_t v = table.version;
  const bool wide = v >= 3;
  const size_t descriptorSize = wide ? 768 : 265;
  // Record layout.
  std::vector<size_t> offsets;
  size_t recordSize = 9;
  int blobFields = 0;
  for (const TOldField& f : table.fields) {
    offsets.push_back(recordSize);
    recordSize += 1 + OldValueWidth(f, v);
    if (f.type == kura::edtBlob) ++blobFields;
  }
  // BLOB file: every BLOB value a chain of blocks; references are byte offsets before version 5.
  const uint32_t bs = table.blobBlockSize;
  std::vector<uint8_t> blob(512, 0);
  auto reference = [&](uint32_t block) -> uint32_t {
    if (block == 0) return 0;
    return v >= 5 ? block : 512 + (block - 1) * bs;
  };
  uint32_t blobId = 0;
  auto writeChain = [&](const std::string& contents) -> uint32_t {
    const uint32_t capacity = bs - 18;
    const uint32_t count = std::max<uint32_t>(1, (contents.size() + capacity - 1) / capacity);
    const uint32_t first = static_cast<uint32_t>((blob.size() - 512) / bs) + 1;
    ++blobId;
    for (uint32_t k = 0; k < count; ++k) {
      std::vector<uint8_t> block(bs, 0);
      const uint32_t n = first + k;
      kura::EncodeFixed32(block.data(), k == 0 ? 0 : reference(n - 1));
      kura::EncodeFixed32(block.data() + 4, k + 1 == count ? 0 : reference(n + 1));
      const size_t from = size_t{k} * capacity;
      const size_t used =
          std::min<size_t>(capacity, contents.size() - std::min(from, contents.size()));
      kura::EncodeFixed16(block.data() + 8, static_cast<uint16_t>(used));
      if (k == 0) {
        kura::EncodeFixed32(block.data() + 10, blobId);
        kura::EncodeFixed32(block.data() + 14, static_cast<uint32_t>(contents.size()));
      }
      std::copy_n(contents.begin() + static_cast<long>(from), used, block.begin() + 18);
      ScrambleOld(table, block.data(), 18);
      ScrambleOld(table, block.data() + 18, bs - 18);
      blob.insert(blob.end(), block.begin(), block.end());
    }
    return first;
  };
  // Records.
  std::vector<uint8_t> records;
  for (const TOldRecord& r : table.records) {
    std::vector<uint8_t> b(recordSize, 0);
    b[0] = r.deleted ? 1 : 0;
    kura::EncodeFixed32(b.data() + 5, r.id);
    for (size_t i = 0; i < table.fields.size() && i < r.values.size(); ++i) {
      const TOldValue& value = r.values[i];
      if (!value.has) continue;
      b[offsets[i]] = 1;
      if (table.fields[i].type == kura::edtBlob) {
        const uint32_t first = writeChain(value.blob);
        kura::EncodeFixed32(b.data() + offsets[i] + 1, reference(first));
        if (v >= 4) kura::EncodeFixed32(b.data() + offsets[i] + 5, blobId);
      } else {
        std::copy(value.bytes.begin(), value.bytes.end(),
                  b.begin() + static_cast<long>(offsets[i]) + 1);
      }
    }
    ScrambleOld(table, b.data(), b.size());
    records.insert(records.end(), b.begin(), b.end());
  }
  const uint32_t blocks = static_cast<uint32_t>((blob.size() - 512) / bs);
  kura::EncodeFixed32(blob.data() + 13, v >= 5 ? blocks + 1 : 512 + blocks * bs);
  ScrambleOld(table, blob.data(), 512);
  // Data file: header, descriptors, records.
  using namespace kura::older_header;
  std::vector<uint8_t> data(kura::kOlderDataHeaderSize + descriptorSize * table.fields.size(), 0);
  kura::EncodeFixed32(data.data() + kBlobBlockSize, bs);
  data[kVersion] = v;
  kura::EncodeFixed32(data.data() + kNextRecordNumber,
                      static_cast<uint32_t>(table.records.size() + 1));
  kura::EncodeFixed32(data.data() + kLastRecordID, table.lastRecordID);
  kura::EncodeFixed16(data.data() + kRecordSize, static_cast<uint16_t>(recordSize));
  kura::EncodeFixed16(data.data() + kFieldCount, static_cast<uint16_t>(table.fields.size()));
  kura::EncodeFixed16(data.data() + kBlobFieldCount, static_cast<uint16_t>(blobFields));
  PutOldText(data, kDescription, kDescriptionWidth, table.description);
  if (!table.password.empty()) {
    data[kEncrypted] = 1;
    PutOldText(data, kPassword, kPasswordWidth, table.password);
    for (size_t at : {kDescription, kPassword}) {
      kura::ScrambleBuffer(data.data() + at + 1, data[at], kura::kOlderHeaderSeedLow,
                           kura::kOlderHeaderSeedHigh);
    }
  }
  kura::EncodeFixed32(data.data() + kLastBlobId, blobId);
  for (size_t i = 0; i < table.fields.size(); ++i) {
    const TOldField& f = table.fields[i];
    const size_t at = kura::kOlderDataHeaderSize + i * descriptorSize;
    kura::EncodeFixed16(data.data() + at, static_cast<uint16_t>(i + 1));
    PutOldText(data, at + 2, 31, f.name);
    data[at + 84] = f.type;
    data[at + 85] = f.subType;
    data[at + 86] = f.size;
    data[at + 87] = f.decimals;
    if (wide) {
      data[at + 89] = f.bcdScale;
      kura::EncodeFixed16(data.data() + at + 90, static_cast<uint16_t>(offsets[i]));
      PutOldText(data, at + 196, 768 - 196, f.defaultText);
    } else {
      kura::EncodeFixed16(data.data() + at + 88, static_cast<uint16_t>(offsets[i]));
      PutOldText(data, at + 194, 71, f.defaultText);
    }
  }
  const size_t descriptorBytes = descriptorSize * table.fields.size();
  ScrambleOld(table, data.data() + kura::kOlderDataHeaderSize,
              v <= 3 ? descriptorBytes % 65536 : descriptorBytes);
  data.insert(data.end(), records.begin(), records.end());
  // Index file: header with descriptors; version 5 parameter pages after it.
  const size_t headerSize = wide ? 4096 : 2560;
  const size_t indexSize = wide ? 120 : 76;
  std::vector<uint8_t> index(headerSize, 0);
  index[13] = static_cast<uint8_t>(table.secondary.size());
  if (wide) index[3978] = 1;  // no primary index of its own
  for (size_t k = 0; k < table.secondary.size(); ++k) {
    const TOldIndex& x = table.secondary[k];
    const size_t at = 14 + (k + 1) * indexSize;
    PutOldText(index, at, 31, x.name);
    const size_t numbers = wide ? 54 : 36;
    index[at + (wide ? 35 : 34)] = x.unique ? 1 : 0;
    index[at + (wide ? 37 : 35)] = static_cast<uint8_t>(x.fields.size());
    for (size_t j = 0; j < x.fields.size(); ++j) {
      kura::EncodeFixed16(index.data() + at + numbers + 2 * j, static_cast<uint16_t>(x.fields[j]));
    }
  }
  if (v == 5) {
    index[3891] = static_cast<uint8_t>(table.textFields.size());
    for (size_t j = 0; j < table.textFields.size(); ++j) {
      kura::EncodeFixed16(index.data() + 3908 + 2 * j, static_cast<uint16_t>(table.textFields[j]));
    }
    // Pages 1..count in reverse order: area k (0-based) lies on page count - k.
    const size_t count = table.paramAreas.size();
    index.resize(4096 * (count + 1), 0);
    for (size_t k = 0; k < count; ++k) {
      const size_t page = count - k;
      uint8_t* p = index.data() + page * 4096;
      p[0] = 4;
      kura::EncodeFixed32(p + 7, k + 1 < count ? static_cast<uint32_t>(page - 1) : 0);
      std::copy(table.paramAreas[k].begin(), table.paramAreas[k].end(), p + 13);
    }
    if (count > 0) kura::EncodeFixed32(index.data() + 3950, static_cast<uint32_t>(count));
    for (size_t page = 1; page <= count; ++page)
      ScrambleOld(table, index.data() + page * 4096, 4096);
  }
  ScrambleOld(table, index.data(), headerSize);
  WriteBytes(base.string() + ".dat", data);
  WriteBytes(base.string() + ".idx", index);
  if (blobFields > 0) WriteBytes(base.string() + ".blb", blob);
}

}  // namespace kiwa_test
