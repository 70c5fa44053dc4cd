// Runs a key script against whatever window is open, one step per turn of the event loop, so that
// the script goes on inside modal windows (each step is posted before the one before it may open
// a modal loop).
//
// Steps, one per line ("#" starts a comment line):
//   key <keys>         a key with modifiers to the focused widget ("Enter", "Esc", "Ctrl+F2")
//   type <text>        the characters of text typed one by one into the focused widget
//   wait <ms>          the fake clock moves on, firing the timers that fall due
//   touch <path>       creates an empty file (a signal to a program outside)
//   sleep <ms>         real milliseconds pass with the event loop running (messages from outside)
//   answer <button>    clicks the button of that text on the open box or dialog
//   inspect            prints the accessible name and description of the active window and the
//                      accessible names of its buttons
//   open <key> <text>  opens the window of a form key with a parameter text (\n for CR LF)
//   raise key          the next key to the focused widget raises an engine error in its handler
//   raise timer <ms>   a timer raises an engine error when it fires after ms
//   focus              prints the focused widget's name, whether it takes the input method, and
//                      for a one-line field its echo ("*" or plain) and text
//   close              closes the open modal window, else the active window
//   cell               prints the current cell of the grid Grid1 (row counted from 1, column,
//                      text) and the text of the memo pane Memo1
//   menu               prints the menu of the shown main window (names, captions, Tags, shortcuts)
//   pick <path>        clicks the menu item of the shown main window named by path: item names
//                      separated by "/", each looked for under the one before ("subsort0/S_2")
//   voice <text>       says text through the deferred speech (Voice)
//   state              prints the run mode, the data set and the user signed in at start-up
//   dump <table> [<columns>]  prints the rows of a table of the data set, or of mm_t, with all
//                      its columns or those of the comma list (table_dump.h)
//   log <text>         prints text
// Further steps are registered beside the windows they test (script_steps.h); each such file
// describes its own steps.
// When the script has run out while a window still waits, the driver says so and ends the run.
// With --startup the script starts once the main window is shown (or inside a box its creation
// shows). An "open" step prints FormResult and FormParam when its window has closed. With
// QuitWhenDone, the event loop ends once the last step has run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/fake_clock.h"

namespace kiwa {

class TScriptRunner {
 public:
  TScriptRunner(TFakeClock& clock, std::vector<std::string> steps);
  ~TScriptRunner();

  // Posts the first step.
  void Start();
  bool Finished() const { return next_ >= steps_.size(); }
  void QuitWhenDone() { quitWhenDone_ = true; }

 private:
  void RunNext();
  void CheckEnd(int rounds);
  void Run(const std::string& step);

  TFakeClock& clock_;
  std::vector<std::string> steps_;
  size_t next_ = 0;
  bool quitWhenDone_ = false;
  bool endChecked_ = false;
  std::vector<std::unique_ptr<ITimer>> timers_;
};

// The parameter text of an "open" step or the command line: "\n" becomes CR LF.
std::string UnescapeParam(const std::string& text);

}  // namespace kiwa
