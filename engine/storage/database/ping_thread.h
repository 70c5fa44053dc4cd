// TPingThread: the keep-alive thread of a logged-in remote session. It sleeps on an auto-reset
// event; each signal (from the session's ping timer) makes it send one ping request under the
// session's request lock.
//
// Thread-safety: Signal may be called from any thread; the owner destroys the thread, which
// waits for it to end.
#pragma once

#include <atomic>
#include <thread>

#include "platform/os_sync.h"

namespace kura {

class TDataSession;

class TPingThread {
 public:
  // Starts the thread at once; it waits for the first signal.
  explicit TPingThread(TDataSession& session);
  // Marks the thread terminated, wakes it and waits until it has ended.
  ~TPingThread();
  TPingThread(const TPingThread&) = delete;
  TPingThread& operator=(const TPingThread&) = delete;

  // Lets one ping through.
  void Signal();

 private:
  void execute();

  TDataSession& session_;
  TAutoResetEvent* event_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace kura
