// TServerClock: the time the server's pacing decisions read and the waits they make, behind one
// interface so that tests can run them on a clock of their own instead of waiting for real.
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kura::server {

class TServerClock {
 public:
  virtual ~TServerClock() = default;
  // Milliseconds of a monotonic clock.
  virtual uint64_t NowMs() = 0;
  // Waits milliseconds (less when the clock is interrupted).
  virtual void SleepMs(uint32_t milliseconds) = 0;
};

// The system's monotonic clock. Interrupt ends every wait at once and makes later waits return at
// once: a stopping server does not wait for connections that are being slowed down.
class TSystemServerClock : public TServerClock {
 public:
  uint64_t NowMs() override;
  void SleepMs(uint32_t milliseconds) override;
  void Interrupt();
  // Lets waits last again (a server that starts anew).
  void Resume();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

}  // namespace kura::server
