// Validity checks of texts before they are accepted as values (default values of field
// definitions, the table upgrade). Each answers true when the text reads without an error.
// Pure; thread-safe.
#pragma once

#include <string_view>

namespace kura {

bool IsWordText(std::string_view text);             // a 32-bit integer in 0..65535
bool IsSmallIntText(std::string_view text);         // a 32-bit integer in -32768..32767
bool IsIntegerText(std::string_view text);          // a 32-bit integer
bool IsLargeIntText(std::string_view text);         // a 64-bit integer
bool IsBooleanText(std::string_view text);          // EngineTextToBoolean
bool IsFloatText(std::string_view text);            // EngineTextToFloat
bool IsCurrencyText(std::string_view text);         // EngineTextToCurrency
bool IsEngineDateText(std::string_view text);       // EngineTextToDate
bool IsEngineTimeText(std::string_view text);       // EngineTextToTime
bool IsEngineTimestampText(std::string_view text);  // EngineTextToDateTime

// A date, a date and time (separated by a blank), or a time in the system's short date and time
// formats (format_settings.h).
bool IsDateText(std::string_view text);
bool IsDateTimeText(std::string_view text);
bool IsTimeText(std::string_view text);

}  // namespace kura
