// Date integers, date values, named date formats and date arithmetic.
#include <cmath>
#include <string>

#include "app/core/app_errors.h"
#include "app/core/date_helpers.h"
#include "app/core/era_calendar.h"
#include "app/core/string_helpers.h"
#include "engine/library/civil_date.h"
#include "platform/dataset/date_time.h"

namespace kiwa {
namespace {

// Year, month and day of an 8-digit date integer, read from its digits; false unless the number
// has exactly 8 digits.
bool SplitDateDigits(int64_t date, int32_t& year, int32_t& month, int32_t& day) {
  std::string digits = std::to_string(date);
  if (digits.size() != 8) return false;
  year = StrToInt(digits.substr(0, 4));
  month = StrToInt(digits.substr(4, 2));
  day = StrToInt(digits.substr(6, 2));
  return true;
}

// The calendar day of a date value (its whole days, rounded down).
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  kura::civil::TCivilDate date =
      kura::civil::DateFromDayNumber(static_cast<int64_t>(std::floor(value)) + kura::DateDelta);
  year = date.year;
  month = date.month;
  day = date.day;
}

// The date value of year/month/day; throws EConvertError when they name no date.
TDateTime EncodeChecked(int64_t year, int64_t month, int64_t day) {
  TDateTime value = 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
      !kura::TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                           value)) {
    RaiseConvertError(kura::InvalidDateMessage, std::to_string(year) + "/" + std::to_string(month) +
                                                    "/" + std::to_string(day));
  }
  return value;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// value moved by n months; a day beyond the target month becomes its last day.
TDateTime IncMonth(TDateTime value, int64_t n) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  int64_t months = static_cast<int64_t>(year) * 12 + (month - 1) + n;
  int64_t newYear = months >= 0 ? months / 12 : -((-months + 11) / 12);
  int64_t newMonth = months - newYear * 12 + 1;
  if (newYear < 1 || newYear > 9999) {
    RaiseConvertError(
        kura::InvalidDateMessage,
        std::to_string(newYear) + "/" + std::to_string(newMonth) + "/" + std::to_string(day));
  }
  int32_t last = DaysInMonth(static_cast<int32_t>(newYear), static_cast<int32_t>(newMonth));
  return EncodeChecked(newYear, newMonth, day > last ? last : day);
}

// The last day of a period of n months that starts at value: the day before the same day n months
// later; when the target month is too short for that day (a period from 31 January), the period
// ends on the target month's last day.
TDateTime PeriodEnd(TDateTime value, int64_t n) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  TDateTime later = IncMonth(value, n);
  int laterYear, laterMonth, laterDay;
  DecodeDate(later, laterYear, laterMonth, laterDay);
  return laterDay < day ? later : later - 1;
}

int32_t CheckedDateInt(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  if (year < 1 || year > 9999) {
    RaiseConvertError(kura::InvalidDateMessage, std::to_string(year));
  }
  return year * 10000 + month * 100 + day;
}

}  // namespace

TDateTime IntToDate(int64_t date) {
  int32_t year = 0, month = 0, day = 0;
  if (!SplitDateDigits(date, year, month, day)) return 0;
  return EncodeChecked(year, month, day);
}

int32_t DateToInt(TDateTime value) { return CheckedDateInt(value); }

std::string FormatDateInt(int64_t date, const std::string& format) {
  if (date == 0) return "";
  if (format == "年月") {
    int32_t year = 0, month = 0, day = 0;
    if (!SplitDateDigits(date, year, month, day)) return "";
    return std::to_string(year) + "年" + PadNumber(month, " ", 2) + "月";
  }
  if (format != "年月日" && format != "月日" && format != "/" && format != "元号日付" &&
      format != "gen/") {
    return "";
  }
  int year, month, day;
  DecodeDate(IntToDate(date), year, month, day);
  std::string yyyy = PadNumber(year, "0", 4);
  if (format == "年月日") {
    return yyyy + "年" + PadNumber(month, " ", 2) + "月" + PadNumber(day, " ", 2) + "日";
  }
  if (format == "月日") return PadNumber(month, " ", 2) + "月" + PadNumber(day, " ", 2) + "日";
  if (format == "/") {
    return yyyy + "/" + std::to_string(month) + "/" + std::to_string(day);
  }
  // The era forms. A date before the first era has no era name and keeps its Western year.
  const TEra* era = EraOfDate(year, month, day);
  std::string eraName = era != nullptr ? era->name : "";
  std::string letter = era != nullptr ? era->letter : "";
  int eraYear = era != nullptr ? EraYear(*era, year) : year;
  if (format == "元号日付") {
    return eraName + PadNumber(eraYear, " ", 2) + "年" + PadNumber(month, " ", 2) + "月" +
           PadNumber(day, " ", 2) + "日";
  }
  return letter + PadNumber(eraYear, "0", 2) + "/" + PadNumber(month, "0", 2) + "/" +
         PadNumber(day, "0", 2);
}

int32_t YearOfInt(int64_t date) {
  int32_t year = 0, month = 0, day = 0;
  return SplitDateDigits(date, year, month, day) ? year : 0;
}

int32_t MonthOfInt(int64_t date) {
  int32_t year = 0, month = 0, day = 0;
  return SplitDateDigits(date, year, month, day) ? month : 0;
}

std::string WeekdayName(int64_t date) {
  static const char* const kNames[7] = {"日", "月", "火", "水", "木", "金", "土"};
  try {
    int32_t year = 0, month = 0, day = 0;
    if (!SplitDateDigits(date, year, month, day)) return "";
    return kNames[WeekdayNumber(date) - 1];
  } catch (const EConvertError&) {
    return "";
  }
}

int32_t WeekdayNumber(int64_t date) {
  // Day 0, 30 December 1899, was a Saturday.
  int64_t days = static_cast<int64_t>(std::floor(IntToDate(date)));
  return static_cast<int32_t>(((days + 6) % 7 + 7) % 7) + 1;
}

int32_t DaysBetweenInt(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::lround(IntToDate(b) - IntToDate(a)));
}

int32_t LastDayOfMonth(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return DaysInMonth(year, month);
}

int32_t AddDaysInt(int64_t date, int n) { return CheckedDateInt(IntToDate(date) + n); }

int32_t AddMonthsInt(int64_t date, int n) { return CheckedDateInt(IncMonth(IntToDate(date), n)); }

int32_t AddYearsInt(int64_t date, int n) {
  return CheckedDateInt(IncMonth(IntToDate(date), static_cast<int64_t>(n) * 12));
}

int32_t MonthEndInt(int64_t date, int n) { return CheckedDateInt(PeriodEnd(IntToDate(date), n)); }

int32_t YearEndInt(int64_t date, int n) {
  return CheckedDateInt(PeriodEnd(IntToDate(date), static_cast<int64_t>(n) * 12));
}

}  // namespace kiwa
