// Critical sections, auto-reset events and sleeping: the engine's blocking primitives.
//
// A critical section is a re-entrant mutex kept on the heap and reached through a pointer that its
// owner keeps: NewSection, InitSection ... DoneSection, FreeSection, in that order. The owner
// creates it before sharing the object that holds it and frees it only after the last user is gone.
// An event is an unnamed auto-reset event: SignalEvent lets exactly one wait through (the one
// waiting, or the next to come) and the event resets itself as that wait returns.
//
// Thread-safety: LockSection/UnlockSection and SignalEvent/WaitForEvent may be called from any
// thread; creating and freeing are up to the owner.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kura {

// A critical section: entering is re-entrant for the thread that holds it, which must leave it
// as often as it entered.
struct TCriticalSection {
  std::recursive_mutex mutex;
};

// A new critical section, ready for InitSection. The caller owns it (FreeSection).
TCriticalSection* NewSection();

// Prepares section for use. REQUIRES: section from NewSection, not yet initialised.
void InitSection(TCriticalSection* section);

// Enters section, waiting while another thread holds it.
void LockSection(TCriticalSection* section);

// Leaves section. REQUIRES: the calling thread holds it.
void UnlockSection(TCriticalSection* section);

// Ends the use of section. REQUIRES: no thread holds it or waits for it.
void DoneSection(TCriticalSection* section);

// Frees section and sets the owner's pointer to nullptr; nothing happens when it is nullptr.
void FreeSection(TCriticalSection*& section);

// Holds a critical section for the lifetime of the guard.
class TSectionGuard {
 public:
  explicit TSectionGuard(TCriticalSection* section) : section_(section) { LockSection(section_); }
  ~TSectionGuard() { UnlockSection(section_); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  TCriticalSection* section_;
};

// An auto-reset event. Use through the routines below.
struct TAutoResetEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

// Results of WaitForEvent.
constexpr int kWaitSignalled = 1;
constexpr int kWaitAbandoned = 0;  // never given here: kept for callers that test for it
constexpr int kWaitTimedOut = 2;
constexpr int kWaitFailed = 3;

// A wait time meaning "no limit".
constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;

// A new event, not signalled. The caller owns it (CloseHandleAndNil).
TAutoResetEvent* NewAutoResetEvent();

// Sets event. True on success; false for nullptr.
bool SignalEvent(TAutoResetEvent* event);

// Waits at most milliseconds (kWaitInfinite: without limit) for event to be set, and resets it
// when it was. Returns kWaitSignalled, kWaitTimedOut, or kWaitFailed for nullptr. 0 ms tests the
// event without waiting.
int WaitForEvent(TAutoResetEvent* event, uint32_t milliseconds);

// Frees event and sets the owner's pointer to nullptr; nothing happens when it is nullptr.
// REQUIRES: no thread waits on it.
void CloseHandleAndNil(TAutoResetEvent*& event);

// Suspends the calling thread for about milliseconds.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace kura
