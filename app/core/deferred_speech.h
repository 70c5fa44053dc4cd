// Deferred speech: Voice keeps a text for 50 ms and then says it, and a later text within those
// 50 ms takes its place, so that of a burst (a held arrow key) only the last text is said, once.
// The timer is started only when it is not running: restarting it with every text would hold off
// a steady stream of texts (one every 20 ms) for ever.
//
// SpeakNow says a text at once and drops the pending one: boxes use it, so that a text of the
// window beneath is not said over them.
//
// Thread-safety: GUI thread only. The timer comes from Clock() (clock.h) on the first Voice.
#pragma once

#include <memory>
#include <string>

#include "app/core/clock.h"

namespace kiwa {

class TDeferredSpeech {
 public:
  TDeferredSpeech() = default;
  TDeferredSpeech(const TDeferredSpeech&) = delete;
  TDeferredSpeech& operator=(const TDeferredSpeech&) = delete;

  // Makes text the pending text and starts the 50 ms timer unless it runs.
  void Voice(const std::string& text);
  // The timer's event: stops the timer and says the pending text (Speak).
  void Timer1Timer();
  // Drops the pending text and stops the timer.
  void CancelPending();
  // Drops the pending text and frees the timer: called before the clock or the GUI toolkit goes.
  void FreeTimer();
  // True while a text waits to be said.
  bool Pending() const;

 private:
  std::string pending_;
  std::unique_ptr<ITimer> timer1_;
};

// The program's one deferred speech.
TDeferredSpeech& DeferredSpeech();

// DeferredSpeech().Voice(text).
void Voice(const std::string& text);

// Drops the pending deferred text and says text at once.
void SpeakNow(const std::string& text);

}  // namespace kiwa
