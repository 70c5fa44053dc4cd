/*
 * Runs the statements on mm_t, each inside a wrapper that switches the data module's folder when
 * RunMode is not above 0. The work runs before the wrapper returns, so results come back through
 * captured local variables. Wrapped calls must not be nested: the inner one would switch back to
 * DataPath while the outer work still needs ProgramFolder.
 */
#include "app/core/mm_table.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/string_helpers.h"

namespace kiwa {

void OnMmTable(const std::function<void()>& work) {
  if (RunMode > 0) {
    work();
    return;
  }
  AD4->dataphhenko(ProgramFolder);
  try {
    work();
  } catch (...) {
    AD4->dataphhenko(DataPath);
    throw;
  }
  AD4->dataphhenko(DataPath);
}

void MmExecMemo(const std::string& sql, const std::string& memo) {
  // The text travels as a parameter, so sql must contain :memo.
  OnMmTable([&] { AD4->ParamdataSave(sql, "memo", {memo}); });
}

bool MmDataExists(const std::string& sql) {
  bool found = false;
  OnMmTable([&] { found = AD4->SQLDataChk(sql); });
  return found;
}

bool MmReadMemo(const std::string& sql, std::string& memo) {
  bool found = false;
  memo.clear();
  OnMmTable([&] {
    // Counting first tells a missing row from a row whose memo is empty; both leave memo empty,
    // but only the latter answers true.
    found = AD4->SQLCOUNT(sql) > 0;
    if (found) AD4->SQLStrSyutoku2(sql, "memo", memo);
  });
  return found;
}

int64_t MmReadNumber(const std::string& syu, const std::string& column) {
  int64_t number = 0;
  OnMmTable([&] {
    number = AD4->SQLNumSyutoku2("SELECT * FROM mm_t WHERE syu=" + QuotedText(syu), column);
  });
  return number;
}

int64_t MmIdnoOf(int64_t recordIdno) {
  int64_t idno = 0;
  OnMmTable([&] {
    idno = AD4->SQLNumSyutoku2("SELECT * FROM mm_t WHERE id=" + std::to_string(recordIdno) +
                                   " and datamei=" + QuotedText(DataName),
                               "idno");
  });
  return idno;
}

bool AlarmSlotTaken(int32_t date, int32_t time, const std::string& dataName) {
  std::string sql = "SELECT * FROM mm_t WHERE hizuke=" + std::to_string(date) +
                    " and gikoku=" + std::to_string(time);
  if (!dataName.empty()) sql += " AND datamei=" + QuotedText(dataName);
  int count = 0;
  OnMmTable([&] { count = AD4->SQLCOUNT(sql); });
  // One match may be the row being edited, so 1 gives false and 2 gives true.
  return count > 1;
}

bool AutoBackupDue() {
  return MmDataExists("SELECT * FROM mm_t WHERE syu='autobackup' and chk=true");
}

}  // namespace kiwa
