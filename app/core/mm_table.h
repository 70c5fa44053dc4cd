// The program's own table mm_t: alarms, the day of the last start-up schedule, the automatic
// backup mark and the calendar text. In the local edition mm_t lives in ProgramFolder: every
// helper here points the data module at ProgramFolder first and back at DataPath afterwards, also
// when the statement raises. In the server edition it is a table of the server database.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kiwa {

// The statement that marks the automatic backup due (run with an empty memo).
inline const char* const kMarkAutoBackupSql =
    "UPDATE mm_t SET chk=true, memo=:memo WHERE syu='autobackup'";

// Runs work with the data module on mm_t: local edition, pointed at ProgramFolder during work and
// at DataPath afterwards (also when work raises, whose exception then passes on).
void OnMmTable(const std::function<void()>& work);

// Runs sql against mm_t with the string parameter memo (ParamdataSave: one transaction, a failure
// raises "ロールバックしました:" + the engine's message).
void MmExecMemo(const std::string& sql, const std::string& memo);

// True when the SELECT statement sql on mm_t gives a row.
bool MmDataExists(const std::string& sql);

// memo of the first row of sql on mm_t ("" when none); true when a row exists.
bool MmReadMemo(const std::string& sql, std::string& memo);

// The column of the first mm_t row of kind syu as a number; 0 when there is none.
int64_t MmReadNumber(const std::string& syu, const std::string& column);

// idno of the mm_t row of the record recordIdno of the current data set (DataName); 0 when none.
int64_t MmIdnoOf(int64_t recordIdno);

// True when more than one mm_t row holds the date and time (and, when dataName is not empty, that
// data set): a row being edited does not count against itself.
bool AlarmSlotTaken(int32_t date, int32_t time, const std::string& dataName);

// True when data changed since the last automatic backup.
bool AutoBackupDue();

}  // namespace kiwa
