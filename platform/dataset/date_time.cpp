/*
 * Converts between TDateTime and calendar parts, text, day numbers and millisecond timestamps. A
 * TDateTime is a double that counts days from 30 December 1899, with the time of day as its
 * fraction. Decoding first rounds to whole milliseconds and then splits off the day with floorDiv,
 * so the time of day is positive even before the zero day. Dates pass through a day count from 1
 * January 1970, shifted by ZeroDayFromEpoch. Encoding and parsing check their input and return
 * false instead of throwing.
 */
#include "platform/dataset/date_time.h"

#include <cmath>
#include <cstdio>

namespace kura {

namespace {

// Division that rounds down, where C++ rounds toward zero: floorDiv(-1, 4) is -1, not 0. Dates
// before the zero day depend on it.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 January 1970 of a proleptic Gregorian date (civil calendar arithmetic).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year with 1 March as 0; 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years always have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
  // 1970.
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. For -25569 the shifted count is 693899, which gives era 4, year 299 of
// the era, day 304 and mp 9: 30 December 1899.
void civilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days, so the last day of a leap year doesn't count as the
  // next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 30 December 1899 counted from 1 January 1970.
constexpr int64_t ZeroDayFromEpoch = -25569;

// Rounding hides the small errors of binary fractions, which could otherwise turn a full second
// into the one before.
int64_t toMSecs(TDateTime value) { return std::llround(value * MSecsPerDayValue); }

bool isLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12; TryEncodeDate tests it before calling.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Reads an unsigned decimal number of at most maxDigits digits at text[pos].
bool readNumber(std::string_view text, size_t& pos, int maxDigits, int& value) {
  const size_t start = pos;
  value = 0;
  // Stops at the digit limit and leaves further digits unread, so the caller's next check refuses
  // them. The small limits also keep the value from overflowing.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' &&
         pos - start < static_cast<size_t>(maxDigits)) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

// Hours and minutes are required, seconds and milliseconds optional. It stops after the time, and
// the caller checks that nothing follows.
bool readTime(std::string_view text, size_t& pos, TDateTime& result) {
  int h = 0, n = 0, s = 0, ms = 0;
  if (!readNumber(text, pos, 2, h) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!readNumber(text, pos, 2, n)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!readNumber(text, pos, 2, s)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (!readNumber(text, pos, 3, ms)) return false;
    }
  }
  return TryEncodeTime(h, n, s, ms, result);
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month)) {
    return false;
  }
  result = static_cast<double>(daysFromCivil(year, month, day) - ZeroDayFromEpoch);
  return true;
}

// Takes one day at most, so 24:00 is refused. 6:00 gives 21600000 milliseconds, or 0.25; the
// result is left untouched on failure.
bool TryEncodeTime(int hours, int minutes, int seconds, int milliseconds, TDateTime& result) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      milliseconds < 0 || milliseconds > 999) {
    return false;
  }
  result = static_cast<double>(((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds) /
           MSecsPerDayValue;
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  civilFromDays(floorDiv(toMSecs(value), MSecsPerDayValue) + ZeroDayFromEpoch, year, month, day);
}

void DecodeTime(TDateTime value, int& hours, int& minutes, int& seconds, int& milliseconds) {
  const int64_t msecs = toMSecs(value);
  // The remainder from the day below: -1.25 is -108000000 milliseconds, floorDiv gives -2 days,
  // and 64800000 remain, which is 18:00.
  int64_t rest = msecs - floorDiv(msecs, MSecsPerDayValue) * MSecsPerDayValue;
  milliseconds = static_cast<int>(rest % 1000);
  rest /= 1000;
  seconds = static_cast<int>(rest % 60);
  rest /= 60;
  minutes = static_cast<int>(rest % 60);
  hours = static_cast<int>(rest / 60);
}

std::string DateToText(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", y, m, d);
  return buffer;
}

// Milliseconds are cut off, not rounded, and the hour has no leading zero.
std::string TimeToText(TDateTime value) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", h, n, s);
  return buffer;
}

std::string DateTimeToText(TDateTime value) {
  const int64_t msecs = toMSecs(value);
  const int64_t days = floorDiv(msecs, MSecsPerDayValue);
  const bool hasTime = msecs != days * MSecsPerDayValue;
  if (!hasTime) return DateToText(value);
  // On the zero day only the time is shown, but its midnight has already been written as a date
  // above.
  if (days == 0) return TimeToText(value);
  return DateToText(value) + " " + TimeToText(value);
}

// Accepts a time, a date, or a date followed by a time, and writes the result only when the whole
// text fits.
bool TryTextToDateTime(std::string_view text, TDateTime& result) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t pos = 0;
  TDateTime date = 0;
  TDateTime time = 0;
  // A time alone: digits followed by ':'.
  size_t probe = 0;
  int ignored = 0;
  // Looks ahead with its own position, so pos is still 0 for the real reading. "12:30" is taken as
  // a time, while in "2024/05/01" the two digits are followed by another digit.
  if (readNumber(text, probe, 2, ignored) && probe < text.size() && text[probe] == ':') {
    if (!readTime(text, pos, time) || pos != text.size()) return false;
    result = time;
    return true;
  }
  int y = 0, m = 0, d = 0;
  if (!readNumber(text, pos, 4, y) || pos >= text.size()) return false;
  const char separator = text[pos];
  if (separator != '/' && separator != '-') return false;
  ++pos;
  // Both separators must be the same, so "2024/05-01" is refused.
  if (!readNumber(text, pos, 2, m) || pos >= text.size() || text[pos] != separator) return false;
  ++pos;
  if (!readNumber(text, pos, 2, d)) return false;
  if (!TryEncodeDate(y, m, d, date)) return false;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) ++pos;
    if (!readTime(text, pos, time) || pos != text.size()) return false;
  }
  // The time is added for dates before the zero day too: 1899/12/29 18:00 is -1 + 0.75 = -0.25,
  // which the decoding functions read back the same way.
  result = date + time;
  return true;
}

int32_t DateTimeToDayNumber(TDateTime value) {
  // Rounds down to the day, so the time of day is dropped; DateDelta moves the count to the other
  // starting day.
  return static_cast<int32_t>(floorDiv(toMSecs(value), MSecsPerDayValue) + DateDelta);
}

int32_t DateTimeToMSecsOfDay(TDateTime value) {
  const int64_t msecs = toMSecs(value);
  return static_cast<int32_t>(msecs - floorDiv(msecs, MSecsPerDayValue) * MSecsPerDayValue);
}

double DateTimeToTimestamp(TDateTime value) {
  // The day offset is multiplied in 64 bits, since it would overflow an int.
  return static_cast<double>(toMSecs(value) + static_cast<int64_t>(DateDelta) * MSecsPerDayValue);
}

TDateTime DayNumberToDateTime(int32_t dayNumber) {
  return static_cast<double>(static_cast<int64_t>(dayNumber) - DateDelta);
}

TDateTime MSecsOfDayToDateTime(int32_t milliseconds) {
  return static_cast<double>(milliseconds) / MSecsPerDayValue;
}

TDateTime TimestampToDateTime(double timestamp) {
  const int64_t msecs = std::llround(timestamp);
  const int64_t days = floorDiv(msecs, MSecsPerDayValue);
  // Splitting in whole milliseconds keeps the day exact before the fraction is formed.
  const int64_t rest = msecs - days * MSecsPerDayValue;
  // Whole days are counted down, so the time of day is always the positive part (the engine's
  // own rule for values before the zero day).
  return static_cast<double>(days - DateDelta) + static_cast<double>(rest) / MSecsPerDayValue;
}

}  // namespace kura
