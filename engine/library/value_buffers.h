// Conversions between a value's text and its native value inside one buffer: the text is read
// from the buffer and the value written over it, or the other way round. Used where expression
// constants are typed and where tables are imported and exported.
//
// Texts in the buffer are zero-terminated; a text without a terminator inside bufferSize bytes is
// read up to bufferSize. A value or text that does not fit bufferSize is never written: the routine
// answers false and leaves the buffer as the failure case below says (when even that does not fit,
// untouched). Pure; thread-safe for distinct buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/library/engine_types.h"

namespace kura {

// Date, Time, Timestamp: reads the engine text (value_text.h) and writes the day number, the
// milliseconds or the Timestamp double; true. On a bad text: false, and the buffer receives the
// value of the zero TDateTime (day 693594, midnight). Other types: true, buffer untouched.
bool EngineTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type);

// The same with StrToDateFmt, StrToTimeFmt or StrToDateTimeFmt and the given formats.
bool FormatTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type,
                               std::string_view dateFormat, std::string_view timeFormat);

// Date, Time, Timestamp: writes the value as text by the date format, the time format, or both
// separated by " " (a Time is placed on 1 January of year 1); true. When the value cannot be
// written (year outside 1..9999, text too long for the buffer): empty text and false. Other
// types: true, buffer untouched.
bool DateTimeValueToFormatText(uint8_t* buffer, size_t bufferSize, TEngineDataType type,
                               std::string_view dateFormat, std::string_view timeFormat);

// Float: reads the text with StrToFloatSep and writes the double; BCD: reads it with StrToCurrSep
// and writes CurrencyToBcd(decimals); true. On a bad text: false and the value 0 (for BCD the BCD
// of 0 with the given decimals). Other types: true, buffer untouched.
bool TextToNumberValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type, int decimals,
                       char separator);

// Float: FloatToStrSep; BCD: BcdToCurrency and CurrToStrSep; the text replaces the value; true.
// On a failure (malformed BCD, text too long): empty text and false. Other types: true, untouched.
bool NumberValueToText(uint8_t* buffer, size_t bufferSize, TEngineDataType type, char separator);

}  // namespace kura
