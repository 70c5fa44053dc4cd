// kiwa3-formtest: runs kiwa3's start-up (--startup) or opens one window of kiwa3 by its form key,
// offscreen, on a fake clock, feeds it a key script (script_runner.h) and prints in order what was
// spoken (with the fake time in ms), every box with its answer, and at the end FormResult,
// FormParam and the rows of the tables named by --dump ("<table>" or "<table> <columns>",
// table_dump.h), in the order named.
//
//   kiwa3-formtest [--startup | --form <key> [--param <text>]] [--script <file>]
//                  [--root <folder>] [--computer <name>] [--now "yyyy/mm/dd hh:nn:ss"]
//                  [--dump <table>]...
//
// Without --startup and --form the script alone runs (its "open" steps open windows) and the
// driver ends after its last step.
// The internet probe asks nothing unless KIWA3_PROBE_URL is set.
// --param takes "\n" for CR LF. --root and --computer set KIWA3_ROOT and KIWA3_COMPUTERNAME.
// Exit status 0 when the run ended normally, 2 on wrong arguments.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/AVoiceUnit_K.h"
#include "app/core/app_settings.h"
#include "app/core/app_termination.h"
#include "app/core/clock.h"
#include "app/core/deferred_speech.h"
#include "app/core/fake_clock.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/ui.h"
#include "app/forms/handler_guard.h"
#include "app/forms/kiwa_application.h"
#include "app/forms/program_start.h"
#include "app/formtest/opener_doubles.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_runner.h"
#include "app/formtest/table_dump.h"
#include "app/formtest/timers_doubles.h"

namespace {

int Usage(const char* problem) {
  std::fprintf(
      stderr,
      "kiwa3-formtest: %s\nusage: kiwa3-formtest [--startup | --form <key> [--param <text>]] "
      "[--script <file>] [--root <folder>] [--computer <name>] [--now <date time>] "
      "[--dump <table>]...\n",
      problem);
  return 2;
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::string form, param, script, now = "2024/03/05 09:00:00";
  bool scriptGiven = false;
  bool startup = false;
  std::vector<std::string> dumps;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--startup") {
      startup = true;
      continue;
    }
    if (i + 1 >= argc) return Usage(("no value after " + option).c_str());
    std::string value = argv[++i];
    if (option == "--form") {
      form = value;
    } else if (option == "--param") {
      param = kiwa::UnescapeParam(value);
    } else if (option == "--script") {
      script = value;
      scriptGiven = true;
    } else if (option == "--root") {
      setenv("KIWA3_ROOT", value.c_str(), 1);
    } else if (option == "--computer") {
      setenv("KIWA3_COMPUTERNAME", value.c_str(), 1);
    } else if (option == "--now") {
      now = value;
    } else if (option == "--dump") {
      dumps.push_back(value);
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  if (!form.empty() && startup) return Usage("give either --startup or --form");
  kura::TDateTime start = 0;
  if (!kura::TryTextToDateTime(now, start)) return Usage("--now is no date and time");
  std::vector<std::string> steps;
  if (scriptGiven) {
    std::ifstream probe(script);
    if (!probe) return Usage(("cannot read " + script).c_str());
    steps = ReadLines(script);
  }

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kiwa::TKiwaApplication application(argc, argv);
  kiwa::TFakeClock clock(start);
  kiwa::TRecordingSpeech speech(clock);
  kiwa::TRecordingUi ui;
  clock.SetHandlerGuard([](const std::function<void()>& handler) { kiwa::RunHandler(handler); });
  kiwa::SetClock(&clock);
  kiwa::SetUi(&ui);
  kiwa::SetSpeech(&speech);
  kiwa::UseRecordingOpener();
  kiwa::UseRecordingAudio();
  if (std::getenv("KIWA3_PROBE_URL") == nullptr) kiwa::SetInternetProbeUrl("");

  // Only the program's own start-up ends with its last window; a script goes on after a window
  // closed.
  application.setQuitOnLastWindowClosed(false);
  // The program's first showing runs from the event loop, after the first step: an empty first
  // step lets the script start behind it.
  if (startup) steps.insert(steps.begin(), "log started");
  kiwa::TScriptRunner runner(clock, steps);
  runner.Start();
  if (startup) {
    kiwa::RunMainWindow(application);
    kiwa::LogLine(std::string("ended ") +
                  (kiwa::ApplicationTerminated() ? "terminated" : "closed"));
  } else if (form.empty()) {
    runner.QuitWhenDone();
    application.exec();
  } else if (!kiwa::EtcFormOpen(form, param)) {
    kiwa::LogLine("opened nothing for " + form);
  }
  // Steps left when the window closed run against nothing; say so rather than drop them.
  if (!runner.Finished()) kiwa::LogLine("script not finished when the window closed");
  if (!form.empty()) {
    kiwa::LogLine(std::string("FormResult ") + (kiwa::FormResult ? "true" : "false"));
    kiwa::LogLine("FormParam " + kiwa::LogText(kiwa::FormParam));
  }
  for (const std::string& table : dumps) kiwa::DumpTable(table);

  kiwa::DeferredSpeech().FreeTimer();
  kiwa::SetSpeech(nullptr);
  return 0;
}
