// What the record entry window takes from the rest of the program: the cell-width editing switch,
// the external editor, the desktop opener and the marks a change of data sets.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// Whether cell-width editing is on (the window then shows its menu 表示 with 入力幅変更).
bool EntryCellWidthEditing();

// The memo text in the external editor in mode "訂正" or "閲覧"; true with text replaced when the
// user confirmed a changed text.
bool EntryEditMemo(const std::string& mode, std::string& text);

// Opens the text of the url field with the desktop.
void EntryOpenItem(const std::string& text);

// After a save: the automatic backup is due and the list of dates with records stale; in the
// server edition the other computers are told (command is the entry window's command).
void EntryDataChanged(const std::string& command);

}  // namespace kiwa
