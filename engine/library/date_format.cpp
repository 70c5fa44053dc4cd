/*
 * Converts between text and TDateTime under the control of a user's format string. Each reader
 * first scans the format into a TFormatParts, then cuts the text with nextPart and hands every
 * number to the slot at the same position, so the format fixes only the order and the separator,
 * not the digit counts. The tryRead helpers report failure as false, and the public readers turn
 * that into a conversion error quoting the text. The writer does not use TFormatParts: it walks
 * the format once from left to right and appends as it goes.
 */
#include "engine/library/date_format.h"

#include <array>
#include <cstdint>

#include "engine/library/calendar.h"
#include "engine/library/civil_date.h"
#include "engine/library/convert_error.h"
#include "engine/library/datetime_values.h"
#include "engine/library/engine_types.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"
#include "engine/library/text_scan.h"

namespace kura {

namespace {

// Works on ASCII letters only and ignores the locale; any other byte comes back unchanged.
char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The part order and the separator that a reader takes from its format.
template <size_t N>
struct TFormatParts {
  std::array<char, N> slots{};  // part letters in order, upper case
  size_t count = 0;
  char separator = 0;  // 0: the format has none
  bool twelveHour = false;

  // A repeat of the current slot's letter continues it; another letter opens the next slot.
  void addLetter(char letter) {
    // Only the latest slot is compared, so a letter that returns after another one opens a new
    // slot: "dmd" gives D, M, D.
    if (count > 0 && slots[count - 1] == letter) return;
    // Letters beyond N slots are dropped silently.
    if (count < N) slots[count++] = letter;
  }
};

// Cuts the next part off rest: up to the separator, else (when allowed) up to the first ".",
// else the whole rest.
std::string_view nextPart(std::string_view& rest, char separator, bool pointEndsPart) {
  size_t at = separator != 0 ? rest.find(separator) : std::string_view::npos;
  // The point counts only once the separator no longer occurs in rest. With ':' the text
  // "07:15:30.250" gives "07" and "15", then "30.250" is split into "30" and "250".
  if (at == std::string_view::npos && pointEndsPart) at = rest.find('.');
  if (at == std::string_view::npos) {
    const std::string_view part = rest;
    // Later calls find an empty rest and return empty parts, so callers may loop a fixed number of
    // times.
    rest = {};
    return part;
  }
  const std::string_view part = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return part;
}

// Writes result only on success; on false the caller's value is unchanged.
bool tryReadDateFmt(std::string_view text, std::string_view format, int currentYear, int window,
                    TDateTime& result) {
  TFormatParts<3> parts;
  for (char c : format) {
    if (IsBlankChar(c)) continue;
    const char upper = upperChar(c);
    if (upper == 'D' || upper == 'M' || upper == 'Y')
      parts.addLetter(upper);
    else if (parts.separator == 0)
      parts.separator = c;
  }
  int32_t day = 0, month = 0, year = 0;
  size_t yearLength = 0;  // 0: the format has no year part
  std::string_view rest = text;
  for (size_t i = 0; i < 3; ++i) {
    const std::string_view part = nextPart(rest, parts.separator, false);
    if (i >= parts.count) continue;
    int32_t number = 0;
    if (!TryReadInt32Text(part, number)) return false;
    switch (parts.slots[i]) {
      case 'D':
        day = number;
        break;
      case 'M':
        month = number;
        break;
      default:
        year = number;
        // The length of the text decides about the century, not the number: "0099" has four
        // characters and stays the year 99.
        yearLength = part.size();
        break;
    }
  }
  // With currentYear 2024 and window 50 the base is 1974 and its century 1900. "80" becomes 1980
  // and stays; "30" becomes 1930, lies before the base and moves to 2030. A window of 0 keeps the
  // century of currentYear.
  if (yearLength > 0 && yearLength <= 2) {
    const int base = currentYear - window;
    year += base / 100 * 100;
    if (window > 0 && year < base) year += 100;
  }
  if (!civil::IsValidDate(year, month, day)) return false;
  result = DateValueToDateTime(civil::DayNumberFromDate(year, month, day));
  return true;
}

bool tryReadTimeFmt(std::string_view text, std::string_view format, TDateTime& result) {
  TFormatParts<4> parts;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (IsBlankChar(c)) continue;
    const char upper = upperChar(c);
    // This test must come before the part letters, or the "m" of the marker would open a minutes
    // slot.
    if ((upper == 'A' || upper == 'P') && i + 1 < format.size() &&
        upperChar(format[i + 1]) == 'M') {
      parts.twelveHour = true;
      ++i;  // the "M" of the marker is no part letter
    } else if (upper == 'H' || upper == 'M' || upper == 'N' || upper == 'S' || upper == 'Z') {
      // "n" is the unambiguous minutes letter; "m" means minutes here too.
      parts.addLetter(upper == 'N' ? 'M' : upper);
    } else if (upper != 'A' && upper != 'P' && parts.separator == 0) {
      parts.separator = c;
    }
  }
  int32_t values[4] = {0, 0, 0, 0};  // hours, minutes, seconds, milliseconds
  // Stays 0 when the text carries no marker, so "12:30" under a 12-hour format is read as half
  // past midnight.
  int offset = 0;
  std::string_view rest = text;
  for (size_t i = 0; i < 4; ++i) {
    const std::string_view part = nextPart(rest, parts.separator, true);
    if (i >= parts.count) continue;
    std::string work(part);
    if (parts.twelveHour) {
      const std::string upper = AsciiUpperCase(work);
      // The search runs on the upper-case copy and the erase on work, which relies on both having
      // the same positions.
      if (size_t at = upper.find("AM"); at != std::string::npos) {
        work.erase(at, 2);
        offset = 0;
      } else if (at = upper.find("PM"); at != std::string::npos) {
        work.erase(at, 2);
        offset = 12;
      }
      // Removing the marker from "15 PM" leaves "15 ", so the blank is trimmed before the number
      // is read.
      work = std::string(TrimBlanks(work));
    }
    int32_t number = 0;
    if (!TryReadInt32Text(work, number)) return false;
    switch (parts.slots[i]) {
      case 'H':
        values[0] = number;
        break;
      case 'M':
        values[1] = number;
        break;
      case 'S':
        values[2] = number;
        break;
      default:
        values[3] = number;
        break;
    }
  }
  // Has to wait until the loop is done: in "07:15 PM" the marker arrives with the minutes, after
  // the hours were stored.
  if (parts.twelveHour) values[0] = TwelveHourToDayHour(values[0], offset);
  if (!IsValidTimeOfDay(values[0], values[1], values[2], values[3])) return false;
  result = EncodeTimeOfDay(values[0], values[1], values[2], values[3]);
  return true;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  // Needs at <= text.size(), since the unsigned subtraction would wrap otherwise.
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (upperChar(text[at + i]) != upperChar(word[i])) return false;
  return true;
}

}  // namespace

