// The clock and the random generator behind CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and
// RAND. The evaluator reads them through IExpressionClock so that tests can fix "now" and the
// random numbers; without an installed clock the process's local clock and one generator seeded
// once at start are used.
//
// Thread-safety: the default clock is safe from any thread. Install a clock before evaluation
// starts; installing is not synchronised against concurrent evaluation.
#pragma once

#include <string>

#include "engine/library/tdatetime.h"

namespace kura {

class IExpressionClock {
 public:
  virtual ~IExpressionClock() = default;
  // The local date and time now, to the millisecond.
  virtual TDateTime Now() = 0;
  // A uniform random number in [0, 1).
  virtual double Random() = 0;
};

// Installs clock (nullptr restores the default clock). The clock is not owned.
void SetExpressionClock(IExpressionClock* clock);
// The installed clock, or the default one.
IExpressionClock& ExpressionClock();

// The installed clock's local date and time now to the whole second (the milliseconds dropped),
// as days and the seconds of the day / 86400: the time the table files record.
TDateTime LocalNowToSecond();
// value as "yyyy/mm/dd hh:nn:ss" (24 hours; the time of log lines).
std::string LogTimeText(TDateTime value);
// The installed clock's local date and time now, as log lines show it.
std::string LogTimeNow();

}  // namespace kura
