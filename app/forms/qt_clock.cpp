/*
 * Supplies the current time and timers driven by the toolkit's event loop. A new timer is idle: it
 * needs a handler and an interval before Start(), and then fires repeatedly until Stop(). Each
 * tick passes through RunHandler.
 */
#include "app/forms/qt_clock.h"

#include <QDateTime>
#include <QTimer>

#include "app/forms/handler_guard.h"

namespace kiwa {
namespace {

class TQtTimer : public ITimer {
 public:
  TQtTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // A timer without a handler ticks without effect; calling an empty std::function would
      // throw.
      if (handler_) RunHandler(handler_);
    });
  }
  void SetInterval(int milliseconds) override { timer_.setInterval(milliseconds); }
  int Interval() const override { return timer_.interval(); }
  void Start() override { timer_.start(); }
  void Stop() override { timer_.stop(); }
  bool IsActive() const override { return timer_.isActive(); }
  void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  QTimer timer_;
  std::function<void()> handler_;
};

}  // namespace

kura::TDateTime TQtClock::Now() {
  // Date and time come from one reading, so midnight cannot fall between them.
  QDateTime now = QDateTime::currentDateTime();
  QDate date = now.date();
  QTime time = now.time();
  kura::TDateTime day = 0, ofDay = 0;
  kura::TryEncodeDate(date.year(), date.month(), date.day(), day);
  kura::TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), ofDay);
  return day + ofDay;
}

std::unique_ptr<ITimer> TQtClock::NewTimer() { return std::make_unique<TQtTimer>(); }

}  // namespace kiwa
