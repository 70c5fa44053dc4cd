/*
 * One pending string and one timer, made on the first Voice, carry the deferred texts; the timer's
 * event hands the string to Speak, while SpeakNow clears both and calls Speak itself.
 */
#include "app/core/deferred_speech.h"

#include "app/core/AVoiceUnit_K.h"

namespace kiwa {

void TDeferredSpeech::Voice(const std::string& text) {
  pending_ = text;
  if (!timer1_) {
    timer1_ = Clock().NewTimer();
    timer1_->SetInterval(50);
    timer1_->SetHandler([this] { Timer1Timer(); });
  }
  if (!timer1_->IsActive()) timer1_->Start();
}

void TDeferredSpeech::Timer1Timer() {
  // Stopped before speaking, so that Pending is false again and the next Voice starts a new wait.
  if (timer1_) timer1_->Stop();
  Speak(pending_);
}

void TDeferredSpeech::CancelPending() {
  pending_.clear();
  if (timer1_) timer1_->Stop();
}

void TDeferredSpeech::FreeTimer() {
  pending_.clear();
  timer1_.reset();
}

bool TDeferredSpeech::Pending() const { return timer1_ != nullptr && timer1_->IsActive(); }

TDeferredSpeech& DeferredSpeech() {
  static TDeferredSpeech speech;
  return speech;
}

void Voice(const std::string& text) { DeferredSpeech().Voice(text); }

void SpeakNow(const std::string& text) {
  DeferredSpeech().CancelPending();
  Speak(text);
}

}  // namespace kiwa
