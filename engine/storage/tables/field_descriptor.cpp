/*
 * Converts a field definition between its fixed 768-byte layout and memory, and derives the sizes
 * that depend on it. The encoder and the decoder repeat the same byte offsets, so a change to one
 * has to be made in the other; the form decides whether the memory-only part takes part.
 * ComputePhysicalSize has to run before ExpectedRecordSize, which sums the stored physical sizes
 * without recomputing them.
 */
#include "engine/storage/tables/field_descriptor.h"

#include <cstring>

#include "engine/library/little_endian.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

void EncodeFieldDescriptor(const TFieldDescriptor& d, TDescriptorForm form, uint8_t* out) {
  // Clears the whole block first, so bytes that no line below writes, such as 480 to 484 in the
  // file form and 692 to 767 in either form, come out as zero and not as leftovers of the buffer.
  std::memset(out, 0, kFieldDescriptorSize);
  EncodeFixed16(out + 0, static_cast<uint16_t>(d.number));
  EncodeShortString(out + 2, 61, d.name);
  EncodeShortString(out + 63, 101, d.description);
  out[164] = d.type;
  out[165] = d.subType;
  EncodeFixed16(out + 166, d.size);
  out[168] = d.decimals;
  EncodeFixed16(out + 169, d.physicalSize);
  out[171] = d.physicalScale;
  EncodeFixed16(out + 172, d.offset);
  out[174] = d.required;
  out[175] = d.charCase;
  EncodeShortString(out + 176, 101, d.minimumText);
  EncodeShortString(out + 277, 101, d.maximumText);
  EncodeShortString(out + 378, 101, d.defaultText);
  out[479] = d.compression;
  out[485] = d.hidden;
  if (form == TDescriptorForm::Wire) {
    out[480] = d.computed;
    EncodeShortString(out + 486, 101, d.sourceName);
    EncodeFixed16(out + 587, static_cast<uint16_t>(d.sourceNumber));
    EncodeFixed16(out + 589, d.position);
    EncodeShortString(out + 591, 101, d.sourceDirectory);
  }
}

void DecodeFieldDescriptor(const uint8_t* in, TDescriptorForm form, TFieldDescriptor& d) {
  d.number = static_cast<int16_t>(DecodeFixed16(in + 0));
  d.name = DecodeShortString(in + 2, 61);
  d.description = DecodeShortString(in + 63, 101);
  d.type = in[164];
  d.subType = in[165];
  d.size = DecodeFixed16(in + 166);
  d.decimals = in[168];
  d.physicalSize = DecodeFixed16(in + 169);
  d.physicalScale = in[171];
  d.offset = DecodeFixed16(in + 172);
  d.required = in[174];
  d.charCase = in[175];
  d.minimumText = DecodeShortString(in + 176, 101);
  d.maximumText = DecodeShortString(in + 277, 101);
  d.defaultText = DecodeShortString(in + 378, 101);
  d.compression = in[479];
  d.hidden = in[485];
  if (form == TDescriptorForm::Wire) {
    d.computed = in[480];
    // The wire bytes hold no expression reference, so one left in d from earlier use must not
    // survive next to the received values.
    d.expression = 0;
    d.sourceName = DecodeShortString(in + 486, 101);
    d.sourceNumber = static_cast<int16_t>(DecodeFixed16(in + 587));
    d.position = DecodeFixed16(in + 589);
    d.sourceDirectory = DecodeShortString(in + 591, 101);
  }
}

void ComputePhysicalSize(TFieldDescriptor& descriptor) {
  descriptor.physicalSize = static_cast<uint16_t>(
      PhysicalFieldSize(descriptor.type, descriptor.subType, descriptor.size));
  descriptor.physicalScale = descriptor.decimals;
}

uint32_t ExpectedRecordSize(const TFieldDescriptor* descriptors, size_t count) {
  uint32_t size = kRecordHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    // Computed fields take no room in the record. A single field of 4 bytes gives 25 + 5 = 30,
    // rounded up to 32.
    if (descriptors[i].computed == 0) size += descriptors[i].physicalSize + 1u;
  }
  return (size + 7u) & ~7u;
}

TFieldDescriptor RecordIDDescriptor() {
  TFieldDescriptor d;
  d.number = kRecordIDFieldNumber;
  d.name = "RecordID";
  d.type = edtInteger;
  d.physicalSize = 4;
  d.offset = kRecordIDOffset;
  return d;
}

TFieldDescriptor RecordHashDescriptor() {
  TFieldDescriptor d;
  d.number = kRecordHashFieldNumber;
  d.name = "RecordHash";
  d.type = edtBytes;
  d.subType = 100;
  d.size = 16;
  d.physicalSize = 16;
  d.offset = kRecordHashOffset;
  return d;
}

}  // namespace kura
