// The pending alarms of mm_t, which the alarm timer compares with the clock.
//
// An alarm is pending from the moment it is loaded until a tick of the alarm timer rings it. The
// alarm watch keeps the minute up to which alarms have rung (AlarmsRungUpTo, yyyymmddhhnn): every
// load takes the alarms after that minute up to the end of the clock's day, so an alarm whose
// minute passed while a box was open, while the computer slept or across midnight is still
// pending at the next tick, and an alarm that rang is never loaded again.
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiwa {

struct ArarmType {
  std::string syu;  // "データ" (an alarm on a record) or "簡単" (a message)
  int32_t hizuke = 0;
  int32_t gikoku = 0;
  int32_t select = 0;  // 0 dialog only, 1 sound and dialog, 2 sound only
  std::string wave;
  int64_t id = 0;  // the record's idno (データ)
  std::string datamei;
  bool simple = false;  // syu is 簡単
  std::string memo;
};

// The pending alarms, ordered by data set, date and time.
extern std::vector<ArarmType> TodayAlarms;
// The due times of TodayAlarms as four-digit texts ("0930") joined by ",", one per change of time
// from one alarm to the next.
extern std::string AlarmTimes;
// The minute (yyyymmddhhnn) up to which alarms have rung; 0 before the first LoadTodayAlarms.
extern int64_t AlarmsRungUpTo;
// The day (yyyymmdd, of Clock()) of the last LoadTodayAlarms.
extern int32_t AlarmsLoadedDay;

// The minute of a date (yyyymmdd) and time (hhnn) as yyyymmddhhnn.
inline int64_t AlarmMinute(int32_t date, int32_t time) {
  return static_cast<int64_t>(date) * 10000 + time;
}
// The minute of Clock()'s time as yyyymmddhhnn.
int64_t ClockMinute();

// Rebuilds TodayAlarms and AlarmTimes from mm_t: the データ and 簡単 alarms after AlarmsRungUpTo up
// to the end of Clock()'s day. The first load (AlarmsRungUpTo 0) sets AlarmsRungUpTo to the
// clock's minute: alarms due before the program started do not ring.
void LoadTodayAlarms();

}  // namespace kiwa
