// A clock for tests and the test driver: its time stands still until Advance moves it, and its
// timers fire only inside Advance, in the order of their due times (a timer started by a handler
// during Advance fires within the same Advance when it falls due there).
//
// Thread-safety: one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/clock.h"

namespace kiwa {

class TFakeClock : public IClock {
 public:
  // Starts at start (local time).
  explicit TFakeClock(kura::TDateTime start);
  ~TFakeClock() override;
  TFakeClock(const TFakeClock&) = delete;
  TFakeClock& operator=(const TFakeClock&) = delete;

  kura::TDateTime Now() override;
  std::unique_ptr<ITimer> NewTimer() override;

  // Moves the time on by milliseconds, firing every timer that falls due on the way.
  void Advance(int64_t milliseconds);

  // Moves the time on by milliseconds without firing timers on the way, as when the computer
  // sleeps: each running timer that fell due meanwhile fires once, at the next Advance.
  void Jump(int64_t milliseconds);

  // Runs each timer handler through guard (as the program's timers run theirs inside the exception
  // net), so that an exception out of one handler is dealt with there and the time goes on.
  void SetHandlerGuard(std::function<void(const std::function<void()>&)> guard) {
    guard_ = std::move(guard);
  }

  // Milliseconds moved on since construction.
  int64_t Elapsed() const { return elapsed_; }

 private:
  class TFakeTimer;
  friend class TFakeTimer;

  kura::TDateTime start_;
  int64_t elapsed_ = 0;
  uint64_t nextOrder_ = 0;
  std::vector<TFakeTimer*> timers_;
  std::function<void(const std::function<void()>&)> guard_;
};

}  // namespace kiwa
