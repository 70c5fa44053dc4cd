// Dates and times read and written with user formats (delimited-text import and export).
//
// Format letters, either case: y year (1-2 letters two digits, more four), m month (minutes right
// after h), d day, h hours, n minutes, s seconds, z milliseconds ("z" plain, "zzz" three digits),
// "am/pm" or "a/p" or "ampm" for the 12-hour form. Repeating a letter pads its number to two
// digits. Any other character is written as it stands, and text in "..." or '...' is literal.
//
// The readers take the order of the parts from the format and the separator from the first
// character of the format that is not a blank or a part letter. They raise EConvertError with
// their own message and the offending text in it. Pure apart from reading the clock for the
// current year; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "engine/library/tdatetime.h"

namespace kura {

// Reads a date whose day, month and year follow the order of d, m and y in the format. A year of
// at most two characters falls into the window of `window` years before currentYear.
// Raises "'%s' is not a valid date".
TDateTime StrToDateFmt(std::string_view text, std::string_view format, int currentYear, int window);
// The same with the current year of the local clock and the platform's window.
TDateTime StrToDateFmt(std::string_view text, std::string_view format);

// Reads a time whose hours, minutes, seconds and milliseconds follow the order of h, m or n, s
// and z in the format; the last parts may also be split by "." (07:15:30.250). With "am/pm" in
// the format, a part carrying "AM" or "PM" sets the half of the day. The result lies on the zero
// day. Raises "'%s' is not a valid time".
TDateTime StrToTimeFmt(std::string_view text, std::string_view format);

// A date and a time separated by the first blank of the text, read with the two formats (their
// sum). Raises "'%s' is not a valid date and time", also when a part or a format is empty.
TDateTime StrToDateTimeFmt(std::string_view text, std::string_view dateFormat,
                           std::string_view timeFormat);

// Writes the date and time of value by the format. Raises EConvertError
// "'%s' is not a valid date" when the value's year lies outside 1..9999.
std::string FormatDateTimeFmt(std::string_view format, TDateTime value);

}  // namespace kura
