/*
 * A single event wakes the loop for both pings and shutdown, and terminated_ tells them apart.
 */
#include "engine/storage/database/ping_thread.h"

#include "engine/storage/database/data_session.h"

namespace kura {

// thread_ is declared last, so execute() finds event_ and terminated_ already initialised.
TPingThread::TPingThread(TDataSession& session)
    : session_(session), event_(NewAutoResetEvent()), thread_([this] { execute(); }) {}

TPingThread::~TPingThread() {
  // Set before the signal; otherwise the woken loop could ping, sleep again and leave join()
  // waiting forever.
  terminated_ = true;
  SignalEvent(event_);
  if (thread_.joinable()) thread_.join();
  CloseHandleAndNil(event_);
}

void TPingThread::Signal() { SignalEvent(event_); }

void TPingThread::execute() {
  while (!terminated_) {
    if (WaitForEvent(event_, kWaitInfinite) != kWaitSignalled) break;
    if (terminated_) break;
    session_.ping();
  }
}

}  // namespace kura
