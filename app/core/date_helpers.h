// Dates as 8-digit integers yyyymmdd and times of day as integers hhnn, their date values (days
// since 30 December 1899), the named text formats of dates, date arithmetic, and the free date and
// time texts that users type.
//
// Year, month and day of a date integer are its decimal digits 1-4, 5-6 and 7-8; 0 means no date.
// Texts are read and written as the Japanese desktop does: dates "yyyy/m/d", era names 明治, 大正,
// 昭和, 平成 and 令和 with their era years, weekday names 日 to 土. Routines that take a date value
// from an impossible date raise EConvertError (app_errors.h); those that answer 0 or "" for a text
// that is no date say so. Pure functions (TextToDateIntFree and DateTextToInt read today's year
// from Clock(), clock.h); thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/date_time.h"

namespace kiwa {

using kura::TDateTime;

// ---- Date integers ----

// The date value of an 8-digit date integer; 0 unless the number has exactly 8 digits. Throws
// EConvertError for 8 digits that name no date.
TDateTime IntToDate(int64_t date);

// The date integer yyyymmdd of a date value.
int32_t DateToInt(TDateTime value);

// The date as text in the named format: "年月日" (2024年 3月 5日), "年月" (2024年 3月, digits only,
// not checked), "月日" ( 3月 5日), "/" (2024/3/5), "元号日付" (令和 6年 3月 5日), "gen/" (the era
// letter, then era year, month and day with two digits each: H05/03/05). "" for 0 and for any other
// format name. Throws EConvertError (except for "年月") for 8 digits that name no date.
std::string FormatDateInt(int64_t date, const std::string& format);

// Digits 1-4 / 5-6 of an 8-digit date integer; 0 for any other number.
int32_t YearOfInt(int64_t date);
int32_t MonthOfInt(int64_t date);

// The short weekday name (one kanji, 日 to 土); "" unless the number is an 8-digit valid date.
std::string WeekdayName(int64_t date);

// The weekday of the date as the desktop numbers it: 1 Sunday .. 7 Saturday. Throws as IntToDate
// (0 and numbers of other lengths give the Saturday of the date value 0).
int32_t WeekdayNumber(int64_t date);

// Whole days from a to b (negative when b is earlier). Throws as IntToDate.
int32_t DaysBetweenInt(int64_t a, int64_t b);

// The day number of the last day of value's month.
int32_t LastDayOfMonth(TDateTime value);

// The date n days / months / years later (n may be negative). Months and years keep the day, or
// take the target month's last day when it is shorter (31 January + 1 month = 29 February 2024;
// 29 February + 1 year = 28 February). Throw as IntToDate.
int32_t AddDaysInt(int64_t date, int n);
int32_t AddMonthsInt(int64_t date, int n);
int32_t AddYearsInt(int64_t date, int n);

// The last day of a period of n months / n years that starts at date: the day before the date n
// months / years later, or the target month's last day when that month is too short for the day
// (31 January 2024 with n = 1 gives 29 February 2024).
int32_t MonthEndInt(int64_t date, int n);
int32_t YearEndInt(int64_t date, int n);

// ---- Date texts ----

// Reads a date text as the desktop's date conversion does: "y/m/d" or "m/d" (this year), with
// blanks allowed around the parts and a two-digit year taken within 50 years of today; a text with
// "年" first has "年" and "月" turned into "/" and "日" removed. 0 for an empty text or one that is
// no date.
int32_t DateTextToInt(const std::string& text);

// A date typed freely: up to 4 digits are month and day of this year (305 is 5 March; 0 unless they
// name a real day), longer digit texts and texts with separators go through ParseDateGroups, and
// texts with the era names 明治, 大正, 昭和, 平成 or 令和 are read as era dates (平成5年3月5日). 0
// for anything that is no date.
int32_t TextToDateIntFree(const std::string& text);

// Year, month and day as groups of digits (and blanks) between any other characters (2024/3/5,
// 2024-03-05, 2024年3月5日), or 8 digits in a row. 0 unless the year is after 1800 and month and
// day name a real day.
int32_t ParseDateGroups(const std::string& text);

// ---- Times ----

// "9時30分" for "930", "9時 5分" for "905", "0時 0分" for "0"; "" for an empty text, for more than
// 4 digits and for hours over 23 or minutes over 59. Throws only as DigitsToInt.
std::string TimeIntToText(const std::string& text);

// True when the digits of text, padded with "0" to 4 and cut to their last 4, give hours <= 23 and
// minutes <= 59.
bool IsHhnnValid(const std::string& text);

// True for a time typed as up to 4 digits (hhnn; "" is 0:00), as "h:m", or as "h時m分", with hours
// 0-23 and minutes 0-59.
bool IsTimeTextValid(const std::string& text);

// The hhnn integer of a time typed in one of the three forms of IsTimeTextValid (digits are taken
// as they are: "75" gives 75); 0 for an empty text or any other form.
int32_t TimeTextToInt(const std::string& text);

}  // namespace kiwa
