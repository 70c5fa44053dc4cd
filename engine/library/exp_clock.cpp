#include "engine/library/exp_clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <random>

#include "engine/library/calendar.h"
#include "engine/library/datetime_values.h"

namespace kura {

namespace {

class TSystemClock final : public IExpressionClock {
 public:
  TDateTime Now() override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    // localtime_r: no shared result, and the time zone is read once per process instead of the
    // zone file being checked again on every call.
    std::tm local{};
    localtime_r(&seconds, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec, ms);
  }

  double Random() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator_);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 generator_{std::random_device{}()};
};

TSystemClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

std::atomic<IExpressionClock*> installedClock{nullptr};

}  // namespace

void SetExpressionClock(IExpressionClock* clock) { installedClock.store(clock); }

IExpressionClock& ExpressionClock() {
  IExpressionClock* clock = installedClock.load();
  return clock != nullptr ? *clock : SystemClock();
}

}  // namespace kura
