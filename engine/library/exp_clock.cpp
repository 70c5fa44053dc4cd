/*
 * Supplies the current time and random numbers to expressions, and time stamps to files and logs.
 * Readers go through one accessor, which returns the installed clock or else a process-wide
 * default built on first use. The pointer to the installed clock is atomic but not owned, so that
 * clock must outlive its use.
 */
#include "engine/library/exp_clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec, ms);
  }

  double Random() override {
    // Each draw changes the generator's state, so draws are serialised; Now() touches no member
    // and needs no lock.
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

TDateTime LocalNowToSecond() {
  const TDateTime now = ExpressionClock().Now();
  const double day = std::floor(now);
  // Rounding to whole milliseconds comes before the cut to seconds: a day fraction stored a hair
  // below a full second would otherwise lose that second. Noon plus 999 ms gives 43200999, then
  // 43200 seconds, which is 0.5 day.
  const auto milliseconds = static_cast<int64_t>(std::llround((now - day) * 86400000.0));
  return day + static_cast<double>(milliseconds / 1000) / 86400.0;
}

std::string LogTimeText(TDateTime value) {
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hours, minutes, seconds, milliseconds);
  // Six ints of at most 11 characters, five separators and the zero make 72 bytes, so 80 holds
  // even out-of-range parts.
  char text[80];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hours,
                minutes, seconds);
  return text;
}

std::string LogTimeNow() { return LogTimeText(ExpressionClock().Now()); }

}  // namespace kura
