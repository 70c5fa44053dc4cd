/*
 * Carries out cut, copy, paste and delete on records of yotei_t by building scripts of
 * "|"-separated statements and handing them to AD4. The grid's checked rows become a list of ids,
 * which cut and copy keep in CopiedIds for a later paste. Stored changes are followed by the
 * notice and then the speech, so an exception from the write skips both.
 */
#include "app/core/record_ops.h"

#include <cctype>

#include "app/core/AD4PF.h"
#include "app/core/comma_lists.h"
#include "app/core/data_changes.h"
#include "app/core/deferred_speech.h"

namespace kiwa {

bool IsPlainColumnName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // The cast to unsigned char keeps std::isalnum defined for bytes of multibyte text, and the
    // 0x80 limit refuses them even if the locale calls them letters.
    if (!(std::isalnum(c) || c == '_') || c >= 0x80) return false;
  }
  return true;
}

std::string CopiedIds;

std::vector<int64_t> CheckedRecordIds(const TMainGrid& grid) {
  std::vector<int64_t> ids;
  if (grid.RecordCount() == 0) return ids;
  for (int row = 1; row <= grid.RowCount(); ++row) {
    // Rows count from 1. An id of 0 or less marks a row without a stored record.
    if (grid.IsChecked(row) && grid.RowData(row).idno > 0) ids.push_back(grid.RowData(row).idno);
  }
  return ids;
}

std::string IdList(const std::vector<int64_t>& ids) {
  std::string list;
  for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return list;
}

std::string TrashScript(const std::vector<int64_t>& ids) {
  std::string script;
  for (int64_t id : ids) {
    // Records are only flagged by delchk, not removed from the table.
    script += (script.empty() ? "" : "|") +
              std::string("UPDATE yotei_t SET delchk=true WHERE idno=") + std::to_string(id);
  }
  return script;
}

std::string PasteScript(const Gdat& fields, const std::string& ids, int32_t date) {
  std::string names;
  for (const mmc& field : fields) {
    // The source's idno must not be copied into the new record, and timeline is supplied from date
    // instead.
    if (field.fieldName == "idno" || field.fieldName == "timeline") continue;
    if (!IsPlainColumnName(field.fieldName)) continue;
    names += (names.empty() ? "" : ",") + field.fieldName;
  }
  std::string script;
  const int count = CommaCount(ids);
  for (int i = 1; i <= count; ++i) {
    const std::string id = GetCommaItem(ids, i);
    // The id goes into the statement as text, so anything but digits is skipped.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string columns = names.empty() ? std::string() : names + ",";
    // With the field memo1, date D and id 3 this gives "INSERT INTO yotei_t (memo1,timeline)
    // SELECT memo1,D FROM yotei_t WHERE idno=3".
    script += (script.empty() ? "" : "|") + std::string("INSERT INTO yotei_t (") + columns +
              "timeline) SELECT " + columns + std::to_string(date) +
              " FROM yotei_t WHERE idno=" + id;
  }
  return script;
}

void CutCheckedRecords(const TMainGrid& grid, bool cut) { CutRecords(CheckedRecordIds(grid), cut); }

void CutRecords(const std::vector<int64_t>& ids, bool cut) {
  // Cleared before the write, so that a cut that throws does not leave ids of an earlier copy to
  // be pasted.
  CopiedIds.clear();
  if (cut && !ids.empty()) AD4->SqlallSave(TrashScript(ids));
  CopiedIds = IdList(ids);
  if (cut) DataChanged(kNoticeCut);
  Voice(std::to_string(ids.size()) + "件の" + (cut ? "切り取り" : "") + "コピー");
}

void DeleteCheckedRecords(const TMainGrid& grid) { DeleteRecords(CheckedRecordIds(grid)); }

void DeleteRecords(const std::vector<int64_t>& ids) {
  // An empty list writes nothing, yet the notice is still posted and a count of 0 spoken.
  if (!ids.empty()) AD4->SqlallSave(TrashScript(ids));
  DataChanged(kNoticeDelete);
  Voice(std::to_string(ids.size()) + "件の削除");
}

void PasteRecords(int32_t date) {
  // CopiedIds is not cleared, so the same records can be pasted again on other dates.
  const std::string script = PasteScript(FieldTable, CopiedIds, date);
  if (!script.empty()) AD4->SqlallSave(script);
  DataChanged(kNoticePaste);
  Voice(std::to_string(CommaCount(CopiedIds)) + "件の貼り付け");
}

std::string SaveEditedMemo(int64_t idno, const std::string& text) {
  // The memo travels as a parameter, so quotes and line breaks in it cannot disturb the statement.
  AD4->ParamdataSave("UPDATE yotei_t SET memo1=:memo WHERE idno=" + std::to_string(idno), "memo",
                     {text});
  DataChanged(kNoticeEdit);
  return text;
}

}  // namespace kiwa
