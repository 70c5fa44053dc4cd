/*
 * Refuses a data file whose header, field descriptors and length do not agree, by rebuilding the
 * record layout from the descriptors and comparing it with what is stored. CheckDataHeader walks
 * the fields with a running offset and hands each one to descriptorIsValid; the final offset gives
 * the record size, and that size turns the file length into a record count that bounds the
 * header's counters. The order matters: the later stages rely on values that the earlier ones have
 * confirmed.
 */
#include "engine/storage/tables/data_header_check.h"

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/library/value_checks.h"
#include "platform/os_locale.h"

namespace kura {
namespace {

constexpr size_t kMaxFieldNameBytes = 60;

bool isTextType(TEngineDataType type) {
  return type == edtString || type == edtBytes || type == edtVarBytes;
}

// The field-level rules, in their order; false at the first that fails.
bool descriptorIsValid(const std::vector<TFieldDescriptor>& list, size_t index,
                       uint32_t runningOffset) {
  const TFieldDescriptor& d = list[index];
  if (d.name.empty() || !IsNameStartChar(d.name[0]) || d.name.size() > kMaxFieldNameBytes) {
    return false;
  }
  for (size_t other = 0; other < list.size(); ++other) {
    if (other == index) continue;
    if (list[other].number == d.number || SameTextAscii(TrimBlanks(list[other].name), d.name)) {
      return false;
    }
  }
  if (d.type == 0) return false;
  if (isTextType(d.type)) {
    if (d.size > (d.subType == estWideChar ? 256 : 512)) return false;
  } else if (d.size != 0) {
    return false;
  }
  for (const std::string* text : {&d.defaultText, &d.minimumText, &d.maximumText}) {
    if (!IsValidDefaultText(*text, d.type)) return false;
  }
  if (d.decimals != 0 && d.type != edtBcd) return false;
  if (d.offset != runningOffset) return false;
  return d.number == static_cast<int64_t>(index) + 1;
}

}  // namespace

bool IsNameStartChar(char c) {
  auto b = static_cast<uint8_t>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

uint16_t CheckDataHeader(const TDataHeader& header, std::vector<TFieldDescriptor>& descriptors,
                         int64_t fileSize) {
  if (header.localeId != 0 && !IsInstalledLocale(header.localeId)) return KURA_CANNOTLOADLDDRV;
  uint32_t runningOffset = kRecordHeaderSize;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    // The stored physical size is overwritten here, so offsets and record size rest on type,
    // subtype and declared size alone; the caller's descriptors keep the new values.
    ComputePhysicalSize(descriptors[i]);
    if (!descriptorIsValid(descriptors, i, runningOffset)) return KURA_HEADERCORRUPT;
    runningOffset += descriptors[i].physicalSize + 1u;
  }
  // Two fields of physical size 4 and 20 start at offsets 25 and 30, end at 51 and round up to 56.
  uint32_t expectedSize = (runningOffset + 7u) & ~7u;
  if (expectedSize != header.recordSize) return KURA_HEADERCORRUPT;
  int64_t recordArea = kDataHeaderSize + int64_t{kFieldDescriptorSize} * descriptors.size();
  int64_t beyond = fileSize > recordArea ? fileSize - recordArea : 0;
  // recordSize equals expectedSize by now, which is at least 32 even without fields, so neither
  // division can be by zero.
  if (beyond % header.recordSize != 0) return KURA_HEADERCORRUPT;
  int64_t records = beyond / header.recordSize;
  if (int64_t{header.nextRecordNumber} != records + 1) return KURA_HEADERCORRUPT;
  if (int64_t{header.freeRecordHead} > records) return KURA_HEADERCORRUPT;
  // More active records than the file has record slots: every count and position taken from it
  // would be wrong.
  if (int64_t{header.activeRecordCount} > records) return KURA_HEADERCORRUPT;
  return 0;
}

}  // namespace kura
