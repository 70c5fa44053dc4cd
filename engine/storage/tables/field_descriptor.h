// TFieldDescriptor: the 768-byte definition of one field, as the data file stores it after its
// header, as every cursor keeps it in memory and as it travels over the wire. Strings are a length
// byte followed by the characters; integers are little-endian.
//
// Some bytes exist only in memory (computed flag, expression reference, source name, number and
// folder, the position of the last lookup): the file form writes them as zero and reading the file
// form leaves them as they are. The wire form carries them, all but the expression reference.
//
// Plain value and pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/library/engine_types.h"

namespace kura {

inline constexpr uint32_t kFieldDescriptorSize = 768;

// Field numbers of the two pseudo-fields every table has.
inline constexpr int16_t kRecordIDFieldNumber = -1;
inline constexpr int16_t kRecordHashFieldNumber = -2;

// Character case of a String field.
inline constexpr uint8_t kCaseUnchanged = 0;
inline constexpr uint8_t kCaseLower = 1;
inline constexpr uint8_t kCaseUpper = 2;

struct TFieldDescriptor {
  int16_t number = 0;           // 0: 1-based position; -1 RecordID, -2 RecordHash
  std::string name;             // 2: up to 60 bytes
  std::string description;      // 63: up to 100 bytes
  TEngineDataType type = 0;     // 164
  TEngineSubType subType = 0;   // 165
  uint16_t size = 0;            // 166: declared size (String, Bytes, VarBytes)
  uint8_t decimals = 0;         // 168: BCD only
  uint16_t physicalSize = 0;    // 169: value bytes in the record, without the null flag
  uint8_t physicalScale = 0;    // 171
  uint16_t offset = 0;          // 172: the null-flag byte in the record
  uint8_t required = 0;         // 174
  uint8_t charCase = 0;         // 175
  std::string minimumText;      // 176
  std::string maximumText;      // 277
  std::string defaultText;      // 378
  uint8_t compression = 0;      // 479: BLOB compression level 0..9
  uint8_t computed = 0;         // 480, memory only
  uint32_t expression = 0;      // 481, memory only: reference of a computed field's expression
  uint8_t hidden = 0;           // 485
  std::string sourceName;       // 486, memory only: "table.field"
  int16_t sourceNumber = 0;     // 587, memory only
  uint16_t position = 0;        // 589, memory only: found by the last lookup
  std::string sourceDirectory;  // 591, memory only
  bool operator==(const TFieldDescriptor&) const = default;
};

// Which bytes an encoding carries: the file form (stored bytes only) or the wire form (all but the
// expression reference).
enum class TDescriptorForm : uint8_t { File, Wire };

// Writes descriptor as 768 bytes; bytes the form leaves out are zero.
void EncodeFieldDescriptor(const TFieldDescriptor& descriptor, TDescriptorForm form,
                           uint8_t* destination);
// Reads 768 bytes into descriptor. Fields that the form leaves out keep their values (the wire
// form starts the expression reference empty).
void DecodeFieldDescriptor(const uint8_t* source, TDescriptorForm form,
                           TFieldDescriptor& descriptor);

// A descriptor of a new table's field: number, name, type and declared size, the rest default.
inline TFieldDescriptor NewFieldDescriptor(int16_t number, std::string name, TEngineDataType type,
                                           uint16_t size = 0) {
  TFieldDescriptor descriptor;
  descriptor.number = number;
  descriptor.name = std::move(name);
  descriptor.type = type;
  descriptor.size = size;
  return descriptor;
}

// Sets descriptor's physical size from the rule above and its physical scale to its decimals.
void ComputePhysicalSize(TFieldDescriptor& descriptor);

// The record size of a list of descriptors: 25 plus physical size + 1 of every field that is not
// computed, rounded up to a multiple of 8.
uint32_t ExpectedRecordSize(const TFieldDescriptor* descriptors, size_t count);

// The two pseudo-field descriptors: RecordID (Integer, value at record offset 5) and RecordHash
// (Bytes subtype 100, 16 bytes at offset 9). Their offset is that of the value: no null flag.
TFieldDescriptor RecordIDDescriptor();
TFieldDescriptor RecordHashDescriptor();

}  // namespace kura
