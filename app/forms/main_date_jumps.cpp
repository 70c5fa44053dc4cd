// The main window's date jumps: by a number of days or to a typed date, and to the previous or
// next date that holds records (of the data set, or of the extraction result in its window).
#include "app/core/date_jumps.h"
#include "app/core/view_period.h"
#include "app/core/view_settings.h"
#include "app/forms/MainFormpf.h"

namespace kiwa {

bool TMainForm::DateJumpCommand(int command) {
  if (command == 11 || command == 12) {
    const int32_t date = AskJumpDate(ViewStart, command == 11 ? kJumpByDays : kJumpToDate);
    // A cancelled dialog leaves the period; the row is said again either way.
    if (date > 0) {
      ComputePeriod(ViewKind, date, WeekBaseDay, YearBaseMonth, ViewStart, ViewEnd);
      DataHyoji(0);
    }
    return true;
  }
  PrepareDataDates(IsExtraction());
  if (!JumpToDataDate(command, ViewKind, ViewStart, ViewEnd)) return false;
  DataHyoji(0);
  return true;
}

}  // namespace kiwa
