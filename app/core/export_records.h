// Export of the checked records of the main grid as text for other programs and people: one CSV
// file of all records, or TEXT files in which every field is a labelled line, either one file per
// record ("個別書出") or all records in one file ("連結書出").
//
// Files go to TextOutputFolder\KIWA3TEXT\CSV\yyyymmdd or ...\TEXT\yyyymmdd (the day of TodayInt),
// made with its parents when missing, under the first free numbers 001 to 999 ("001.csv",
// "個別書出_001.txt"). They are written in Shift-JIS, every line ended by CR LF, line ends inside
// values included. When the free numbers do not suffice for the files of one export, a box says
// so and nothing at all is written.
//
// CSV values are enclosed in double quotes with every quote inside doubled, so that a value holding
// quotes, commas or line ends reads back whole; the values of "num" fields, plain numbers, stay
// unquoted.
//
// Thread-safety: GUI thread only (reads through the data module AD4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/main_grid.h"

namespace kiwa {

// The two TEXT modes.
inline const char* const kExportEachMode = "個別書出";
inline const char* const kExportJoinedMode = "連結書出";

// One column that an export may write: a column of the main grid, and whether it is written.
struct TExportColumn {
  std::string fieldName;
  std::string caption;  // the column's header
  bool marked = true;
};
using TExportColumns = std::vector<TExportColumn>;

// The columns of the export in hand: copied from the main grid before the export settings window
// opens, marked there, and read by ExportRecords.
extern TExportColumns ExportColumns;

// The columns of the grid's column set, every one marked.
TExportColumns ExportColumnsOf(const TGridColumnSet& columns);

// value between double quotes, every quote inside doubled.
std::string CsvQuoted(const std::string& value);

// The CSV form of value (a stored value as text, "" for Null) of the field fieldName: a "num" field
// its value as it stands (quoted only when it holds a comma, a quote or a line end); timeline its
// date as "2025年 3月 1日"; a "gikoku" field its time as "9時30分"; a "slistn" field the text of
// its selection-list entry ("登録なし" for 0, "" for an id of 1000 or more or without an entry);
// any other its value. All but the plain numbers are quoted (CsvQuoted).
std::string ExportCsvValue(const std::string& fieldName, const std::string& value);

// The TEXT line of value of the field fieldName with caption: caption + " : " + the time, the
// selection-list text or the value, as for CSV; memo1 gives "***" + caption + "***", a line break
// and the memo. timeline gives no line of its own ("").
std::string ExportTextLine(const std::string& fieldName, const std::string& caption,
                           const std::string& value);

// The TEXT block of a record: dateCaption + " :" + date as "2025年 3月 1日" + "(土)", a line break,
// then the lines of the marked columns other than timeline, joined by line breaks. values holds
// one value per marked column, in order.
std::string ExportTextBlock(const TExportColumns& columns, const std::vector<std::string>& values,
                            const std::string& dateCaption, int32_t date);

// The folder of today's CSV or TEXT exports (without a trailing "\").
std::string ExportFolder(bool csv);

// The paths folder + "\" + prefix + a three-digit number + extension of the first count numbers
// from 001 to 999 whose file does not exist (names compared without regard to letter case); fewer
// when fewer are free.
std::vector<std::string> FreeExportNames(const std::string& folder, const std::string& prefix,
                                         const std::string& extension, size_t count);

// Writes each text of texts as a file of today's CSV or TEXT folder (made when missing) under the
// next free name: "NNN.csv", or mode + "_NNN.txt". When the free numbers do not suffice for all,
// a box says so and nothing is written. Answers the paths written, in the order of texts. Throws
// EInOutError when a text holds a character Shift-JIS lacks (naming it; nothing is written then),
// or when the folder cannot be made or a file cannot be written.
std::vector<std::string> WriteExportFiles(bool csv, const std::string& mode,
                                          const std::vector<std::string>& texts);

// Exports the records ids (those that no longer exist skipped) with the marked columns of columns:
// as one CSV file (its first line the quoted captions, then a line per record; written also without
// records), or as TEXT in mode: kExportEachMode a file per record, kExportJoinedMode one file of
// the records' blocks separated by an empty line (none without records); any other mode writes
// nothing. Answers the paths written.
std::vector<std::string> ExportRecordIds(const std::vector<int64_t>& ids,
                                         const TExportColumns& columns, bool csv,
                                         const std::string& mode);

// ExportRecordIds of the checked rows of grid, from the top, with ExportColumns.
std::vector<std::string> ExportRecords(const TMainGrid& grid, bool csv, const std::string& mode);

}  // namespace kiwa
