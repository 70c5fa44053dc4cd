/*
 * Converts the index header and single index descriptors between their structs and fixed byte
 * layouts, and builds the two definitions a table starts from. Each encoder and its decoder must
 * keep the same offsets, since the file carries no field tags.
 */
#include "engine/storage/tables/index_header.h"

#include <cstring>

#include "engine/library/little_endian.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

void EncodeIndexHeader(const TIndexHeader& header, uint8_t* out) {
  // Bytes that no field covers, such as 291 to 511, reach the file as zeros.
  std::memset(out, 0, kIndexHeaderSize);
  EncodeTableHeaderPrefix(header, out);
  EncodeFixed32(out + 25, header.freePageHead);
  EncodeFixed32(out + 29, header.nextPageNumber);
  out[33] = header.secondaryCount;
  for (int k = 0; k < kIndexSlotCount; ++k) {
    // The two root tables touch: the last entry of the first is at 34 + 4 * 31 = 158 and ends at
    // 161.
    EncodeFixed32(out + 34 + 4 * k, header.rootPages[k]);
    EncodeFixed32(out + 162 + 4 * k, header.dataRootPages[k]);
  }
  out[290] = header.headerChanged;
}

TIndexHeader DecodeIndexHeader(const uint8_t* in) {
  TIndexHeader header;
  // Assigns only the base part of the header; the fields after it are filled below.
  static_cast<TTableHeaderPrefix&>(header) = DecodeTableHeaderPrefix(in);
  header.freePageHead = DecodeFixed32(in + 25);
  header.nextPageNumber = DecodeFixed32(in + 29);
  header.secondaryCount = in[33];
  for (int k = 0; k < kIndexSlotCount; ++k) {
    header.rootPages[k] = DecodeFixed32(in + 34 + 4 * k);
    header.dataRootPages[k] = DecodeFixed32(in + 162 + 4 * k);
  }
  header.headerChanged = in[290];
  return header;
}

void EncodeIndexDescriptor(const TIndexDescriptor& d, uint8_t* out) {
  std::memset(out, 0, kIndexDescriptorSize);
  EncodeShortString(out + 0, 61, d.name);
  EncodeFixed16(out + 61, d.keySize);
  std::memcpy(out + 63, d.reserved.data(), d.reserved.size());
  out[126] = d.descending;
  out[127] = d.caseInsensitive;
  out[128] = d.unique;
  out[129] = d.compression;
  out[130] = d.keyFieldCount;
  std::memcpy(out + 131, d.fieldDescending.data(), kMaxIndexKeyFields);
  for (int i = 0; i < kMaxIndexKeyFields; ++i) {
    // The cast keeps the bits of a negative number: -1 is stored as 65535 and decodes to -1 again.
    // The last number fills bytes 513 and 514.
    EncodeFixed16(out + 259 + 2 * i, static_cast<uint16_t>(d.fieldNumbers[i]));
  }
  out[515] = d.noKeyStatistics;
}

TIndexDescriptor DecodeIndexDescriptor(const uint8_t* in) {
  // The two marks are not read and keep their initial 0.
  TIndexDescriptor d;
  d.name = DecodeShortString(in + 0, 61);
  d.keySize = DecodeFixed16(in + 61);
  std::memcpy(d.reserved.data(), in + 63, d.reserved.size());
  d.descending = in[126];
  d.caseInsensitive = in[127];
  d.unique = in[128];
  d.compression = in[129];
  d.keyFieldCount = in[130];
  std::memcpy(d.fieldDescending.data(), in + 131, kMaxIndexKeyFields);
  for (int i = 0; i < kMaxIndexKeyFields; ++i) {
    d.fieldNumbers[i] = static_cast<int16_t>(DecodeFixed16(in + 259 + 2 * i));
  }
  d.noKeyStatistics = in[515];
  return d;
}

TIndexDescriptor DefaultPrimaryIndex() {
  TIndexDescriptor d;
  d.keySize = 5;
  d.unique = 1;
  d.keyFieldCount = 1;
  d.fieldNumbers[0] = kRecordIDFieldNumber;
  return d;
}

TIndexDescriptor EmptyFullTextIndex() {
  TIndexDescriptor d;
  d.name = kFullTextIndexName;
  d.keySize = kFullTextKeySize;
  d.compression = icFull;
  d.noKeyStatistics = 1;
  return d;
}

// Looks at the first field alone, so an index with further fields after RecordID also counts as
// the default.
bool IsDefaultPrimaryIndex(const TIndexDescriptor& descriptor) {
  return descriptor.fieldNumbers[0] == kRecordIDFieldNumber;
}

}  // namespace kura
