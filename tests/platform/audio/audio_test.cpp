// Sound output on libcanberra, as the tests meet it: a machine without a sound device (or without
// a sound server). Playing must then be silent and harmless, and a missing file is never handed to
// the sound system.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace kiwa_test {
namespace {

// A valid WAV file of a tenth of a second of silence (8 kHz, 8 bit, mono).
void WriteSilence(const std::filesystem::path& path) {
  const uint32_t samples = 800;
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  std::string bytes = "RIFF" + u32(36 + samples) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                      u32(8000) + u32(8000) + u16(1) + u16(8) + "data" + u32(samples) +
                      std::string(samples, static_cast<char>(0x80));
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CanberraAudio, PlayingWithoutASoundDeviceIsSilentAndHarmless) {
  TempFolder folder;
  std::filesystem::create_directories(folder.DriveC() / "wave");
  WriteSilence(folder.DriveC() / "wave" / "beep.wav");
  std::ofstream(folder.DriveC() / "wave" / "broken.wav") << "not a wave";
  kura::TCanberraAudio audio;
  // Missing files and folders are not handed over.
  audio.Play("c:\\wave\\missing.wav");
  audio.Play("c:\\wave");
  audio.Play("");
  EXPECT_EQ(audio.Started(), 0);
  // Whatever the machine has, these return at once and raise nothing; a new sound cancels the
  // one before.
  for (int i = 0; i < 3; ++i) {
    audio.Play("c:\\wave\\beep.wav");
    audio.Play("c:\\wave\\broken.wav");
  }
  audio.Stop();
  audio.Stop();
}

}  // namespace
}  // namespace kiwa_test
