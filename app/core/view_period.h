// The displayed period of a date view (a day, a week, a month or a year), its steps back and
// forward, and its caption.
//
// Dates are 8-digit integers yyyymmdd (date_helpers.h); weekdays are numbered 1 Sunday .. 7
// Saturday. View kinds: 1 day, 2 week, 3 month, 4 year; any other kind is a free period that these
// routines do not move (start and end become 0). Pure functions apart from the two globals;
// thread-safe except for the globals (GUI thread only).
#pragma once

#include <cstdint>
#include <string>

namespace kiwa {

// The period the main window (and the log viewer) shows, yyyymmdd; 0 before the first period.
extern int32_t ViewStart;
extern int32_t ViewEnd;

// The latest date on or before date that falls on weekday (1 Sunday .. 7 Saturday). Throws
// EConvertError when date names no day.
int32_t WeekStartOnOrBefore(int64_t date, int weekday);

// The period of viewKind that holds date: the day itself; the week from the latest baseWeekday on
// or before it, 7 days; its calendar month; the 12 months from the latest 1st of baseMonth on or
// before it. start = end = 0 for any other kind. Throws EConvertError when date names no day.
void ComputePeriod(int viewKind, int64_t date, int baseWeekday, int baseMonth, int32_t& start,
                   int32_t& end);

// Moves the period one step: forward for kKeyPageDown (key_codes.h), back for any other key. A step
// is a day, a week, a month or a year; the long step (Ctrl) 7 days, 28 days, 12 months or a year.
// end becomes the period's last day (start for a day; the day before the next period's start
// otherwise). A 31st stepped into a shorter month becomes its last day. Any other view kind sets
// both to 0. Throws EConvertError when start names no day.
void StepPeriod(int key, bool longStep, int viewKind, int32_t& start, int32_t& end);

// The week of date within its month, ((day - 1) div 7 + 1), followed by "週目 ".
std::string WeekOfMonthText(int64_t date);

// The caption of a period: "2025年 2月10日 月曜  " for a day; the week of the month, then
// "start weekday曜 ～ end weekday曜 " for a week; "2025年 2月度 " for a month; start and end as for
// a week without the week of the month for a year or a free period. Throws EConvertError when start
// or end is an 8-digit number that names no day.
std::string PeriodCaption(int viewKind, int64_t start, int64_t end);

}  // namespace kiwa
