/*
 * Gives the application one replaceable source of time: Clock() hands out the clock passed to
 * SetClock or, without one, a system clock built on first use. ClockToday reads through Clock() as
 * well, so a replaced clock also moves today's date.
 */
#include "app/core/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace kiwa {
namespace {

class TSystemClock : public IClock {
 public:
  kura::TDateTime Now() override {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    int milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    kura::TDateTime date = 0, time = 0;
    kura::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    // tm_sec can be 60 in a leap second; it is capped so that the encoder gets a second within 0
    // to 59.
    kura::TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), milliseconds,
                        time);
    return date + time;
  }
  std::unique_ptr<ITimer> NewTimer() override {
    throw std::logic_error("No timer source: the program sets a clock with timers at start-up");
  }
};

IClock* chosenClock = nullptr;

}  // namespace

IClock& Clock() {
  if (chosenClock != nullptr) return *chosenClock;
  static TSystemClock systemClock;
  return systemClock;
}

void SetClock(IClock* clock) { chosenClock = clock; }

int32_t ClockToday() {
  int year = 0, month = 0, day = 0;
  kura::DecodeDate(Clock().Now(), year, month, day);
  // 5 March 2024 gives 20240000 + 300 + 5 = 20240305.
  return year * 10000 + month * 100 + day;
}

}  // namespace kiwa
