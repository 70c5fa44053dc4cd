/*
 * Puts sounds in the log through one static recorder, which outlives the call because SetAudio
 * receives its address.
 */
#include "app/formtest/timers_doubles.h"

#include "app/core/alarm_ring.h"
#include "app/formtest/recording_doubles.h"

namespace kiwa {

void TRecordingAudio::Play(const std::string& fileName) { LogLine("sound " + fileName); }

void UseRecordingAudio() {
  static TRecordingAudio audio;
  SetAudio(&audio);
}

}  // namespace kiwa
