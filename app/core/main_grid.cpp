/*
 * Turns field definitions into columns and SELECT statements, reads the records through a query of
 * the data module, and keeps each row as finished cell texts. Columns must be set before a fill,
 * because the statement and the cells are both made from them. Both kinds of fill end in one
 * routine that replaces the rows and drops check and alarm marks, so alarms have to be marked
 * again afterwards. An empty grid still holds one placeholder row; the record count of 0, not the
 * row count, tells it apart.
 */
#include "app/core/main_grid.h"

#include <utility>

#include "app/core/AD4PF.h"
#include "app/core/app_errors.h"
#include "app/core/basic_settings.h"
#include "app/core/column_widths.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/extraction.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/today_alarms.h"
#include "app/core/view_settings.h"
#include "engine/components/kura_query.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

namespace {

// The section of the main window's column widths.
const char* const kGridWidthSection = "MainFormpf";

bool HasText(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The number the digits of text form; 0 when there are none or too many for a width or a list.
int NumberOfDigits(const std::string& item) {
  const std::string digits = DigitsOnly(item);
  return digits.size() > 6 ? 0 : StrToInt(digits);
}

// Whether name may serve as a sort key: idno or the name of a defined field.
bool IsSortableField(const std::string& name) {
  if (name == "idno") return true;
  for (const mmc& field : FieldTable) {
    if (field.fieldName == name) return true;
  }
  return false;
}

void AppendItem(std::string& list, const std::string& item) {
  list += (list.empty() ? "" : ", ") + item;
}

// The columns a fill reads: those of columnList, then idno, timeline and memo1 unless the list
// holds them.
std::string SelectedColumns(const std::string& columnList) {
  // An empty list gives "idno, timeline, memo1"; "timeline,naiyo" gives "timeline, naiyo, idno,
  // memo1". The fill looks these three up by name even when they are not displayed.
  std::string columns = ReplaceAll(columnList, ",", ", ");
  for (const char* name : {"idno", "timeline", "memo1"}) {
    if (!HasText(columnList, name)) AppendItem(columns, name);
  }
  return columns;
}

}  // namespace

TGridColumnSet BuildGridColumns(const Gdat& fields, bool extraction) {
  TGridColumnSet set;
  set.header = "No";
  for (const mmc& field : fields) {
    if (field.fieldName == "memo1") continue;
    const std::string shownName = IfEmptyStr(field.shownName, field.defaultName);
    if (!field.shown && !(extraction && field.fieldName == "timeline")) continue;
    mmc column = field;
    column.shownName = shownName;
    set.columns.push_back(column);
    set.columnList += (set.columnList.empty() ? "" : ",") + field.fieldName;
    set.header += "," + shownName;
  }
  // Reached only when no field definition is named timeline. The name joins the list without a
  // column or header item, so the list is then one item longer than the columns.
  if (extraction && CommaIndexOf("timeline", set.columnList) == 0) set.columnList += ", timeline";
  return set;
}

std::vector<int> LoadGridColumnWidths(const std::string& columnList, int zoomLevel) {
  // Putting "no" in front makes the number column item 1, so index 0 of the result is that column
  // and index c is displayed field c.
  const std::string columnNames = "no," + columnList;
  const std::string widths =
      LoadColumnWidths(columnNames, kGridWidthSection, "定義設定", zoomLevel);
  std::vector<int> result;
  const int count = CommaCount(columnNames);
  for (int i = 1; i <= count; ++i) {
    const int width = NumberOfDigits(GetCommaItem(widths, i));
    result.push_back(width == 0 ? 60 : width);
  }
  return result;
}

void SaveGridColumnWidth(const std::string& columnList, int column, int width, int zoomLevel) {
  // List items count from 1 and "no" is the first, so grid column 2 is stored as item 3.
  SaveColumnWidth(kGridWidthSection, "no," + columnList, width, zoomLevel, column + 1);
}

std::string GridCellText(const std::string& fieldName, const std::string& kind,
                         const kura::Variant& value, const TSelectListLookup& selectListText) {
  // The search runs in reverse: kind is looked for inside "ENM", so "E" and "NM" match but "EM"
  // does not. An empty kind would be found in any text, hence the test before it.
  if (!kind.empty() && HasText("ENM", kind.c_str())) {
    const std::string text = VariantText(value, "");
    if (!HasText(fieldName, "timeline") && !HasText(fieldName, "hizuke")) return text;
    const int32_t date = VariantInt(value, 0);
    try {
      return FormatDateInt(date, "/");
    } catch (const kura::EConvertError&) {
      // A stored value that names no date is shown as it is rather than hiding the whole grid.
      return text;
    }
  }
  if (kind == "H") return VariantText(value, "") == "True" ? "●" : "";
  if (kind == "C") {
    const int32_t id = VariantInt(value, 0);
    if (id == 0) return "登録なし";
    // The digits of the field name pick the list, so a name ending in 3 reads list 3. Calling an
    // empty std::function would throw, so a missing lookup gives an empty cell.
    return selectListText ? selectListText(NumberOfDigits(fieldName), id) : "";
  }
  return "";
}

TCellAlignment GridCellAlignment(const std::string& fieldName, int column) {
  // The number column is decided before any name is tested, since it has no field name. The order
  // below matters too: a name holding both gikoku and num is centred.
  if (column == 0) return TCellAlignment::kRight;
  if (HasText(fieldName, "gikoku") || fieldName == "timeline") return TCellAlignment::kCenter;
  if (HasText(fieldName, "num") || fieldName == "idno") return TCellAlignment::kRight;
  return TCellAlignment::kLeft;
}

std::string GridSortOrder() {
  // Column names are joined into the statement as plain text, so only names known to the field
  // table get through. With timeline and idno set, the result is "timeline, idno".
  const std::string main = IsSortableField(MainSortField) ? MainSortField : "idno";
  if (SubSortField.empty() || !IsSortableField(SubSortField)) return main;
  return main + ", " + SubSortField;
}

// Dates are whole numbers of the form yyyymmdd, so comparing numbers compares days. Both ends
// belong to the period; a day view passes the same date twice.
std::string GridStatement(const std::string& columnList, int32_t viewStart, int32_t viewEnd) {
  return "SELECT " + SelectedColumns(columnList) +
         ", DELCHK FROM yotei_t WHERE timeline>=" + std::to_string(viewStart) +
         " and timeline<=" + std::to_string(viewEnd) +
         " AND DELCHK=False and ArarmChk=false order by " + GridSortOrder();
}

std::string ExtractionGridStatement(const std::string& columnList) {
  return "SELECT " + SelectedColumns(columnList) + ", delchk FROM " + kExtractionTable +
         " WHERE TyusyutuChk=true and delchk=false ORDER BY timeline";
}

std::string MyCalendarEntry(const std::string& myCalendarText, int viewKind, int32_t viewStart) {
  if (!MyCalendarOn || viewKind != 1) return "";
  const std::string date = std::to_string(viewStart);
  // 20240315 is split into section "2024" and key "0315". Any other length has no such split and
  // gives no entry.
  if (date.size() != 8) return "";
  return ReadSectionValue(myCalendarText, date.substr(0, 4), date.substr(4, 4), "");
}

TMainGrid::TMainGrid() { Clear(); }

void TMainGrid::SetColumns(TGridColumnSet columns) {
  // The columns must be in place before Clear, which sizes the placeholder's cells by them. Rows
  // of the former columns would have the wrong number of cells.
  columns_ = std::move(columns);
  Clear();
}

int TMainGrid::ColumnCount() const { return static_cast<int>(columns_.columns.size()) + 1; }

void TMainGrid::Clear() {
  rows_.assign(1, TRow{});
  rows_[0].cells.resize(columns_.columns.size());
  recordCount_ = 0;
  checkedCount_ = 0;
}

int TMainGrid::Fill(int32_t viewStart, int32_t viewEnd, int64_t selectId,
                    const TSelectListLookup& selectListText) {
  return fillFrom(GridStatement(columns_.columnList, viewStart, viewEnd), selectId, selectListText);
}

int TMainGrid::FillExtraction(int64_t selectId, const TSelectListLookup& selectListText) {
  return fillFrom(ExtractionGridStatement(columns_.columnList), selectId, selectListText);
}

// Rows are collected in a local list and moved in only after the last record. If reading fails,
// the grid is therefore left empty, not half filled. selectListText is called while KuraQuery1 is
// open, so it must not run a statement on that query.
int TMainGrid::fillFrom(const std::string& statement, int64_t selectId,
                        const TSelectListLookup& selectListText) {
  Clear();
  std::vector<TRow> rows;
  int selected = 1;
  kura::TKuraQuery& query = *AD4->KuraQuery1;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(statement);
  try {
    query.Open();
    std::vector<kura::TField*> fields;
    for (const mmc& column : columns_.columns)
      fields.push_back(query.FieldByName(column.fieldName));
    kura::TField* idno = query.FieldByName("idno");
    kura::TField* timeline = query.FieldByName("timeline");
    kura::TField* memo = query.FieldByName("memo1");
    for (query.First(); !query.Eof(); query.Next()) {
      TRow row;
      row.data.idno = VariantInt(idno->Value(), 0);
      row.data.timeline = VariantInt(timeline->Value(), 0);
      row.data.memo1 = VariantText(memo->Value(), "");
      for (size_t c = 0; c < fields.size(); ++c) {
        const mmc& column = columns_.columns[c];
        row.cells.push_back(
            GridCellText(column.fieldName, column.kind, fields[c]->Value(), selectListText));
      }
      rows.push_back(std::move(row));
      // The size after adding the row is its grid row number, as data rows count from 1: the third
      // record read is row 3. If an id occurred twice, the later row would win.
      if (selectId > 0 && rows.back().data.idno == selectId)
        selected = static_cast<int>(rows.size());
    }
    query.Close();
  } catch (...) {
    // The query belongs to the data module and outlives this call, so it is closed on failure as
    // well before the exception goes on.
    query.Close();
    throw;
  }
  // Without records the placeholder row made by Clear stays.
  if (!rows.empty()) {
    rows_ = std::move(rows);
    recordCount_ = static_cast<int>(rows_.size());
  }
  return selected;
}

std::string TMainGrid::CellText(int row, int column) const {
  if (column < 0 || column >= ColumnCount()) return "";
  // "No" is item 1 of the header, so grid column c is item c + 1.
  if (row == 0) return GetCommaItem(columns_.header, column + 1);
  const TRow& r = this->row(row);
  if (column > 0) return r.cells[static_cast<size_t>(column - 1)];
  if (recordCount_ == 0) return "";
  // Row 3, checked and with an alarm today, reads "3CA".
  return std::to_string(row) + (r.checked ? "C" : "") + (r.alarm ? "A" : "");
}

const TPMeisyoData& TMainGrid::RowData(int row) const { return this->row(row).data; }

std::string TMainGrid::FieldOf(int column) const {
  if (column < 1 || column >= ColumnCount()) return "";
  return columns_.columns[static_cast<size_t>(column - 1)].fieldName;
}

bool TMainGrid::IsChecked(int row) const { return this->row(row).checked; }

void TMainGrid::SetChecked(int row, bool checked) {
  if (recordCount_ == 0) return;
  TRow& r = rows_.at(static_cast<size_t>(row - 1));
  // Setting the same state again must not change the count, or it would drift from the number of
  // checked rows.
  if (r.checked == checked) return;
  r.checked = checked;
  checkedCount_ += checked ? 1 : -1;
}

void TMainGrid::SetMemo(int row, const std::string& memo) {
  if (recordCount_ == 0) return;
  rows_.at(static_cast<size_t>(row - 1)).data.memo1 = memo;
}

void TMainGrid::MarkAlarms() {
  if (recordCount_ == 0) return;
  for (TRow& r : rows_) {
    r.alarm = false;
    for (const ArarmType& alarm : TodayAlarms) {
      // The id alone does not settle it, because an alarm also names its data set; both must
      // match.
      if (alarm.id == r.data.idno && alarm.datamei == DataName) r.alarm = true;
    }
  }
}

TGridTitle TMainGrid::Title(const std::string& periodCaption, int viewKind, int32_t viewStart,
                            int32_t today, const std::string& myCalendarEntry,
                            const std::string& dataName, const std::string& productTitle) const {
  const std::string period = periodCaption + " ";
  std::string count = std::to_string(recordCount_) + "件　";
  if (checkedCount_ != 0) count += " (チェック " + std::to_string(checkedCount_) + "件) ";
  std::string spokenPeriod = period;
  if (viewKind == 1 && YearOfInt(viewStart) == YearOfInt(today)) {
    // Without the year and 年 (five characters) and without the blank at the end.
    spokenPeriod = MbcsCopy(period, 6, CharCount(period) - 6);
  }
  TGridTitle title;
  title.spoken = " " + spokenPeriod + count + myCalendarEntry;
  title.caption = period + count + myCalendarEntry + " [" + dataName + "] " + productTitle;
  return title;
}

const TMainGrid::TRow& TMainGrid::row(int row) const {
  // Row 0 or a negative row becomes a huge index after the cast, so at() throws std::out_of_range
  // for it as for a row past the end.
  return rows_.at(static_cast<size_t>(row - 1));
}

}  // namespace kiwa