// With currentYear passed in, the result does not depend on the clock.
TDateTime StrToDateFmt(std::string_view text, std::string_view format, int currentYear,
                       int window) {
  TDateTime result = 0;
  if (!tryReadDateFmt(text, format, currentYear, window, result))
    RaiseConvertError(InvalidDateMessage, text);
  return result;
}

TDateTime StrToDateFmt(std::string_view text, std::string_view format) {
  return StrToDateFmt(text, format, CurrentYear(), TwoDigitYearCenturyWindow);
}

TDateTime StrToTimeFmt(std::string_view text, std::string_view format) {
  TDateTime result = 0;
  if (!tryReadTimeFmt(text, format, result)) RaiseConvertError(InvalidTimeMessage, text);
  return result;
}

TDateTime StrToDateTimeFmt(std::string_view text, std::string_view dateFormat,
                           std::string_view timeFormat) {
  // Only the first blank splits, so a later one, as in "07:15 PM", stays in the time text.
  const size_t blank = text.find(' ');
  TDateTime date = 0, time = 0;
  // The position checks come first, so that substr is reached only with a blank that has text on
  // both sides.
  if (blank == std::string_view::npos || blank == 0 || blank + 1 == text.size() ||
      dateFormat.empty() || timeFormat.empty() ||
      !tryReadDateFmt(text.substr(0, blank), dateFormat, CurrentYear(), TwoDigitYearCenturyWindow,
                      date) ||
      !tryReadTimeFmt(text.substr(blank + 1), timeFormat, time))
    RaiseConvertError(InvalidDateTimeMessage, text);
  return date + time;
}

