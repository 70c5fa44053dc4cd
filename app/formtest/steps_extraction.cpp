// Steps of the extraction:
//   extract <all|any> | <fields> | <where> [| <pattern> ...]
//       runs the extraction over yotei_t keyed by idno (fields: the comma list of the fields that
//       carry the patterns, one pattern per field) and prints "extraction <count>"; when it marked
//       rows, opens the extraction-result window with the WHERE text, as the condition window does.
//       The window's start-up is posted when it shows, after the script's next step: scripts give
//       it one step (wait 0) before they look at it.
//   caption    prints the title of the window the keys go to
#include <QWidget>
#include <string>
#include <vector>

#include "app/core/comma_lists.h"
#include "app/core/extraction.h"
#include "app/core/form_dispatch.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"
#include "engine/library/text_scan.h"

namespace kiwa {
namespace {

TScriptStep extractStep("extract", [](const std::string& rest) {
  std::vector<std::string> items;
  for (int i = 1; i <= SepCount(rest, "|"); ++i) {
    items.emplace_back(kura::TrimBlanks(GetSepItem(rest, "|", i)));
  }
  if (items.size() < 3 || (items[0] != "all" && items[0] != "any")) {
    LogLine("error: extract <all|any> | <fields> | <where> [| <pattern> ...]");
    return;
  }
  const std::vector<std::string> patterns(items.begin() + 3, items.end());
  const int count =
      RunExtraction("idno", items[2], items[1], "yotei_t", patterns, items[0] == "all");
  LogLine("extraction " + std::to_string(count));
  if (count > 0) EtcFormOpen("メイン", items[2]);
});

TScriptStep captionStep("caption", [](const std::string&) {
  QWidget* window = ScriptActiveWindow();
  LogLine("caption " + (window != nullptr ? window->windowTitle().toStdString() : "none"));
});

}  // namespace
}  // namespace kiwa
