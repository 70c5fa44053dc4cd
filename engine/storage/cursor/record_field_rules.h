// The value rules that record operations apply to single fields: the stored value a default,
// minimum or maximum text stands for, and the comparison of a field's value with such a bound.
//
// Stored forms are those of a record buffer (without the null flag): String a zero-terminated
// text, Date the day number and Time the milliseconds (4 bytes each), Timestamp the 8-byte
// millisecond double, Boolean 0 or 1 in 2 bytes, SmallInt and Word 2 bytes, Integer 4, LargeInt 8,
// Float an 8-byte double, BCD 34 bytes. All little-endian.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/library/tdatetime.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {

// Whether field is an auto-increment field (Integer of the auto-increment subtype).
bool IsAutoIncField(const TFieldDescriptor& field);

// The stored value of field for text (physicalSize bytes). The keywords CURRENT_DATE,
// CURRENT_TIME, CURRENT_TIMESTAMP (and CURRENT_GUID for a String) take their value from now and
// a new GUID; only a default text uses them (keywords set false reads every text literally).
// Raises EConvertError for a text that does not convert. Bytes, VarBytes and BLOB fields give
// zero bytes.
std::vector<uint8_t> StoredValueOfText(const TFieldDescriptor& field, std::string_view text,
                                       bool keywords, TDateTime now);

// Compares two stored values of field: -1, 0 or 1. Strings compare under locale, case-sensitive;
// Date, Time and Timestamp as date-times (a Time on day 1); integers, floats and BCD (as currency)
// by value; Boolean FALSE below TRUE. Types without an order compare equal.
int CompareStoredValues(const TFieldDescriptor& field, uint32_t locale, const uint8_t* a,
                        const uint8_t* b);

}  // namespace kura
