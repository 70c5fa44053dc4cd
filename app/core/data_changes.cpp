/*
 * Follows a stored change with a flag in memory and up to two database writes, holding back an
 * exception until both writes have had their turn.
 */
#include "app/core/data_changes.h"

#include <exception>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/mm_table.h"
#include "app/core/string_helpers.h"

namespace kiwa {

bool DataDatesStale = true;

std::string ChangeNoticeSql(const std::string& word, const std::string& computerName) {
  return "UPDATE SET_T SET S1=" + QuotedText(word) + " WHERE key='定義設定' AND S<>" +
         QuotedText(computerName);
}

void PostChangeNotice(const std::string& word) {
  AD4->SQLExec(ChangeNoticeSql(word, ComputerName));
}

void MarkAutoBackupDue() { MmExecMemo(kMarkAutoBackupSql, ""); }

void DataChanged(const std::string& noticeWord) {
  // Set before anything that can throw, so the list of dates still counts as stale when both
  // writes fail.
  DataDatesStale = true;
  std::exception_ptr failure;
  if (RunMode > 0 && !noticeWord.empty()) {
    try {
      PostChangeNotice(noticeWord);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    MarkAutoBackupDue();
  } catch (...) {
    // If the notice failed too, its exception is kept and this one is dropped.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kiwa
