// What every writer of records does after a change of data has been stored: the automatic backup
// is marked due, the list of dates holding records is marked stale (the date jumps rebuild it
// before their next use), and in the server edition the other computers are told by a change
// notice, a word left in column S1 of their 定義設定 rows of set_t that their pollers read.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// The words of the change notices.
inline const char* const kNoticeCut = "切り取り";
inline const char* const kNoticeDelete = "データ削除";
inline const char* const kNoticePaste = "貼り付け";
inline const char* const kNoticeEdit = "訂正";
inline const char* const kNoticeAdd = "追加";

// True while the list of dates holding records may be out of date. It starts true, so the first
// date jump builds the list; the date jumps set it false after rebuilding.
extern bool DataDatesStale;

// The statement that leaves word in the settings rows of every computer but computerName:
// UPDATE SET_T SET S1=<word> WHERE key='定義設定' AND S<><computerName>, both texts quoted.
std::string ChangeNoticeSql(const std::string& word, const std::string& computerName);

// Writes the change notice word to the rows of the other computers (every row but ComputerName's)
// in one transaction, whatever the run mode (the selection-list editor notifies in every edition).
// A failure is rolled back and raises "ロールバックしました:" + the engine's message.
void PostChangeNotice(const std::string& word);

// Marks the automatic backup due (mm_t row 'autobackup'); a failure raises as above.
void MarkAutoBackupDue();

// Call after a change of records has been stored. Marks the list of dates stale, posts the change
// notice noticeWord when it is not empty and the edition is the server edition (RunMode > 0), and
// marks the automatic backup due. Every step is attempted even when an earlier one fails; the
// first failure is raised afterwards (the change itself stays stored).
void DataChanged(const std::string& noticeWord);

}  // namespace kiwa
