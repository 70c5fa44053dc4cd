// The main window's data sets (the menu of the data root's data sets, switching to another, the
// data root opened on the desktop) and word list editing.
#include <QAction>
#include <QMenu>

#include "app/core/AD4PF.h"
#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/data_sets.h"
#include "app/core/item_opener.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/run_time_menus.h"
#include "platform/gui/qt_text.h"

namespace kiwa {

using kura::Q;

void TMainForm::RebuildDataSetMenu() {
  QAction* dataSets = MenuItem("dataselect0");
  // The items have a handler of their own: their Tags (30 + n) would be other commands of
  // etcclick once there are more than twenty data sets.
  dataSets->setEnabled(BuildDataSetMenu(
      dataSets->menu(), [this](QAction* item) { DataSetClick(item); }, this));
}

void TMainForm::DataSetClick(QAction* item) {
  FlushPeriodRefill();
  SwitchDataSet(item->text().toStdString());
  GridYmiageCon(" " + spokenTitle_);
}

void TMainForm::SwitchDataSet(const std::string& name) {
  const bool changed = ChangeDataSet(name);
  // The menu shows the data sets there are now, the one in use checked.
  RebuildDataSetMenu();
  if (!changed) return;
  MenuItem("info2")->setText(Q("現データ　" + DataPath));
  BuildSelectListItems();
  MenuItem("gomig")->setEnabled(AD4->SQLDataChk("SELECT * FROM yotei_t WHERE DELCHK=True"));
  GridSet();
  DataHyoji(0);
}

void TMainForm::OpenDataRoot() { OpenItem(DataRoot); }

void TMainForm::EditWordList() { AD4->Tangohensyu("tango"); }

}  // namespace kiwa
