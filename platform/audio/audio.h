// Sound output: wave files played asynchronously through the desktop's sound system (libcanberra,
// which plays through PulseAudio or ALSA).
//
// Play starts a file and returns at once; a new Play cancels the sound still playing, so only one
// sound of the program plays at a time. A missing file, a file that cannot be read and a computer
// without a sound device are silent: nothing is raised and nothing is reported to the user (the
// first failure to reach the sound system is said once on standard error).
//
// Thread-safety: a TCanberraAudio may be used from any thread; calls are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace kura {

// What the application needs of sound; tests put a recording double in its place.
class IAudio {
 public:
  virtual ~IAudio() = default;
  // Cancels the sound playing and starts the wave file fileName (Windows form, os_paths.h).
  virtual void Play(const std::string& fileName) = 0;
  // Cancels the sound playing.
  virtual void Stop() = 0;
};

class TCanberraAudio : public IAudio {
 public:
  TCanberraAudio();
  ~TCanberraAudio() override;
  TCanberraAudio(const TCanberraAudio&) = delete;
  TCanberraAudio& operator=(const TCanberraAudio&) = delete;

  void Play(const std::string& fileName) override;
  void Stop() override;

  // The number of sounds handed to the sound system and accepted by it (for tests: 0 on a
  // computer without a sound device).
  int Started();

 private:
  struct Context;
  // Creates the context on first use; false when the sound system cannot be reached.
  // Caller holds mutex_.
  bool EnsureContext();

  std::mutex mutex_;
  std::unique_ptr<Context> context_;
  bool failed_ = false;
  int started_ = 0;
};

}  // namespace kura
