// Type-driven rules of table fields: the size of a field in a record and in a key, the key image
// of a field value, and the check of a field's default-value text.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/engine_types.h"

namespace kura {

// The bytes a field takes in a record: String declaredSize + 1 (WIDECHAR 2 * declaredSize + 1),
// Date, Integer, Time 4, BLOB, Float, Timestamp, LargeInt 8, Boolean, SmallInt, Word 2, BCD 34,
// Bytes, VarBytes and any other type declaredSize. The result may exceed what a record can hold;
// the definition checks reject such fields.
uint32_t PhysicalFieldSize(TEngineDataType type, TEngineSubType subType, uint32_t declaredSize);

// The bytes a field takes in a key: 8 for BCD, physicalSize for every other type.
uint16_t KeyFieldSize(TEngineDataType type, uint16_t physicalSize);

// Writes the key image of a field value (physicalSize bytes as in a record) to destination
// (KeyFieldSize bytes). A String is copied up to its terminating zero, the rest of the field zeroed
// (a text that fills the field is cut to physicalSize - 1 bytes and terminated), and with
// upperCase upper-cased under locale (UpperCaseLocale). Every other type as EncodeFieldKey writes
// it. Raises EConvertError for a malformed BCD.
void WriteFieldKey(TEngineDataType type, uint16_t physicalSize, const uint8_t* value,
                   uint8_t* destination, uint32_t locale, bool upperCase);

// True when text may be the default value of a field of type: the empty text for every type;
// anything for String, Bytes, VarBytes and unknown types; nothing else for BLOB; "CURRENT_DATE" or
// an engine date text for Date; "CURRENT_TIME" or an engine time text for Time; any of the three
// CURRENT_ names or an engine date, timestamp or time text for Timestamp (names in any case);
// "TRUE" or "FALSE" in any case for Boolean; an integer within the type's range for SmallInt,
// Integer, Word and LargeInt; a float text for Float and a currency text for BCD, both with "." as
// decimal separator.
bool IsValidDefaultText(std::string_view text, TEngineDataType type);

}  // namespace kura
