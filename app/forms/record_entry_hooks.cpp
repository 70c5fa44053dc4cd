#include "app/forms/record_entry_hooks.h"

#include "app/core/mm_table.h"

namespace kiwa {

bool EntryCellWidthEditing() { return false; }

bool EntryEditMemo(const std::string&, std::string&) { return false; }

void EntryOpenItem(const std::string&) {}

void EntryDataChanged(const std::string&) { MmExecMemo(kMarkAutoBackupSql, ""); }

}  // namespace kiwa
