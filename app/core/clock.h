// The application's clock and timers. Every reading of today's date or the time of day goes
// through Clock(), and every timer of a window or of the data module is made by Clock().NewTimer():
// the program runs on the system clock with the GUI toolkit's timers, and the test driver puts a
// fake clock in their place that moves only when the driver says so.
//
// Thread-safety: for the GUI thread only; SetClock is called at start-up before any timer exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dataset/date_time.h"

namespace kiwa {

// A single-shot or repeating timer of the GUI thread. Created stopped; it calls its handler on the
// GUI thread each time its interval has passed until Stop.
class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual void SetInterval(int milliseconds) = 0;
  virtual int Interval() const = 0;
  // (Re)starts the countdown from now, also when the timer is already running.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
  virtual void SetHandler(std::function<void()> handler) = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Local date and time.
  virtual kura::TDateTime Now() = 0;
  // A new stopped timer driven by this clock.
  virtual std::unique_ptr<ITimer> NewTimer() = 0;
};

// The clock in use: the one given to SetClock, else the system clock, whose NewTimer throws
// std::logic_error (timers need the GUI toolkit or the fake clock).
IClock& Clock();

// Makes clock the clock in use (not owned; it must outlive every use); nullptr returns to the
// system clock.
void SetClock(IClock* clock);

// Today as yyyymmdd, from Clock().
int32_t ClockToday();

}  // namespace kiwa
