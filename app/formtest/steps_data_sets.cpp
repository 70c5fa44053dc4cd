// Steps of the data sets:
//   dataset             prints the data set in use (DataName), the database's folder, Haset.ini
//                       [データ] パス, the caption of info2, the items of the data-set menu (an
//                       item checked ends with "*") and whether the menu is enabled
#include <QAction>
#include <QMenu>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/file_helpers.h"
#include "app/forms/MainFormpf.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"
#include "engine/components/kura_database.h"

namespace kiwa {
namespace {

TScriptStep dataSetStep("dataset", [](const std::string&) {
  TMainForm* form = ScriptMainForm();
  if (form == nullptr) {
    LogLine("error: no main window");
    return;
  }
  QAction* menu = form->MenuItem("dataselect0");
  std::string items;
  for (QAction* item : menu->menu()->actions()) {
    items +=
        (items.empty() ? "" : ",") + item->text().toStdString() + (item->isChecked() ? "*" : "");
  }
  LogLine("dataset " + DataName + " | " + AD4->KuraDatabase1->Directory() + " | Haset " +
          ReadIniValue(ProgramFolder + "\\Haset.ini", "データ", "パス", "") + " | " +
          form->MenuItem("info2")->text().toStdString() + " | " + items +
          (menu->isEnabled() ? "" : " disabled"));
});

}  // namespace
}  // namespace kiwa
