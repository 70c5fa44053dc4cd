// The displayed period of a date view: its bounds, its steps and its caption.
#include "app/core/view_period.h"

#include "app/core/date_helpers.h"
#include "app/core/key_codes.h"

namespace kiwa {

int32_t ViewStart = 0;
int32_t ViewEnd = 0;

namespace {

// date as "2025年 2月10日 月曜".
std::string DateWithWeekday(int64_t date) {
  return FormatDateInt(date, "年月日") + " " + WeekdayName(date) + "曜";
}

}  // namespace

int32_t WeekStartOnOrBefore(int64_t date, int weekday) {
  int w = WeekdayNumber(date);
  // Adding 0 days leaves the date as it is but makes a date that names no day throw.
  if (weekday == w) return AddDaysInt(date, 0);
  // From a Wednesday (4), weekday 2 gives 2 - 4 = -2, the Monday before; weekday 7 gives 7 - 4 - 7
  // = -4, the Saturday before.
  return AddDaysInt(date, weekday < w ? weekday - w : weekday - w - 7);
}

void ComputePeriod(int viewKind, int64_t date, int baseWeekday, int baseMonth, int32_t& start,
                   int32_t& end) {
  switch (viewKind) {
    case 1:
      start = end = AddDaysInt(date, 0);
      return;
    case 2:
      start = WeekStartOnOrBefore(date, baseWeekday);
      end = AddDaysInt(start, 6);
      return;
    case 3:
      // Dividing and multiplying by 100 clears the day: 20250210 becomes 20250200, then 20250201.
      start = AddDaysInt(date, 0) / 100 * 100 + 1;
      end = MonthEndInt(start, 1);
      return;
    case 4: {
      int32_t checked = AddDaysInt(date, 0);
      int32_t year = YearOfInt(checked);
      // A month before baseMonth belongs to the period that began the year before: with baseMonth
      // 4, 20250210 gives 20240401 to 20250331.
      if (MonthOfInt(checked) < baseMonth) --year;
      start = year * 10000 + baseMonth * 100 + 1;
      end = MonthEndInt(start, 12);
      return;
    }
    default:
      start = end = 0;
  }
}

void StepPeriod(int key, bool longStep, int viewKind, int32_t& start, int32_t& end) {
  int sign = key == kKeyPageDown ? 1 : -1;
  // The incoming end is never read; it is derived from the new start, so a period whose end was
  // wrong is put right by a step.
  switch (viewKind) {
    case 1:
      start = end = AddDaysInt(start, sign * (longStep ? 7 : 1));
      return;
    case 2:
      start = AddDaysInt(start, sign * (longStep ? 28 : 7));
      end = AddDaysInt(start, 6);
      return;
    case 3:
      start = AddMonthsInt(start, sign * (longStep ? 12 : 1));
      end = MonthEndInt(start, 1);
      return;
    case 4:
      start = AddYearsInt(start, sign);
      end = YearEndInt(start, 1);
      return;
    default:
      start = end = 0;
  }
}

std::string WeekOfMonthText(int64_t date) {
  // Weeks are counted in sevens from the 1st, whatever its weekday: days 1 to 7 give 1, day 8
  // gives 2 and day 29 gives 5.
  return std::to_string((date % 100 - 1) / 7 + 1) + "週目 ";
}

std::string PeriodCaption(int viewKind, int64_t start, int64_t end) {
  switch (viewKind) {
    case 1:
      return DateWithWeekday(start) + "  ";
    case 2:
      // The week number comes from the start alone, so a week from 20250127 to 20250202 is the
      // 4th, counted in January.
      return WeekOfMonthText(start) + DateWithWeekday(start) + " ～ " + DateWithWeekday(end) + " ";
    case 3:
      return FormatDateInt(start, "年月") + "度 ";
    default:
      return DateWithWeekday(start) + " ～ " + DateWithWeekday(end) + " ";
  }
}

}  // namespace kiwa
