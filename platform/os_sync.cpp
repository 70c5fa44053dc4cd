#include "platform/os_sync.h"

#include <chrono>
#include <thread>

namespace kura {

TCriticalSection* NewSection() { return new TCriticalSection; }

// The mutex is ready once constructed; InitSection and DoneSection only mark the life cycle that
// callers keep, as the original platform required.
void InitSection(TCriticalSection* /*section*/) {}

void LockSection(TCriticalSection* section) { section->mutex.lock(); }

void UnlockSection(TCriticalSection* section) { section->mutex.unlock(); }

void DoneSection(TCriticalSection* /*section*/) {}

void FreeSection(TCriticalSection*& section) {
  delete section;
  section = nullptr;
}

TAutoResetEvent* NewAutoResetEvent() { return new TAutoResetEvent; }

bool SignalEvent(TAutoResetEvent* event) {
  if (event == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(event->mutex);
    event->signalled = true;
  }
  event->changed.notify_one();
  return true;
}

int WaitForEvent(TAutoResetEvent* event, uint32_t milliseconds) {
  if (event == nullptr) return kWaitFailed;
  std::unique_lock<std::mutex> lock(event->mutex);
  auto isSet = [event] { return event->signalled; };
  if (milliseconds == kWaitInfinite) {
    event->changed.wait(lock, isSet);
  } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
    return kWaitTimedOut;
  }
  event->signalled = false;  // auto-reset: this wait consumes the signal
  return kWaitSignalled;
}

void CloseHandleAndNil(TAutoResetEvent*& event) {
  delete event;
  event = nullptr;
}

void SleepMilliseconds(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kura
