// TThreadTimer calls a handler every Interval milliseconds on a worker thread of its own (the ping
// of remote sessions).
//
// The timer runs a worker while it is enabled, has a handler and a non-zero interval; every change
// of a setting that keeps it running replaces the worker. Stopping a worker (a setting change, or
// destroying the timer) waits until that worker has ended, so no handler runs after the timer is
// gone or after it was disabled. Called from inside the handler, on the worker itself, a change
// only tells the worker to end after the handler returns; the handler may even destroy its timer.
// Workers retired that way are waited for when the timer is destroyed from another thread.
//
// Thread-safety: the methods may be called from any thread, the handler included. The handler runs
// on the worker thread and synchronises itself with the rest of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kura {

class TThreadTimer {
 public:
  using TTimerEvent = std::function<void(TThreadTimer& sender)>;

  // Interval 1000 ms, disabled, no handler, no worker.
  TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;
  // Disables the timer and waits for its worker (unless called from the worker's handler).
  ~TThreadTimer();

  uint32_t Interval() const;
  // Stores ms and restarts or stops the worker when the value changes.
  void SetInterval(uint32_t ms);
  bool Enabled() const;
  // Stores flag and starts or stops the worker when the value changes.
  void SetEnabled(bool flag);
  // Stores handler (empty for none) and always restarts or stops the worker.
  void SetOnTimer(TTimerEvent handler);

  // Calls the handler, when one is assigned, with this timer as sender, on the calling thread.
  void Timer();

  // True while a worker is running for the current settings.
  bool HasWorker() const;

 private:
  struct TTimerThread;

  // Replaces the worker as the settings ask: stops the current one, starts a new one when enabled,
  // with a handler and a non-zero interval.
  void UpdateTimer();
  // Signals worker to end; waits for it unless the caller is that worker.
  void StopWorker(const std::shared_ptr<TTimerThread>& worker);

  mutable std::mutex mutex_;  // guards the fields below
  uint32_t interval_ = 1000;
  bool enabled_ = false;
  TTimerEvent onTimer_;
  std::shared_ptr<TTimerThread> thread_;
  std::vector<std::shared_ptr<TTimerThread>> retired_;  // told to end from their own handlers
};

}  // namespace kura
