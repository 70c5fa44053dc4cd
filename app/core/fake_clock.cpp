#include "app/core/fake_clock.h"

#include <algorithm>
#include <utility>

namespace kiwa {

class TFakeClock::TFakeTimer : public ITimer {
 public:
  explicit TFakeTimer(TFakeClock& clock) : clock_(&clock) { clock_->timers_.push_back(this); }
  ~TFakeTimer() override {
    if (clock_ != nullptr) std::erase(clock_->timers_, this);
  }

  void SetInterval(int milliseconds) override {
    interval_ = std::max(0, milliseconds);
    if (active_) Start();
  }
  int Interval() const override { return interval_; }
  void Start() override {
    active_ = true;
    due_ = (clock_ != nullptr ? clock_->elapsed_ : 0) + interval_;
    if (clock_ != nullptr) order_ = clock_->nextOrder_++;
  }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }
  void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

  TFakeClock* clock_;
  int interval_ = 0;
  bool active_ = false;
  int64_t due_ = 0;
  uint64_t order_ = 0;
  std::function<void()> handler_;
};

TFakeClock::TFakeClock(kura::TDateTime start) : start_(start) {}

TFakeClock::~TFakeClock() {
  for (TFakeTimer* timer : timers_) timer->clock_ = nullptr;
}

kura::TDateTime TFakeClock::Now() {
  return start_ + static_cast<double>(elapsed_) / kura::MSecsPerDayValue;
}

std::unique_ptr<ITimer> TFakeClock::NewTimer() { return std::make_unique<TFakeTimer>(*this); }

void TFakeClock::Jump(int64_t milliseconds) {
  elapsed_ += std::max<int64_t>(0, milliseconds);
  for (TFakeTimer* timer : timers_) timer->due_ = std::min(timer->due_, elapsed_);
}

void TFakeClock::Advance(int64_t milliseconds) {
  const int64_t end = elapsed_ + std::max<int64_t>(0, milliseconds);
  for (;;) {
    // The earliest due timer (the one started first among equals). The list is searched afresh
    // after every handler, which may start, stop, create or destroy timers.
    TFakeTimer* next = nullptr;
    for (TFakeTimer* timer : timers_) {
      if (!timer->active_ || timer->due_ > end) continue;
      if (next == nullptr || timer->due_ < next->due_ ||
          (timer->due_ == next->due_ && timer->order_ < next->order_)) {
        next = timer;
      }
    }
    if (next == nullptr) break;
    elapsed_ = std::max(elapsed_, next->due_);
    // A repeating timer counts its next interval from this firing; a zero interval fires once per
    // Advance step so that it cannot hold the clock in one place for ever.
    next->due_ = elapsed_ + std::max(1, next->interval_);
    next->order_ = nextOrder_++;
    std::function<void()> handler = next->handler_;
    if (!handler) continue;
    if (guard_) {
      guard_(handler);
    } else {
      handler();
    }
  }
  // A handler that waited inside a nested Advance (a modal box during a step) may have moved the
  // time past end already: the time never goes back.
  elapsed_ = std::max(elapsed_, end);
}

}  // namespace kiwa
