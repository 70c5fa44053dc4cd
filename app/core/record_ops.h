// The group operations on the checked rows of a record grid: cut (to the trash, remembering the
// ids), copy (remembering the ids), paste (new records on a date copied from the remembered ones,
// memo included, the sources untouched) and delete (to the trash), and the storing of a record's
// memo edited elsewhere. Each write runs in one transaction through the data module; a failure is
// rolled back and raises "ロールバックしました:" + the engine's message, with nothing spoken and no
// notice posted. After a stored change the data-change steps follow (data_changes.h).
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/field_table.h"
#include "app/core/main_grid.h"

namespace kiwa {

// The comma list of the record ids of the last cut or copy; lives for the whole run and is
// replaced by every cut or copy (a failed cut leaves it empty).
extern std::string CopiedIds;

// A name that may stand in a statement as a column: letters, digits and "_" only. The field
// names come from the settings row, which another program could have written.
bool IsPlainColumnName(const std::string& name);

// The record ids of the checked data rows of grid, from the top (rows without a record skipped).
std::vector<int64_t> CheckedRecordIds(const TMainGrid& grid);

// The ids as a comma list ("3,8,12").
std::string IdList(const std::vector<int64_t>& ids);

// The "|"-separated script that moves the records ids to the trash.
std::string TrashScript(const std::vector<int64_t>& ids);

// The "|"-separated script that copies the records of the comma list ids to date: the fields of
// fields in their order but idno and timeline (and any name that is no plain column name), and the
// date as timeline. "" when ids is empty.
std::string PasteScript(const Gdat& fields, const std::string& ids, int32_t date);

// Cut (cut true: to the trash, notice 切り取り) or copy of the records ids; CopiedIds := ids
// (empty when the cut fails); speaks the count + "件の" + ("切り取り" when cutting) + "コピー".
void CutRecords(const std::vector<int64_t>& ids, bool cut);
// CutRecords of the checked rows of grid.
void CutCheckedRecords(const TMainGrid& grid, bool cut);

// Moves the records ids to the trash (notice データ削除) and speaks the count + "件の削除".
void DeleteRecords(const std::vector<int64_t>& ids);
// DeleteRecords of the checked rows of grid.
void DeleteCheckedRecords(const TMainGrid& grid);

// Copies the records of CopiedIds to date (notice 貼り付け) and speaks the number of ids +
// "件の貼り付け".
void PasteRecords(int32_t date);

// Stores text as the memo of record idno (notice 訂正) and returns text.
std::string SaveEditedMemo(int64_t idno, const std::string& text);

}  // namespace kiwa
