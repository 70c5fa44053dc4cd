/*
 * Sends each speech call to the target chosen at that moment, with the desktop service as the
 * fallback.
 */
#include "app/core/AVoiceUnit_K.h"

#include <memory>

namespace kiwa {
namespace {

kura::ISpeech* chosenSpeech = nullptr;

kura::ISpeech& CurrentSpeech() {
  if (chosenSpeech != nullptr) return *chosenSpeech;
  // Built by the first call that finds no chosen target.
  static kura::TSpeechDispatcher desktopSpeech;
  return desktopSpeech;
}

}  // namespace

void Speak(const std::string& text) { CurrentSpeech().Speak(text); }

void StopSpeech() { CurrentSpeech().Stop(); }

void SetSpeech(kura::ISpeech* speech) { chosenSpeech = speech; }

}  // namespace kiwa
