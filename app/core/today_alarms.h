// Today's pending alarms of mm_t, which the alarm timer compares with the clock.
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

// Today's alarms later than the minute they were loaded in, ordered by data set, date and time.
extern std::vector<ArarmType> TodayAlarms;
// The due times of TodayAlarms as four-digit texts ("0930") joined by ",", one per change of time
// from one alarm to the next.
extern std::string AlarmTimes;

// Rebuilds TodayAlarms and AlarmTimes from mm_t for TodayInt and the time of Clock().
void LoadTodayAlarms();

}  // namespace kiwa
