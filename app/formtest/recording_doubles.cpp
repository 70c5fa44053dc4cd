/*
 * Writes what is spoken and asked to standard output as single lines, with LogText flattening the
 * texts so that line breaks inside them cannot split a log line.
 */
#include "app/formtest/recording_doubles.h"

#include <cstdio>

namespace kiwa {

void LogLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string LogText(const std::string& text) {
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
      // A break ends the run of blanks, so "a \t b\r\n c" becomes "a b\n c" with the break spelled
      // out.
      blank = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (!blank) out += ' ';
      blank = true;
      continue;
    }
    blank = false;
    out += c;
  }
  return out;
}

void TRecordingSpeech::Speak(const std::string& text) {
  LogLine("speech " + std::to_string(clock_.Elapsed()) + " " + LogText(text));
}

TBoxAnswer TRecordingUi::MessageBox(const std::string& text, const std::string& caption,
                                    TBoxButtons buttons) {
  std::string names;
  for (const std::string& name : BoxButtonNames(buttons))
    names += (names.empty() ? "" : ",") + name;
  // Logged before the box opens, since the call below waits for the answer and script steps may
  // log in between.
  LogLine("box " + LogText(caption) + " | " + LogText(text) + " | " + names);
  TBoxAnswer answer = TQtUi::MessageBox(text, caption, buttons);
  LogLine("answer " + BoxAnswerName(answer));
  return answer;
}

}  // namespace kiwa
