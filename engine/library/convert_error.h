// EConvertError: the conversion error of the value readers (dates, times, booleans, numbers).
//
// A text that does not read as a value is not an engine failure by itself: the readers raise this
// exception, and the callers that accept or reject a text (validity checks, buffer conversions,
// value conversion between types) catch it. Its message is the reader's own message with the
// offending text quoted in it, e.g. "'2024-2-30' is not a valid date".
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/sys_exceptions.h"

namespace kura {

// EConvertError, the framework's conversion error (platform/dataset/sys_exceptions.h), is thrown
// by the value readers for a text that is not a valid value.

// Throws EConvertError whose message is format with its first "%s" replaced by text (a format
// without "%s" is used as it is). Never returns.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view text);

// The messages of the value readers; "%s" stands for the offending text.
inline constexpr std::string_view InvalidDateMessage = "'%s' is not a valid date";
inline constexpr std::string_view InvalidTimeMessage = "'%s' is not a valid time";
inline constexpr std::string_view InvalidDateTimeMessage = "'%s' is not a valid date and time";
inline constexpr std::string_view InvalidBooleanMessage = "'%s' is not a valid boolean";
inline constexpr std::string_view InvalidIntegerMessage = "'%s' is not a valid integer value";
inline constexpr std::string_view InvalidFloatMessage = "'%s' is not a valid floating point value";
inline constexpr std::string_view InvalidCurrencyMessage = "'%s' is not a valid currency value";
inline constexpr std::string_view InvalidBcdMessage = "'%s' is not a valid BCD value";

}  // namespace kura
