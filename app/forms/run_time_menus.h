// Menus of the main window that are built at run time from what is on disk or in the data set.
// Every item carries its command number in the property "Tag" and runs the window's one click
// handler, guarded as every handler is (handler_guard.h).
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>

class QAction;
class QMenu;
class QObject;

namespace kiwa {

// The click handler of a window's run-time items; it receives the item clicked.
using TMenuClick = std::function<void(QAction* sender)>;

// The data-set menu: when the data root (DataRoot) holds more than one entry, menu is cleared and
// gets one item per entry, in listing order: named "S_" + n, captioned with the name, Tag 30 + n,
// checked when the name is DataName, clicks going to click (connected in the context of form).
// Answers true then; with one entry or none the menu stays as it is and the answer is false.
bool BuildDataSetMenu(QMenu* menu, const TMenuClick& click, QObject* form);

}  // namespace kiwa
