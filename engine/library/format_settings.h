// The platform's number and date settings that the value texts depend on. This build has no
// regional settings to read, so they are fixed: "." as decimal separator, a two-digit-year window
// of 50 years, and year-first short date and 24-hour time formats.
#pragma once

#include <string_view>

namespace kura {

inline constexpr char SystemDecimalSeparator = '.';

// A two-digit year is placed in the century window that starts this many years before the current
// year.
inline constexpr int TwoDigitYearCenturyWindow = 50;

// The system's own short date and time formats (format letters of date_format.h).
inline constexpr std::string_view SystemShortDateFormat = "yyyy/mm/dd";
inline constexpr std::string_view SystemShortTimeFormat = "hh:nn:ss";

}  // namespace kura
