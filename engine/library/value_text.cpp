/*
 * Writes dates, times and booleans as fixed texts and reads them back without consulting system
 * formats. The public readers wrap tryReadDate and tryReadTime, which answer false instead of
 * raising, so that EngineTextToDateTime can combine both and still raise one error of its own.
 * Each reader sets its result only after every part has passed its check.
 */
#include "engine/library/value_text.h"

#include <cstdint>

#include "engine/library/civil_date.h"
#include "engine/library/convert_error.h"
#include "engine/library/datetime_values.h"
#include "engine/library/engine_types.h"
#include "engine/library/number_text.h"
#include "engine/library/text_scan.h"

namespace kura {

namespace {

// Reads the text as a date; false on any failure.
bool tryReadDate(std::string_view text, TDateTime& result) {
  // Splits at the first two dashes: in "2024-05-01" they stand at 4 and 7, so the month is the 2
  // characters from 5 and the day is the rest from 8.
  const size_t firstDash = text.find('-');
  if (firstDash == std::string_view::npos) return false;
  const size_t secondDash = text.find('-', firstDash + 1);
  if (secondDash == std::string_view::npos) return false;
  int32_t year = 0, month = 0, day = 0;
  // The validity test comes last in the chain, so it sees only numbers that were read, and the day
  // number is computed only from a valid date.
  if (!TryReadInt32Text(text.substr(0, firstDash), year) ||
      !TryReadInt32Text(text.substr(firstDash + 1, secondDash - firstDash - 1), month) ||
      !TryReadInt32Text(text.substr(secondDash + 1), day) || !civil::IsValidDate(year, month, day))
    return false;
  result = DateValueToDateTime(civil::DayNumberFromDate(year, month, day));
  return true;
}

// Reads the text as a time of day; false on any failure.
bool tryReadTime(std::string_view text, TDateTime& result) {
  std::string work(text);
  bool twelveHour = false;
  int offset = 0;
  // Upper-casing ASCII letters keeps the length, so a position found in this copy is also the
  // position to erase in work.
  const std::string upper = AsciiUpperCase(work);
  if (size_t at = upper.find("AM"); at != std::string::npos) {
    work.erase(at, 2);
    twelveHour = true;
  } else if (at = upper.find("PM"); at != std::string::npos) {
    work.erase(at, 2);
    twelveHour = true;
    offset = 12;
  }
  // Removing the marker can leave a blank behind: "01:30 PM" becomes "01:30 " and is trimmed
  // before the hour and minutes are read.
  const std::string_view body = TrimBlanks(work);
  const size_t firstColon = body.find(':');
  if (firstColon == std::string_view::npos) return false;
  int32_t hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  if (!TryReadInt32Text(body.substr(0, firstColon), hours)) return false;
  const std::string_view rest = body.substr(firstColon + 1);
  if (const size_t secondColon = rest.find(':'); secondColon != std::string_view::npos) {
    if (!TryReadInt32Text(rest.substr(0, secondColon), minutes)) return false;
    const std::string_view secondsPart = rest.substr(secondColon + 1);
    const size_t point = secondsPart.find('.');
    // Without a point the count is npos, and substr then takes the whole remainder as seconds.
    if (!TryReadInt32Text(secondsPart.substr(0, point), seconds)) return false;
    if (point != std::string_view::npos &&
        !TryReadInt32Text(secondsPart.substr(point + 1), milliseconds))
      return false;
  } else if (!TryReadInt32Text(rest, minutes)) {
    return false;
  }
  // Converted before the validity test, which expects hours of the 24-hour day.
  if (twelveHour) hours = TwelveHourToDayHour(hours, offset);
  if (!IsValidTimeOfDay(hours, minutes, seconds, milliseconds)) return false;
  result = EncodeTimeOfDay(hours, minutes, seconds, milliseconds);
  return true;
}

}  // namespace

std::string DateToEngineText(TDateTime value) {
  const civil::TCivilDate date = civil::DateFromDayNumber(DateTimeToDateValue(value));
  return PadNumber(date.year, 4) + "-" + PadNumber(date.month, 2) + "-" + PadNumber(date.day, 2);
}

std::string TimeToEngineText(bool twentyFourHour, TDateTime value) {
  const auto [dayHours, minutes, seconds, milliseconds] = DateTimeToTimeOfDay(value);
  int32_t hours = dayHours;
  // Noted before the hour is folded to 12-hour form, because the suffix at the end still needs it.
  const bool afternoon = hours >= 12;
  if (!twentyFourHour) {
    if (afternoon) hours -= 12;
    // Midnight and noon both show as 12: 00:05 gives "12:05 AM", 12:05 gives "12:05 PM" and 13:05
    // gives "01:05 PM".
    if (hours == 0) hours = 12;
  }
  std::string text = PadNumber(hours, 2) + ":" + PadNumber(minutes, 2);
  // The seconds are written whenever milliseconds follow, so that a time like 12:00:00.250 keeps
  // its milliseconds through its text.
  if (seconds != 0 || milliseconds != 0) {
    text += ":" + PadNumber(seconds, 2);
    // Not padded, because tryReadTime reads these digits as a plain integer: 5 ms is written ".5"
    // and read back as 5.
    if (milliseconds != 0) text += "." + std::to_string(milliseconds);
  }
  if (!twentyFourHour) text += afternoon ? " PM" : " AM";
  return text;
}

std::string DateTimeToEngineText(bool twentyFourHour, TDateTime value) {
  // Both parts round to whole milliseconds first, so a time that rounds up to midnight moves the
  // date with it.
  return DateToEngineText(value) + " " + TimeToEngineText(twentyFourHour, value);
}

TDateTime EngineTextToDate(std::string_view text) {
  TDateTime result = 0;
  if (!tryReadDate(text, result)) RaiseConvertError(InvalidDateMessage, text);
  return result;
}

TDateTime EngineTextToTime(std::string_view text) {
  TDateTime result = 0;
  if (!tryReadTime(text, result)) RaiseConvertError(InvalidTimeMessage, text);
  return result;
}

TDateTime EngineTextToDateTime(std::string_view text) {
  TDateTime date = 0, time = 0;
  bool valid = false;
  // Only the first blank separates, so "2024-05-01 01:30 PM" leaves "01:30 PM" whole for the time
  // reader. A lone time must have no blank: "01:30PM" is read as a time, while "01:30 PM" would
  // need "01:30" to be a date.
  if (const size_t blank = text.find(' '); blank != std::string_view::npos)
    valid = tryReadDate(text.substr(0, blank), date) && tryReadTime(text.substr(blank + 1), time);
  else if (text.find(':') != std::string_view::npos)
    valid = tryReadTime(text, time);
  else
    valid = tryReadDate(text, date);
  if (!valid) RaiseConvertError(InvalidDateTimeMessage, text);
  // A part that was not given is still 0 and adds nothing.
  return date + time;
}

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

bool EngineTextToBoolean(std::string_view text) {
  // The whole text must match, so abbreviations and numbers are refused.
  const std::string upper = AsciiUpperCase(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  RaiseConvertError(InvalidBooleanMessage, text);
}

}  // namespace kura