std::string FormatDateTimeFmt(std::string_view format, TDateTime value) {
  // This call and DateTimeToTimeOfDay both round to whole milliseconds first, so a value just
  // short of midnight moves to the next day in date and time alike.
  const civil::TCivilDate date = civil::DateFromDayNumber(DateTimeToDateValue(value));
  if (date.year < 1 || date.year > 9999)
    RaiseConvertError(InvalidDateMessage, std::to_string(date.year));
  const auto [hours, minutes, seconds, milliseconds] = DateTimeToTimeOfDay(value);

  // With a half-day marker anywhere in the format, hours are written in the 12-hour form.
  bool twelveHour = false;
  for (size_t i = 0; i < format.size(); ++i)
    if (startsWithNoCase(format, i, "am/pm") || startsWithNoCase(format, i, "a/p") ||
        startsWithNoCase(format, i, "ampm"))
      twelveHour = true;
  const bool afternoon = hours >= 12;
  // Hours 0 and 12 are both shown as 12, and 13 as 1.
  const int32_t shownHours = twelveHour ? (hours % 12 == 0 ? 12 : hours % 12) : hours;

  std::string text;
  bool afterHour = false;  // an "m" right after the hours is the minutes
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const size_t close = format.find(c, i + 1);
      // An unclosed quote makes the rest of the format literal.
      const size_t end = close == std::string_view::npos ? format.size() : close;
      text += format.substr(i + 1, end - i - 1);
      i = end == format.size() ? end : end + 1;
      continue;
    }
    if (startsWithNoCase(format, i, "am/pm")) {
      // The case of the marker's first letter decides the case of the output.
      const bool lower = format[i] == 'a';
      text += afternoon ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
      i += 5;
      continue;
    }
    if (startsWithNoCase(format, i, "a/p")) {
      const bool lower = format[i] == 'a';
      text += afternoon ? (lower ? "p" : "P") : (lower ? "a" : "A");
      i += 3;
      continue;
    }
    if (startsWithNoCase(format, i, "ampm")) {
      text += afternoon ? "PM" : "AM";
      i += 4;
      continue;
    }
    const char upper = upperChar(c);
    size_t run = 1;
    while (i + run < format.size() && upperChar(format[i + run]) == upper) ++run;
    // Longer runs still pad to two digits; years and milliseconds test run themselves.
    const size_t width = run >= 2 ? 2 : 1;
    switch (upper) {
      case 'Y':
        text += run <= 2 ? PadNumber(date.year % 100, 2) : PadNumber(date.year, 4);
        break;
      case 'M':
        text += afterHour ? PadNumber(minutes, width) : PadNumber(date.month, width);
        break;
      case 'D':
        text += PadNumber(date.day, width);
        break;
      case 'H':
        text += PadNumber(shownHours, width);
        break;
      case 'N':
        text += PadNumber(minutes, width);
        break;
      case 'S':
        text += PadNumber(seconds, width);
        break;
      case 'Z':
        text += run >= 3 ? PadNumber(milliseconds, 3) : std::to_string(milliseconds);
        break;
      default:
        text.append(format.substr(i, run));
        i += run;
        // Skips the update of afterHour, so the ":" in "hh:mm" does not stop "mm" from meaning
        // minutes. Quoted text and markers keep the flag in the same way.
        continue;
    }
    // Any other part letter clears the flag: in "hh:nn mm" the last part is the month.
    afterHour = upper == 'H';
    i += run;
  }
  return text;
}

}  // namespace kura
