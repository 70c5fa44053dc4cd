/*
 * Fills menus from comma lists, fixed tables and FieldTable, and opens the field-definition and
 * help windows. The builders empty a menu with ClearRunTimeMenu and append through AddRunTimeItem,
 * which ties the click to the caller's handler. That handler can tell items apart by Tag and move
 * the mark with CheckMenuByTag. BuildSortMenu shares MainSortField and SubSortField with the rest
 * of the program and may set the first, so the main sort menu has to be built before the secondary
 * one.
 */
#include "app/forms/run_time_menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/data_sets.h"
#include "app/core/field_table.h"
#include "app/core/file_helpers.h"
#include "app/core/form_state.h"
#include "app/core/ui.h"
#include "app/core/view_settings.h"
#include "app/forms/handler_guard.h"
#include "platform/gui/qt_text.h"
#include "platform/shell/whole_files.h"

namespace kiwa {
namespace {

// The property of a sort item that holds its field name.
constexpr const char* kSortFieldProperty = "SortField";

// One date jump: its caption and its command (the item's Tag less 11).
struct TDateJump {
  const char* caption;
  int command;
};

// The date jumps of the view kinds 1 to 4; the last two of each (to the previous and next dates
// with records) are left out when those jumps are hidden.
const std::vector<TDateJump>& DateJumpsOf(int viewKind) {
  // A command keeps its role in the four lists (3 and 4 go one step back and forward), which
  // leaves gaps: kinds 2 to 4 have no 0 and 1, and kind 4 has no 5 and 6 either.
  static const std::vector<TDateJump> kJumps[4] = {
      {{"何日前後(&P) マイナスで前　プラスで後に移動", 0},
       {"日付ジャンプ(&J)   Ctrl+J", 1},
       {"本日に戻る(&H)   Ctrl+Shift+Home", 2},
       {"１日前へ(&E)   PageUp", 3},
       {"１日後へ(&L)  PageDown", 4},
       {"１週間前へ(&U)   Ctrl+PageUp", 5},
       {"１週間後へ(&D)   Ctrl+PageDown", 6},
       {"前のデータ登録日へ(&B)   Ctrl+上矢印キー", 7},
       {"次のデータ登録日へ(&T)   Ctrl+下矢印キー", 8}},
      {{"本週に戻る(&H)   Ctrl+Shift+Home", 2},
       {"１週前へ(&E)   PageUp", 3},
       {"１週後へ(&L)  PageDown", 4},
       {"４週間前へ(&U)   Ctrl+PageUp", 5},
       {"４週間後へ(&D)   Ctrl+PageDown", 6},
       {"前のデータ登録週へ(&B)   Ctrl+上矢印キー", 7},
       {"次のデータ登録週へ(&T)   Ctrl+下矢印キー", 8}},
      {{"本月に戻る(&H)   Ctrl+Shift+Home", 2},
       {"１ヶ月前へ(&E)   PageUp", 3},
       {"１ヶ月後へ(&L)  PageDown", 4},
       {"１年前へ(&U)   Ctrl+PageUp", 5},
       {"１年後へ(&D)   Ctrl+PageDown", 6},
       {"前のデータ登録月へ(&B)   Ctrl+上矢印キー", 7},
       {"次のデータ登録月へ(&T)   Ctrl+下矢印キー", 8}},
      {{"本年に戻る(&H)   Ctrl+Shift+Home", 2},
       {"１年前へ(&E)   PageUp", 3},
       {"１年後へ(&L)  PageDown", 4},
       {"前のデータ登録年へ(&B)   Ctrl+上矢印キー", 7},
       {"次のデータ登録年へ(&T)   Ctrl+下矢印キー", 8}}};
  static const std::vector<TDateJump> kNone;
  // Any other view kind gets the empty list, so its date menu ends up cleared.
  return viewKind >= 1 && viewKind <= 4 ? kJumps[viewKind - 1] : kNone;
}

// The submenus of show0 refilled by kind 2 to 6, with their entries.
struct TViewSubmenu {
  const char* name;
  const char* entries;
};
// The position in this array is the kind less 2, and an entry's place in its comma list decides
// its Tag, so reordering either changes what a click means.
constexpr TViewSubmenu kViewSubmenus[] = {
    {"hyojikeisikig", "日間表示(&D),週間表示(&W),月間表示(&M),年間表示(&Y),期間設定入力"},
    {"kijunyoubig", "日曜日(&S),月曜日(&M),火曜日(&T),水曜日(&W),木曜日(&S),金曜日(&F)"},
    {"SyukeiTukiHen", "１月,２月,３月,４月,５月,６月,７月,８月,９月,１０月,１１月,１２月"},
    {"show1", "(0)標準,(1)拡大1,(2)拡大2,(3)拡大3,(4)拡大4,(5)拡大5,(6)拡大6,(7)拡大7"},
    {"show2", "白黒,白黒反転,黒黄,黒黄反転,黒緑,黒緑反転,青黄,青黄反転"},
};
constexpr const char* kViewItemPrefixes = "A_,B_,C_,D_,E_,F_";

// The selector is a set of digits: "24" names kinds 2 and 4.
bool SelectorNames(const std::string& selector, int kind) {
  return selector.empty() || selector.find(static_cast<char>('0' + kind)) != std::string::npos;
}

// Refills menu with the entries of kind (2 to 6).
void FillViewSubmenu(QMenu* menu, int kind, const std::string& entries, const TMenuClick& click,
                     QObject* form) {
  ClearRunTimeMenu(menu);
  const std::string prefix = GetCommaItem(kViewItemPrefixes, kind);
  const int count = CommaCount(entries);
  for (int n = 1; n <= count; ++n) {
    // Twelve months at n + 40 would take Tags 41 to 52 and collide with zoom levels 51 and 52; n +
    // 38 gives 39 to 50 instead.
    const int tag = kind == 4 ? n + 38 : n + 10 * kind;
    AddRunTimeItem(menu, prefix + std::to_string(n), GetCommaItem(entries, n), tag, true, click,
                   form);
  }
}

void FillDateJumps(QMenu* menu, bool hideDataDateJumps, int viewKind, const TMenuClick& click,
                   QObject* form) {
  ClearRunTimeMenu(menu);
  int n = 0;
  for (const TDateJump& jump : DateJumpsOf(viewKind)) {
    if (hideDataDateJumps && jump.command >= 7) continue;
    ++n;
    // The name counts the items shown while the Tag follows the command: the first jump of the
    // week view is A_1 with Tag 13 (2 + 11).
    AddRunTimeItem(menu, "A_" + std::to_string(n), jump.caption, jump.command + 11, false, click,
                   form);
  }
}

}  // namespace

void ClearRunTimeMenu(QMenu* menu) {
  // actions() returns its own list, so removing items does not disturb the loop.
  for (QAction* item : menu->actions()) {
    menu->removeAction(item);
    // An action that belongs to another object is taken out of the menu but not deleted.
    if (item->parent() == menu) item->deleteLater();
  }
}

QAction* AddRunTimeItem(QMenu* menu, const std::string& name, const std::string& caption, int tag,
                        bool checkable, const TMenuClick& click, QObject* form) {
  // The menu as parent is what lets ClearRunTimeMenu delete the item later.
  auto* item = new QAction(kura::Q(caption), menu);
  item->setObjectName(kura::Q(name));
  item->setProperty("Tag", tag);
  item->setCheckable(checkable);
  menu->addAction(item);
  // The lambda holds a copy of click, so the caller's function object may go away; the connection
  // ends when form or item is destroyed.
  QObject::connect(item, &QAction::triggered, form, [click, item] {
    // The toolkit has toggled the mark already: give it back, the handler sets the marks.
    if (item->isCheckable()) item->setChecked(!item->isChecked());
    RunHandler([&] { click(item); });
  });
  return item;
}

bool BuildDataSetMenu(QMenu* menu, const TMenuClick& click, QObject* form) {
  const std::string folders = DataSetNames();
  const int count = CommaCount(folders);
  if (count <= 1) return false;
  ClearRunTimeMenu(menu);
  for (int n = 1; n <= count; ++n) {
    const std::string name = GetCommaItem(folders, n);
    QAction* item = AddRunTimeItem(menu, "S_" + std::to_string(n), name, 30 + n, true, click, form);
    // Setting the mark emits toggled, not triggered, so click does not run here.
    item->setChecked(name == DataName);
  }
  return true;
}

void BuildSelectListMenu(QMenu* menu, const TMenuClick& click, QObject* form) {
  ClearRunTimeMenu(menu);
  for (int n = 1; n <= 5; ++n) {
    const std::string field = "slistn" + std::to_string(n);
    AddRunTimeItem(menu, field, teiginamesyutoku(field), 14 + n, false, click, form);
  }
}

void BuildSortMenu(QMenu* menu, const TMenuClick& click, QObject* form) {
  const bool isMain = menu->objectName() == "mainsort0";
  ClearRunTimeMenu(menu);
  // This and mainUnset are read before the loop, because the loop itself may assign MainSortField.
  const std::string checkedField = isMain ? MainSortField : SubSortField;
  const bool mainUnset = isMain && MainSortField.empty();
  int n = 0;
  for (const mmc& field : FieldTable) {
    if (field.fieldName.find("chk") != std::string::npos || field.fieldName == "memo1") continue;
    // With MainSortField still empty nothing is left out here; building the main menu first sets
    // it to "idno" if that field exists.
    if (!isMain && field.fieldName == MainSortField) continue;
    ++n;
    const std::string caption = field.shownName.empty() ? field.defaultName : field.shownName;
    QAction* item = AddRunTimeItem(menu, (isMain ? "M_" : "S_") + std::to_string(n), caption,
                                   n + (isMain ? 20 : 40), true, click, form);
    // Skipped fields make n differ from the position in FieldTable, so the item carries the field
    // name itself.
    item->setProperty(kSortFieldProperty, kura::Q(field.fieldName));
    if (mainUnset && field.fieldName == "idno") {
      item->setChecked(true);
      MainSortField = "idno";
    } else if (!mainUnset && field.fieldName == checkedField) {
      item->setChecked(true);
    }
  }
}

std::string SortFieldOf(const QAction* item) {
  return item->property(kSortFieldProperty).toString().toStdString();
}

void BuildViewMenus(const std::string& selector, QMenuBar* mainMenu, bool hideDataDateJumps,
                    int viewKind, const TMenuClick& click, QObject* form) {
  for (QAction* top : mainMenu->actions()) {
    if (top->menu() == nullptr) continue;
    // The date jumps want exactly "1", whereas the submenus of show0 look for their digit: "13"
    // refills kijunyoubig alone.
    if (top->objectName() == "hizukehen" && (selector.empty() || selector == "1")) {
      FillDateJumps(top->menu(), hideDataDateJumps, viewKind, click, form);
    } else if (top->objectName() == "show0") {
      for (QAction* sub : top->menu()->actions()) {
        if (sub->menu() == nullptr) continue;
        for (int kind = 2; kind <= 6; ++kind) {
          const TViewSubmenu& submenu = kViewSubmenus[kind - 2];
          if (sub->objectName() == submenu.name && SelectorNames(selector, kind)) {
            FillViewSubmenu(sub->menu(), kind, submenu.entries, click, form);
          }
        }
      }
    }
  }
}

int CheckMenuByTag(QMenu* menu, int value) {
  for (QAction* item : menu->actions()) {
    const QVariant tag = item->property("Tag");
    // An item without a Tag would read as 0, so the validity test keeps it from matching value 0.
    const bool match = tag.isValid() && tag.toInt() == value;
    if (match) item->setCheckable(true);
    item->setChecked(match);
  }
  return value;
}

int BoolToMenuIndex(bool flag) { return flag ? 2 : 1; }

bool ShowTeigiSetDialog(const std::string& parameter) {
  FormParam = parameter;
  // Reset first, so that a true left by an earlier window cannot pass for a confirmation when this
  // one is cancelled.
  FormResult = false;
  return Ui().OpenForm("TCTeigiSetF") && FormResult;
}

void ShowHelp() {
  if (!kura::PlainFileExists(ProgramFolder + "\\" + HelpFileName)) {
    // SelectMode keeps its value on this path.
    ShowBox("ヘルプファイル(" + HelpFileName + ")がありません", "確認");
    return;
  }
  SelectMode.clear();
  Ui().OpenForm("TAHelpF");
}

}  // namespace kiwa
