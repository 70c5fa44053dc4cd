// Steps of the export:
//   export <item> <mode> [<field>,...]  runs the export of the checked rows as the export item
//       (txtsave or csvsave) does once its settings window confirmed with the TEXT mode <mode>:
//       the grid's columns are copied, only the fields named stay marked (every one when none is
//       named), the files are written and the current row is spoken.
#include <sstream>

#include "app/core/comma_lists.h"
#include "app/core/export_records.h"
#include "app/forms/MainFormpf.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"

namespace kiwa {
namespace {

TScriptStep exportStep("export", [](const std::string& rest) {
  TMainForm* form = ScriptMainForm();
  if (form == nullptr) {
    LogLine("error: no main window");
    return;
  }
  std::istringstream words(rest);
  std::string item, mode, fields;
  words >> item >> mode >> fields;
  form->PrepareExportColumns();
  if (!fields.empty()) {
    for (TExportColumn& column : ExportColumns) {
      column.marked = CommaIndexOf(column.fieldName, fields) > 0;
    }
  }
  form->ExportChecked(item == "csvsave", mode);
  form->GridYmiageCon(" " + form->SpokenTitle());
});

}  // namespace
}  // namespace kiwa
