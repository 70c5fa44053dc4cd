/*
 * Measures time on a steady clock and makes waits that another thread can end; the flag that ends
 * them is guarded by the mutex and holds until Resume clears it.
 */
#include "server/server_clock.h"

#include <chrono>

namespace kura::server {

uint64_t TSystemServerClock::NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TSystemServerClock::SleepMs(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate ignores spurious wakeups and sees a flag set before the wait.
  wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return interrupted_; });
}

void TSystemServerClock::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

void TSystemServerClock::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = false;
}

}  // namespace kura::server
