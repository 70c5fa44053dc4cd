// The program's clock: the system time and the GUI toolkit's timers (clock.h).
//
// Thread-safety: GUI thread only.
#pragma once

#include "app/core/clock.h"

namespace kiwa {

class TQtClock : public IClock {
 public:
  kura::TDateTime Now() override;
  std::unique_ptr<ITimer> NewTimer() override;
};

}  // namespace kiwa
