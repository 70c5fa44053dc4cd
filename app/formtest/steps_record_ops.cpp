// Steps of the record operations:
//   selectmode <mode> [<index> [<second>]]  the list choice's mode and shared selection indexes
//   check <row> ...     checks data rows of the main window (rows counted from 1)
//   clipboard           prints the clipboard's text
//   exists <path>       prints whether the file of a Windows-form path exists
//   command <n>         runs command n of the main window (HensyuCon), as its menu item would
#include <QApplication>
#include <QClipboard>
#include <sstream>

#include "app/core/form_state.h"
#include "app/core/list_choice_rules.h"
#include "app/forms/MainFormpf.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"
#include "platform/os_paths.h"
#include "platform/shell/whole_files.h"

namespace kiwa {
namespace {

TScriptStep selectModeStep("selectmode", [](const std::string& rest) {
  std::istringstream words(rest);
  int index = 0, second = 0;
  words >> SelectMode >> index >> second;
  SelectIndex = index;
  SelectIndex2 = second;
});

TScriptStep checkStep("check", [](const std::string& rest) {
  TMainForm* form = ScriptMainForm();
  if (form == nullptr) {
    LogLine("error: no main window");
    return;
  }
  std::istringstream rows(rest);
  int row = 0;
  while (rows >> row) form->SetRowChecked(row, true);
});

TScriptStep commandStep("command", [](const std::string& rest) {
  TMainForm* form = ScriptMainForm();
  if (form == nullptr) {
    LogLine("error: no main window");
    return;
  }
  form->HensyuCon(std::stoi(rest), "");
});

TScriptStep clipboardStep("clipboard", [](const std::string&) {
  LogLine("clipboard " + LogText(QApplication::clipboard()->text().toStdString()));
});

TScriptStep existsStep("exists", [](const std::string& rest) {
  LogLine("exists " + rest + " " + (kura::PlainFileExists(rest) ? "yes" : "no"));
});

}  // namespace
}  // namespace kiwa
