/*
 * Applies per-type rules to size a field, build its key image and vet its default text. Strings
 * are sized and copied here, while other types rely on shared helpers for fixed sizes and key
 * encoding. A caller sizes the key buffer with KeyFieldSize before WriteFieldKey fills it.
 */
#include "engine/storage/engine_object/field_types.h"

#include <algorithm>
#include <cstring>

#include "engine/library/key_encoding.h"
#include "engine/library/value_checks.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

bool isName(std::string_view text, std::string_view name) {
  return SameTextCompare(text, name) == 0;
}

}  // namespace

uint32_t PhysicalFieldSize(TEngineDataType type, TEngineSubType subType, uint32_t declaredSize) {
  switch (type) {
    case edtString:
      // The extra byte holds the terminating zero: declared size 10 takes 11 bytes, or 21 for
      // estWideChar.
      return (subType == estWideChar ? 2 * declaredSize : declaredSize) + 1;
    default: {
      const uint16_t fixed = FixedValueSize(type);
      return fixed != 0 ? fixed : declaredSize;
    }
  }
}

uint16_t KeyFieldSize(TEngineDataType type, uint16_t physicalSize) {
  return FieldKeyLength(type, physicalSize);
}

void WriteFieldKey(TEngineDataType type, uint16_t physicalSize, const uint8_t* value,
                   uint8_t* destination, uint32_t locale, bool upperCase) {
  if (type != edtString) {
    EncodeFieldKey(type, value, physicalSize, destination);
    return;
  }
  // Without this return, physicalSize - 1u would wrap around to a huge limit.
  if (physicalSize == 0) return;
  const size_t limit = physicalSize - 1u;
  const auto* end = static_cast<const uint8_t*>(std::memchr(value, 0, limit));
  const size_t length = end != nullptr ? static_cast<size_t>(end - value) : limit;
  std::memcpy(destination, value, length);
  // Clears whatever followed the terminator in the record, so equal texts give equal keys. With
  // physicalSize 11 and "abc", bytes 3 to 10 become zero.
  std::memset(destination + length, 0, physicalSize - length);
  if (upperCase) UpperCaseLocale(locale, reinterpret_cast<char*>(destination), length);
}

bool IsValidDefaultText(std::string_view text, TEngineDataType type) {
  // Tested before the switch so that edtBlob, which refuses all other text, still accepts an empty
  // default.
  if (text.empty()) return true;
  switch (type) {
    case edtBlob:
      return false;
    case edtDate:
      return isName(text, "CURRENT_DATE") || IsEngineDateText(text);
    case edtTime:
      return isName(text, "CURRENT_TIME") || IsEngineTimeText(text);
    case edtTimestamp:
      return isName(text, "CURRENT_TIMESTAMP") || isName(text, "CURRENT_DATE") ||
             isName(text, "CURRENT_TIME") || IsEngineTimestampText(text);
    case edtBoolean:
      return IsBooleanText(text);
    case edtSmallInt:
      return IsSmallIntText(text);
    case edtInteger:
      return IsIntegerText(text);
    case edtWord:
      return IsWordText(text);
    case edtLargeInt:
      return IsLargeIntText(text);
    case edtFloat:
      return IsFloatText(text);
    case edtBcd:
      return IsCurrencyText(text);
    default:  // String, Bytes, VarBytes and any other type
      return true;
  }
}

}  // namespace kura
