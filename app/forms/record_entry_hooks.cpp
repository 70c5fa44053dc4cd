/*
 * Forwards the record entry window's requests to the program's shared services; the one decision
 * made here is which editor takes the memo.
 */
#include "app/forms/record_entry_hooks.h"

#include "app/core/cell_width.h"
#include "app/core/data_changes.h"
#include "app/core/external_editor.h"
#include "app/core/item_opener.h"
#include "app/core/view_settings.h"

namespace kiwa {

bool EntryCellWidthEditing() { return CellWidthEditing; }

bool EntryEditMemo(const std::string& mode, std::string& text) {
  if (EditorNo == 1) return EditInMemoWindow(mode, text);
  const std::string result = OpenInEditor(mode, text);
  // In mode 閲覧 text stays untouched whatever the editor gave back.
  if (mode == "閲覧" || result == text) return false;
  text = result;
  return true;
}

void EntryOpenItem(const std::string& text) { OpenItem(text); }

void EntryDataChanged(const std::string& command) { DataChanged(command); }

}  // namespace kiwa
