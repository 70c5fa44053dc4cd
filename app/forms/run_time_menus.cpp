#include "app/forms/run_time_menus.h"

#include <QAction>
#include <QMenu>

#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/file_helpers.h"
#include "app/forms/handler_guard.h"
#include "platform/gui/qt_text.h"

namespace kiwa {

bool BuildDataSetMenu(QMenu* menu, const TMenuClick& click, QObject* form) {
  const std::string folders = ListSubfolders(DataRoot);
  const int count = CommaCount(folders);
  if (count <= 1) return false;
  menu->clear();
  for (int n = 1; n <= count; ++n) {
    const std::string name = GetCommaItem(folders, n);
    QAction* item = menu->addAction(kura::Q(name));
    item->setObjectName(kura::Q("S_" + std::to_string(n)));
    item->setProperty("Tag", 30 + n);
    item->setCheckable(true);
    item->setChecked(name == DataName);
    QObject::connect(item, &QAction::triggered, form,
                     [click, item] { RunHandler([&] { click(item); }); });
  }
  return true;
}

}  // namespace kiwa
