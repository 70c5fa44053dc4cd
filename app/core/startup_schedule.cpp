#include "app/core/startup_schedule.h"

#include <stdexcept>

namespace kiwa {

std::string FlaggedFields(const std::string&, const std::string&) {
  throw std::logic_error("FlaggedFields: not built yet");
}
void StartupScheduleText(const std::string&, std::string&) {
  throw std::logic_error("StartupScheduleText: not built yet");
}

}  // namespace kiwa
