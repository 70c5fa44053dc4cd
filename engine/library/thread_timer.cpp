#include "engine/library/thread_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace kura {

// One worker: waits Interval ms at a time and calls the timer's handler, until told to end. The
// worker thread holds its own reference to this state, so it may outlive the timer when the
// handler destroyed the timer; it never touches the timer after being told to end.
struct TThreadTimer::TTimerThread {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::atomic<bool> finished{false};
  std::thread thread;

  void Signal() {
    std::lock_guard<std::mutex> guard(mutex);
    stop = true;
    wake.notify_all();
  }

  static void Execute(std::shared_ptr<TTimerThread> self, TThreadTimer* timer, uint32_t interval) {
    std::unique_lock<std::mutex> lock(self->mutex);
    while (!self->stop) {
      if (self->wake.wait_for(lock, std::chrono::milliseconds(interval),
                              [&] { return self->stop; })) {
        break;
      }
      lock.unlock();
      timer->Timer();
      lock.lock();
    }
    self->finished = true;
  }
};

TThreadTimer::TThreadTimer() = default;

TThreadTimer::~TThreadTimer() {
  std::shared_ptr<TTimerThread> worker;
  std::vector<std::shared_ptr<TTimerThread>> retired;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    enabled_ = false;
    worker = std::move(thread_);
    retired = std::move(retired_);
  }
  if (worker) StopWorker(worker);
  for (const std::shared_ptr<TTimerThread>& old : retired) StopWorker(old);
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return interval_;
}

bool TThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return enabled_;
}

bool TThreadTimer::HasWorker() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return thread_ != nullptr;
}

void TThreadTimer::SetInterval(uint32_t ms) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (interval_ == ms) return;
    interval_ = ms;
  }
  UpdateTimer();
}

void TThreadTimer::SetEnabled(bool flag) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (enabled_ == flag) return;
    enabled_ = flag;
  }
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent handler) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    onTimer_ = std::move(handler);
  }
  UpdateTimer();
}

void TThreadTimer::Timer() {
  TTimerEvent handler;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    handler = onTimer_;  // a copy: the handler may replace or destroy the timer's own
  }
  if (handler) handler(*this);
}

void TThreadTimer::UpdateTimer() {
  std::shared_ptr<TTimerThread> old;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    old = std::move(thread_);
    // Forget retired workers that have ended.
    std::erase_if(retired_, [](const std::shared_ptr<TTimerThread>& worker) {
      if (!worker->finished) return false;
      worker->thread.join();
      return true;
    });
    if (interval_ != 0 && enabled_ && onTimer_) {
      auto worker = std::make_shared<TTimerThread>();
      worker->thread = std::thread(&TTimerThread::Execute, worker, this, interval_);
      thread_ = std::move(worker);
    }
    if (old && old->thread.get_id() == std::this_thread::get_id()) {
      // Called from the old worker's handler: it cannot wait for itself. It ends when the handler
      // returns; the timer's destructor waits for it.
      old->Signal();
      retired_.push_back(std::move(old));
    }
  }
  if (old) StopWorker(old);
}

void TThreadTimer::StopWorker(const std::shared_ptr<TTimerThread>& worker) {
  worker->Signal();
  if (worker->thread.get_id() == std::this_thread::get_id()) {
    // The handler is destroying its own timer: the worker ends by itself after the handler.
    worker->thread.detach();
  } else if (worker->thread.joinable()) {
    worker->thread.join();
  }
}

}  // namespace kura
