// The records of the main window's grid without any widget: the displayed columns built from the
// field definitions, the rows of the displayed period read from yotei_t with their cell texts,
// the row marks (checked, alarm today), the counts and the window's title texts. The window shows
// this data and forwards to it.
//
// Rows are numbered as the grid shows them: row 0 is the header, data rows count from 1. A grid
// without records still has row 1, with empty cells and an empty row object.
//
// Thread-safety: GUI thread only (reads through the data module AD4).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/field_table.h"
#include "platform/dataset/variant.h"

namespace kiwa {

// What a grid row carries besides its texts: the record's id, date and memo text.
struct TPMeisyoData {
  int64_t idno = 0;
  int32_t timeline = 0;
  std::string memo1;
};

// The text of entry id of selection list list (1 to 5); "" when the list has no such entry.
using TSelectListLookup = std::function<std::string(int list, int id)>;

// The displayed columns of a grid.
struct TGridColumnSet {
  Gdat columns;            // the displayed fields, in stored order
  std::string columnList;  // their names joined by "," (grid column c shows item c)
  std::string header;      // "No" followed by "," + the shown name of each displayed field
};

// The columns of the fields of fields in stored order: memo1 is never a column; a field is shown
// when its 表示 flag is set, and timeline always in an extraction-result window (whose column
// list also names timeline when it would not otherwise).
TGridColumnSet BuildGridColumns(const Gdat& fields, bool extraction);

// The widths of the grid's columns (the number column first) at zoomLevel from section
// [MainFormpf] of this computer's column widths; 60 for a column whose width reads as 0.
std::vector<int> LoadGridColumnWidths(const std::string& columnList, int zoomLevel);
// Stores width as the width of grid column column (0 = the number column) at zoomLevel in
// section [MainFormpf].
void SaveGridColumnWidth(const std::string& columnList, int column, int width, int zoomLevel);

// The text a cell shows for value of a field of kind kind ("E", "N", "M" or a run of them: the
// value, a date for a field named like timeline or hizuke as yyyy/m/d; "H": "●" for true; "C":
// the entry of the selection list numbered by the field name's digits, "登録なし" for 0; any
// other kind: "").
std::string GridCellText(const std::string& fieldName, const std::string& kind,
                         const kura::Variant& value, const TSelectListLookup& selectListText);

enum class TCellAlignment { kLeft, kCenter, kRight };

// How a data cell of the field fieldName in grid column column is aligned: the number column and
// numbers (num..., idno) to the right, times (gikoku...) and the date timeline centred, others
// left.
TCellAlignment GridCellAlignment(const std::string& fieldName, int column);

// The sort order of the grid: the view setting 主ソート (idno when unset), then 副ソート when set.
// A setting that is no field of FieldTable (nor idno) is left out, so a damaged setting cannot
// break the grid's statement.
std::string GridSortOrder();

// The statement of the normal window for the records from viewStart to viewEnd: the columns of
// columnList and idno, timeline and memo1, neither in the trash nor alarm rows, in GridSortOrder.
std::string GridStatement(const std::string& columnList, int32_t viewStart, int32_t viewEnd);

// The statement of the extraction-result window: the columns of columnList and idno, timeline and
// memo1 of the marked live rows of the memory table of the last extraction, by date.
std::string ExtractionGridStatement(const std::string& columnList);

// The window caption and the spoken title of the normal window.
struct TGridTitle {
  std::string caption;
  std::string spoken;
};

// The my-calendar entry for the day view's date: key mmdd of section yyyy of myCalendarText when
// the setting マイカレンダー is on and viewKind is 1; else "".
std::string MyCalendarEntry(const std::string& myCalendarText, int viewKind, int32_t viewStart);

// The record grid of the main window.
class TMainGrid {
 public:
  TMainGrid();

  // Replaces the columns (GridSet) and empties the grid.
  void SetColumns(TGridColumnSet columns);
  const TGridColumnSet& Columns() const { return columns_; }
  // Grid columns: the number column and one per displayed field.
  int ColumnCount() const;
  // Data rows: the record count, at least 1.
  int RowCount() const { return static_cast<int>(rows_.size()); }

  // Reads the records from viewStart to viewEnd; answers the row of the record selectId (row 1
  // when selectId is 0 or not shown). Unchecks every row; the counts follow the records.
  int Fill(int32_t viewStart, int32_t viewEnd, int64_t selectId,
           const TSelectListLookup& selectListText);
  // Reads the marked rows of the last extraction (ExtractionGridStatement); answers the row of the
  // record selectId as Fill does.
  int FillExtraction(int64_t selectId, const TSelectListLookup& selectListText);
  // Empties the grid: one row without record.
  void Clear();

  // The text of a cell: row 0 is the header; column 0 of a data row is its number followed by
  // "C" when checked and "A" when its record has an alarm today (empty without records).
  std::string CellText(int row, int column) const;
  // The object of data row row (1..RowCount()).
  const TPMeisyoData& RowData(int row) const;
  // The field name of grid column column ("" for the number column).
  std::string FieldOf(int column) const;

  int RecordCount() const { return recordCount_; }
  int CheckedCount() const { return checkedCount_; }
  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  // Record operations: the memo text of data row row's object (a memo stored from an editor).
  void SetMemo(int row, const std::string& memo);

  // Marks the rows whose record has an alarm today in the current data set (TodayAlarms,
  // DataName), removing earlier marks.
  void MarkAlarms();

  // The title texts: periodCaption is the period's caption (as PeriodCaption gives it); the
  // spoken title leaves the year out of a day of the current year (that of today).
  TGridTitle Title(const std::string& periodCaption, int viewKind, int32_t viewStart, int32_t today,
                   const std::string& myCalendarEntry, const std::string& dataName,
                   const std::string& productTitle) const;

 private:
  struct TRow {
    TPMeisyoData data;
    std::vector<std::string> cells;  // one per displayed field
    bool checked = false;
    bool alarm = false;
  };
  const TRow& row(int row) const;
  // Fills the grid from statement, which reads the columns and idno, timeline and memo1.
  int fillFrom(const std::string& statement, int64_t selectId,
               const TSelectListLookup& selectListText);

  TGridColumnSet columns_;
  std::vector<TRow> rows_;
  int recordCount_ = 0;
  int checkedCount_ = 0;
};

}  // namespace kiwa
