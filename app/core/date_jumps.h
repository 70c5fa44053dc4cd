// The main window's date jumps: by a number of days or to a typed date (asked with the input
// dialog), and to the next or previous date that holds records.
//
// The dates that hold records are listed, one row per date, in the session's memory table
// "memory/temp_t" (column timeline). The list is rebuilt on the first jump after a change of
// records (DataDatesStale, data_changes.h) or of the data set; an extraction-result window lists
// the dates of its own result in the same table, so the main window's next jump rebuilds it.
//
// Thread-safety: GUI thread only (works through the data module AD4 and the form dispatcher).
#pragma once

#include <cstdint>
#include <string>

namespace kiwa {

// The kinds of AskJumpDate.
inline constexpr int kJumpByDays = 1;
inline constexpr int kJumpToDate = 2;

// The DialogParams of the input dialog that asks the jump of kind: "日にち指定ジャンプ" with a
// number (kind 1) or "年月日指定ジャンプ" with a date (kind 2), empty at first, digits and "-"
// only.
std::string JumpDialogParams(int kind);

// The date that the confirmed answer of that dialog gives from date: kind 1 date + the answer's
// number of days (a negative number jumps back), kind 2 the answer itself (yyyymmdd). 0 for an
// answer that gives no number (empty, a lone "-", "-" between digits, too long) and for a date
// outside the years 1001 to 9998, whose periods would leave the 8-digit dates.
int32_t JumpDateFromAnswer(int kind, int64_t date, const std::string& answer);

// Asks a jump of kind from date with the input dialog (form key "インプット"). The date to jump
// to; 0 when the dialog was cancelled, for another kind, and for an answer that gives no date
// (after the box "日付入力エラー", caption "日付確認", for an answer that was typed).
int32_t AskJumpDate(int64_t date, int kind);

// The statement that fills "memory/temp_t" with the dates holding records: those of yotei_t out
// of the trash, or (extraction true) those of the extraction result "memory/temp" out of the trash
// and marked. The rows are filtered before grouping, so that a date counts when any of its
// records is out of the trash.
std::string DataDatesSql(bool extraction);

// Makes "memory/temp_t" list the dates of the records of the current data set (extraction false)
// or of the extraction result (extraction true). The records' list is rebuilt only when it is
// stale, was built for another data set or was replaced by an extraction's list; an extraction's
// list is built every time. A failing statement raises the engine's error (the list stays stale).
void PrepareDataDates(bool extraction);

// Moves the period start..end of viewKind to the period holding the next date of the list after
// end (command 19) or the previous one before start (any other command, 18). Without such a date
// speaks "これより先はありません", leaves the period and answers false.
// REQUIRES: PrepareDataDates ran since the last change.
bool JumpToDataDate(int command, int viewKind, int32_t& start, int32_t& end);

}  // namespace kiwa
