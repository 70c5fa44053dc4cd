// The test driver's sound output: each wave file that the program plays is written to the log
// ("sound " + the file, Windows form), in order; nothing is played.
#pragma once

#include <string>

#include "platform/audio/audio.h"

namespace kiwa {

class TRecordingAudio : public kura::IAudio {
 public:
  void Play(const std::string& fileName) override;
  void Stop() override {}
};

// Makes a TRecordingAudio the program's sound output.
void UseRecordingAudio();

}  // namespace kiwa
