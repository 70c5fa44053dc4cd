// Speech for both programs: every spoken word goes through Speak, and StopSpeech silences it.
//
// The texts go to an ISpeech (platform/speech/speech.h): by default the desktop's speech service,
// created on first use; tests and other front ends put their own in its place with SetSpeech.
// Calls have no result: a computer without a speech service runs silently.
//
// Thread-safety: the calls are meant for the GUI thread; SetSpeech must not race with Speak.
#pragma once

#include <string>

#include "platform/speech/speech.h"

namespace kiwa {

// Stops what is being said and says text at once.
void Speak(const std::string& text);

// Stops speech at once.
void StopSpeech();

// Makes speech the target of Speak and StopSpeech (not owned; it must outlive its use); nullptr
// goes back to the desktop's speech service.
void SetSpeech(kura::ISpeech* speech);

}  // namespace kiwa
