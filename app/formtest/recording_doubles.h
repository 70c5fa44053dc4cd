// The recording doubles of the test driver: speech that writes each text with the fake clock's
// time to the log, and a user interface that writes each box and its answer around the real box.
#pragma once

#include <string>

#include "app/core/fake_clock.h"
#include "app/forms/qt_ui.h"
#include "platform/speech/speech.h"

namespace kiwa {

// Writes one line to the driver's output at once.
void LogLine(const std::string& line);

// Texts collapsed to single blanks (blanks are pauses for the voice), line breaks shown as "\n".
std::string LogText(const std::string& text);

class TRecordingSpeech : public kura::ISpeech {
 public:
  explicit TRecordingSpeech(const TFakeClock& clock) : clock_(clock) {}
  void Speak(const std::string& text) override;
  void Stop() override {}

 private:
  const TFakeClock& clock_;
};

class TRecordingUi : public TQtUi {
 public:
  TBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                        TBoxButtons buttons) override;
};

}  // namespace kiwa
