/*
 * Exercises the timer's worker thread: when it exists, which thread runs the handler, and what
 * stopping or destroying the timer waits for. A worker runs only while the interval is not zero, a
 * handler is set and the timer is enabled. The tests observe it through atomics shared with the
 * handler, and sleep briefly afterwards to catch calls that come too late.
 */
#include "engine/library/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kura {
namespace {

using namespace std::chrono_literals;

// Polls once a millisecond until the predicate holds. The limit turns a timer that never fires
// into a failed test instead of a hang, and the predicate is tried before the deadline is checked.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadTimerTest, RunsOnlyWithIntervalHandlerAndEnabled) {
  std::atomic<int> calls{0};
  // Starts true and is cleared by any call on the test's own thread.
  std::atomic<bool> onOtherThread{true};
  auto caller = std::this_thread::get_id();
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  // Interval 0 keeps the worker from starting although the handler and the enabled flag are both
  // set; the change to 10 then starts it.
  timer.SetInterval(0);
  timer.SetOnTimer([&](TThreadTimer&) {
    if (std::this_thread::get_id() == caller) onOtherThread = false;
    ++calls;
  });
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.HasWorker());
  timer.SetInterval(10);
  EXPECT_TRUE(timer.HasWorker());
  EXPECT_TRUE(waitUntil([&] { return calls >= 3; }));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.HasWorker());
  int stopped = calls;
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(calls, stopped);  // disabling waited for the worker: no call after it
  EXPECT_TRUE(onOtherThread);
}

TEST(ThreadTimerTest, DestroyWaitsForALongHandler) {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  std::atomic<int> calls{0};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(5);
  timer->SetOnTimer([&](TThreadTimer& sender) {
    ++calls;
    entered = true;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sender.Interval(), 5u);  // the timer is still alive here
    left = true;
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
  // The handler is in its 100 ms sleep here, so left is true afterwards only if destruction waited
  // for it.
  timer.reset();
  EXPECT_TRUE(left);
  int after = calls;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls, after);
}

TEST(ThreadTimerTest, HandlerMayStopOrDestroyItsOwnTimer) {
  // Declared outside the block so that it outlives the timer whose handler counts in it.
  std::atomic<int> calls{0};
  {
    TThreadTimer timer;
    timer.SetInterval(5);
    timer.SetOnTimer([&](TThreadTimer& sender) {
      ++calls;
      // Waiting for the worker here would be waiting for itself, since the handler runs on it.
      sender.SetEnabled(false);  // only signals its own worker
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return calls >= 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer.HasWorker());
  }

  std::atomic<bool> done{false};
  auto* owned = new TThreadTimer;
  owned->SetInterval(5);
  // The handler writes through its capture after the delete, so the callable has to outlive the
  // timer that was given it.
  owned->SetOnTimer([&done](TThreadTimer& sender) {
    delete &sender;
    std::this_thread::sleep_for(20ms);  // a long rest of the handler after the timer is gone
    done = true;
  });
  owned->SetEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  std::this_thread::sleep_for(20ms);  // the worker ends without touching the timer
}

TEST(ThreadTimerTest, HandlerChangingTheIntervalIsWaitedForOnDestroy) {
  std::atomic<int> calls{0};
  std::atomic<bool> inSlowTail{false};
  std::atomic<bool> tailDone{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(5);
  timer->SetOnTimer([&](TThreadTimer& sender) {
    // Only the first call takes the slow path; later ones just count.
    if (++calls == 1) {
      sender.SetInterval(1000);  // retires this worker, starts another
      inSlowTail = true;
      std::this_thread::sleep_for(60ms);
      EXPECT_EQ(sender.Interval(), 1000u);
      tailDone = true;
    }
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return inSlowTail.load(); }));
  // The retired worker is still in its 60 ms tail and reads the interval from the timer, so
  // destruction must wait for it as well as for its successor.
  timer.reset();
  EXPECT_TRUE(tailDone);
}

}  // namespace
}  // namespace kura
