#include "app/core/date_jumps.h"

#include "app/core/AD4PF.h"
#include "app/core/app_errors.h"
#include "app/core/basic_settings.h"
#include "app/core/data_changes.h"
#include "app/core/date_helpers.h"
#include "app/core/deferred_speech.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/string_helpers.h"
#include "app/core/ui.h"
#include "app/core/view_period.h"
#include "app/core/view_settings.h"

namespace kiwa {
namespace {

// The data set whose records "memory/temp_t" lists; "" while it lists none (or an extraction's).
std::string datesListedFor;

// Whether date is a day whose periods (a year view's reaches 12 months either way) stay within
// the 8-digit dates.
bool JumpableDate(int64_t date) {
  const int32_t year = YearOfInt(date);
  if (year < 1001 || year > 9998) return false;
  try {
    IntToDate(date);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

}  // namespace

std::string JumpDialogParams(int kind) {
  const std::string caption = kind == kJumpByDays ? "日にち指定ジャンプ" : "年月日指定ジャンプ";
  return "[設定]\r\nformcaption=" + caption + "\r\nlabelcaption=" + caption +
         "\r\ntext=\r\ntype=" + (kind == kJumpByDays ? "数値" : "日付") +
         "\r\nkeypress=0123456789-";
}

int32_t JumpDateFromAnswer(int kind, int64_t date, const std::string& answer) {
  try {
    // The dialog lets only digits and "-" through; a lone "-" or a "-" between digits is no
    // number, and neither is one beyond the integer range.
    const int32_t n = DigitsToInt(answer);
    int32_t target = 0;
    if (kind == kJumpByDays) {
      if (!JumpableDate(date)) return 0;
      target = AddDaysInt(date, n);
    } else if (kind == kJumpToDate) {
      target = n;
    }
    return JumpableDate(target) ? target : 0;
  } catch (const EConvertError&) {
    return 0;
  }
}

int32_t AskJumpDate(int64_t date, int kind) {
  if (kind != kJumpByDays && kind != kJumpToDate) return 0;
  FormResult = false;
  if (!EtcFormOpen("インプット", JumpDialogParams(kind)) || !FormResult) return 0;
  const int32_t target = JumpDateFromAnswer(kind, date, FormParam);
  if (target == 0) ShowBox("日付入力エラー", "日付確認");
  return target;
}

std::string DataDatesSql(bool extraction) {
  if (extraction) {
    return "SELECT timeline, delchk, TyusyutuChk, count(timeline) as c into \"memory/temp_t\" "
           "FROM \"memory/temp\" WHERE delchk=false and TyusyutuChk=true group by timeline "
           "Order by timeline";
  }
  return "SELECT timeline, delchk, count(timeline) as c into \"memory/temp_t\" FROM yotei_t "
         "WHERE delchk=false group by timeline Order by timeline";
}

void PrepareDataDates(bool extraction) {
  if (extraction) {
    // The result is small and may have been replaced by a new extraction: listed every time.
    datesListedFor.clear();
    AD4->NonComitSQLExec(DataDatesSql(true));
    return;
  }
  if (!DataDatesStale && datesListedFor == DataPath) return;
  datesListedFor.clear();
  AD4->NonComitSQLExec(DataDatesSql(false));
  datesListedFor = DataPath;
  DataDatesStale = false;
}

bool JumpToDataDate(int command, int viewKind, int32_t& start, int32_t& end) {
  const std::string sql =
      command == 19
          ? "SELECT MIN(timeline) AS d FROM \"memory/temp_t\" WHERE timeline>" + std::to_string(end)
          : "SELECT MAX(timeline) AS d FROM \"memory/temp_t\" WHERE timeline<" +
                std::to_string(start);
  const int64_t date = AD4->SQLNumSyutoku2(sql, "d");
  if (date <= 0) {
    Voice("これより先はありません");
    return false;
  }
  ComputePeriod(viewKind, date, WeekBaseDay, YearBaseMonth, start, end);
  return true;
}

}  // namespace kiwa
