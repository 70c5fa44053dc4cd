/*
 * Refills the shared alarm list and its list of times from one query on mm_t, whose window opens
 * just after AlarmsRungUpTo. A load sets that mark only when it is still 0; until the mark is
 * moved on, loading again brings the same alarms back.
 */
#include "app/core/today_alarms.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/clock.h"
#include "app/core/mm_table.h"
#include "app/core/string_helpers.h"
#include "engine/components/kura_query.h"

namespace kiwa {

std::vector<ArarmType> TodayAlarms;
std::string AlarmTimes;
int64_t AlarmsRungUpTo = 0;
int32_t AlarmsLoadedDay = 0;

int64_t ClockMinute() {
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  kura::DecodeTime(Clock().Now(), hours, minutes, seconds, milliseconds);
  // 9:30 becomes 930, so on 10 February 2025 the result is 202502100930.
  return AlarmMinute(ClockToday(), hours * 100 + minutes);
}

void LoadTodayAlarms() {
  AlarmTimes.clear();
  TodayAlarms.clear();
  // The first load starts the watch: alarms due at or before this minute never ring.
  if (AlarmsRungUpTo == 0) AlarmsRungUpTo = ClockMinute();
  const int64_t after = AlarmsRungUpTo;
  // The table keeps day and time in separate columns, so the mark is split: 202502100930 gives
  // 20250210 and 930.
  const int32_t afterDay = static_cast<int32_t>(after / 10000);
  const int32_t afterTime = static_cast<int32_t>(after % 10000);
  const int32_t today = ClockToday();
  AlarmsLoadedDay = today;
  OnMmTable([&] {
    kura::TKuraQuery& query = *AD4->KuraQuery1;
    query.Close();
    query.SQL().Clear();
    // Two ranges are joined: the rest of the mark's own day, then the whole days after it up to
    // today. With the mark at 202502092300 and today 20250210, that is the 9th after 23:00 and all
    // of the 10th. When the mark is from today, the second range is empty.
    query.SQL().Add("SELECT * FROM mm_t WHERE ((syu='データ') or (syu='簡単')) and ((hizuke=" +
                    std::to_string(afterDay) + " and gikoku>" + std::to_string(afterTime) +
                    ") or (hizuke>" + std::to_string(afterDay) + " and hizuke<=" +
                    std::to_string(today) + ")) ORDER BY datamei, hizuke, gikoku");
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      auto field = [&query](const char* name) { return query.FieldByName(name)->Value(); };
      ArarmType alarm;
      alarm.syu = VariantText(field("syu"), "");
      alarm.hizuke = VariantInt(field("hizuke"), 0);
      alarm.gikoku = VariantInt(field("gikoku"), 0);
      alarm.select = VariantInt(field("select"), 0);
      alarm.wave = VariantText(field("wave"), "");
      alarm.id = VariantInt(field("id"), 0);
      alarm.datamei = VariantText(field("datamei"), "");
      alarm.simple = alarm.syu == "簡単";
      alarm.memo = VariantText(field("memo"), "");
      // A time joins the list when it differs from the one before.
      if (TodayAlarms.empty() || TodayAlarms.back().gikoku != alarm.gikoku) {
        // The rows are sorted by data set first, so a time can come back: 0930 and 1000 in one set
        // and 0930 in the next give "0930,1000,0930".
        AlarmTimes += (AlarmTimes.empty() ? "" : ",") + PadNumber(alarm.gikoku, "0", 4);
      }
      TodayAlarms.push_back(std::move(alarm));
    }
    query.Close();
  });
}

}  // namespace kiwa
