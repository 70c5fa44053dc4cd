// The rules of the list-choice dialog (the window itself is in app/forms): the lines it shows for
// each mode, and what Enter on a line does.
//
// Modes (SelectMode) and their parameter (FormParam):
//   単語リスト  the text of the word file; one line per word; answer: the chosen line.
//   定義ソート  a comma list of names; each name followed by " の上", " 現在の位置" or " の下"
//               relative to the current position SelectIndex; answer "変更" and SelectIndex :=
//               the chosen line, after a question.
//   選択ソート  a comma list of names, one of them holding "現在の位置"; answer: the chosen line's
//               number, after a question.
//   データコピー "first,last" dates (yyyymmdd); one line per date from first to last (at most
//               kMaxDateLines); answer: the chosen date as yyyymmdd.
// Line numbers (SelectIndex, the answers) count from 1.
//
// Pure functions apart from the date conversions; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace kiwa {

inline constexpr int kMaxDateLines = 3700;

// The second index of the definition sort (the line that may not take the current one's place
// from one side); 0 when none. Set by the caller before opening, reset by the dialog on closing.
extern int SelectIndex2;

struct TListChoice {
  std::string caption;             // the caption spoken on opening
  std::vector<std::string> lines;  // the lines shown
  int selected = 0;                // the line selected first (0 when there is none)
  std::string spoken;              // spoken on opening
  std::string message;             // a box shown on opening when not empty (caption "確認")
};

// The lines of mode for parameter; current is the shared selection index (the sort modes).
TListChoice ListChoiceLines(const std::string& mode, const std::string& parameter, int current,
                            const std::string& productTitle);

struct TListChoiceOutcome {
  std::string message;   // shown (caption "確認"); the dialog stays
  std::string question;  // asked (caption "確認", Yes/No) first; No keeps the dialog open
  bool close = false;    // the dialog closes confirmed with the answer below
  std::string formParam;
  bool setSelectIndex = false;
  int selectIndex = 0;
};

// Enter on line chosen (from 1) of choice. current: SelectIndex; second: SelectIndex2.
TListChoiceOutcome ListChoiceEnter(const std::string& mode, const std::string& parameter,
                                   const TListChoice& choice, int chosen, int current, int second);

}  // namespace kiwa
