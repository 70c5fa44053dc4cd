// Menus of the main window that are built at run time from what is on disk or in the data set,
// the small menu utilities, and the openers of the field-definition window and the help.
// Every item carries its command number in the property "Tag" and runs the window's click handler
// given, guarded as every handler is (handler_guard.h). A click never changes an item's check mark
// by itself: the handler decides (CheckMenuByTag).
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QObject;

namespace kiwa {

// The click handler of a window's run-time items; it receives the item clicked.
using TMenuClick = std::function<void(QAction* sender)>;

// Empties menu; its items are deleted once control is back in the event loop, so that a handler
// may rebuild the menu of the item that was clicked.
void ClearRunTimeMenu(QMenu* menu);

// Appends an item named name with caption and Tag to menu, clicks going to click (connected in the
// context of form); a checkable item starts unchecked.
QAction* AddRunTimeItem(QMenu* menu, const std::string& name, const std::string& caption, int tag,
                        bool checkable, const TMenuClick& click, QObject* form);

// The data-set menu: when the data root (DataRoot) holds more than one data set (DataSetNames),
// menu is cleared and gets one item per data set, in name order: named "S_" + n, captioned with the
// name, Tag 30 + n, checked when the name is DataName. Answers true then; with one data set or none
// the menu stays as it is and the answer is false.
bool BuildDataSetMenu(QMenu* menu, const TMenuClick& click, QObject* form);

// The selection-list menu: menu is cleared and gets five items named "slistn" + n (n = 1..5),
// captioned with the shown names of those fields in FieldTable ("" for a field it lacks), Tag
// 14 + n.
void BuildSelectListMenu(QMenu* menu, const TMenuClick& click, QObject* form);

// A sort menu: the main one when menu is named "mainsort0", else the secondary one. Cleared, then
// one checkable item per field of FieldTable in its order, leaving out fields whose name holds
// "chk", the field "memo1" and, in the secondary menu, MainSortField. Items are named "M_" + n or
// "S_" + n (n counting the items), captioned with the field's 名称 or else its 規定, Tag n + 20
// (main) or n + 40 (secondary), and carry the field name (SortFieldOf). The main menu checks the
// item of MainSortField; when that is empty the item of the field "idno" (when there is one) is
// checked and MainSortField becomes "idno". The secondary menu checks the item of SubSortField.
void BuildSortMenu(QMenu* menu, const TMenuClick& click, QObject* form);

// The field name a sort item carries ("" for any other item).
std::string SortFieldOf(const QAction* item);

// Refills the run-time submenus of mainMenu with items whose clicks go to click: the top menu
// "hizukehen" with the date jumps of viewKind (when selector is empty or "1"; the jumps to the
// previous and next dates with records only when hideDataDateJumps is false), and within the top
// menu "show0" the submenus "hyojikeisikig" (view kinds), "kijunyoubig" (base weekday),
// "SyukeiTukiHen" (base month), "show1" (zoom) and "show2" (colour scheme), the k-th of them
// (k = 2 to 6) when selector is empty or holds the digit k. Items are named "A_" .. "F_" by kind
// followed by their number n from 1; Tags: date jumps their command + 11 (11 to 19), view kinds
// 20 + n, base weekdays 30 + n, base months 38 + n, zoom levels 50 + n, colour schemes 60 + n.
// Every item but the date jumps is checkable.
void BuildViewMenus(const std::string& selector, QMenuBar* mainMenu, bool hideDataDateJumps,
                    int viewKind, const TMenuClick& click, QObject* form);

// Checks every item of menu whose Tag is value (making it checkable) and unchecks the others;
// answers value.
int CheckMenuByTag(QMenu* menu, int value);

// 2 for true, 1 for false.
int BoolToMenuIndex(bool flag);

// FormParam := parameter; opens the field-definition window modally. False when it did not open
// (this build has no such window yet) or was cancelled.
bool ShowTeigiSetDialog(const std::string& parameter);

// When the help file (ProgramFolder + "\" + HelpFileName) exists: clears SelectMode and opens the
// help window modally; otherwise says "ヘルプファイル(" + HelpFileName + ")がありません" in a box
// captioned "確認".
void ShowHelp();

}  // namespace kiwa
