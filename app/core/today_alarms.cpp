#include "app/core/today_alarms.h"

#include <stdexcept>

namespace kiwa {

std::vector<ArarmType> TodayAlarms;
std::string AlarmTimes;

void LoadTodayAlarms() { throw std::logic_error("LoadTodayAlarms: not built yet"); }

}  // namespace kiwa
