// Steps of the test driver's key scripts that live beside the window they test: each file
// registers its steps by their first word with a static TScriptStep, and the script runner looks
// a step's word up here after its own steps.
//
// Thread-safety: registration runs during static initialisation; lookups on the GUI thread.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace kiwa {
class TMainForm;
}

namespace kiwa {

// A step's handler gets the text after the step's first word (empty when there is none).
using TScriptStepHandler = std::function<void(const std::string& rest)>;

// Registers handler for the steps whose first word is word.
// REQUIRES: no other step has that word.
struct TScriptStep {
  TScriptStep(const std::string& word, TScriptStepHandler handler);
};

// The handler of word; nullptr when no step registered it.
const TScriptStepHandler* FindScriptStep(const std::string& word);

// The open modal window, else the active window, else the one shown top-level window.
QWidget* ScriptActiveWindow();
// The widget that receives keys: the focused one, else the active window's focus widget.
QWidget* ScriptKeyTarget();
// The shown main window that is not an extraction result; nullptr when there is none.
TMainForm* ScriptMainForm();

}  // namespace kiwa
