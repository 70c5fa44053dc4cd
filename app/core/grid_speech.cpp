// The spoken texts of a record grid.
#include "app/core/grid_speech.h"

#include "app/core/app_errors.h"
#include "app/core/clock.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/view_settings.h"

namespace kiwa {
namespace {

constexpr const char* kNoRecordsText = " 登録なし";

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The spoken value of the cell of column col in row. Dates by name "hizuke" are read in words only
// when moving between columns (datesByHizuke).
std::string SpokenCellValue(const ISpokenGrid& grid, const std::string& fieldList, int row, int col,
                            bool datesByHizuke) {
  std::string cell = grid.Cell(row, col);
  if (col == 0) return cell;
  std::string field = GetCommaItem(fieldList, col);
  if (Holds(field, "gikoku")) {
    try {
      return TimeIntToText(cell);
    } catch (const EConvertError&) {
      return "";  // no readable time: only the header is spoken
    }
  }
  if (field == "timeline" || (datesByHizuke && Holds(field, "hizuke"))) {
    return DateSpeechText(cell, DateReadMode);
  }
  if (Holds(field, "chk")) return CheckMarkText(cell == "●");
  if (Holds(field, "memo")) return FirstLine(cell);
  return cell;
}

// One step back or forward from position within first..last; at an edge the position stays and
// prefix becomes the edge's word.
int StepWithin(int position, bool back, int first, int last, const char* firstEdge,
               const char* lastEdge, std::string& prefix) {
  if (back ? position <= first : position >= last) {
    prefix = back ? firstEdge : lastEdge;
    return position;
  }
  return back ? position - 1 : position + 1;
}

std::string Header(const ISpokenGrid& grid, int col) { return col == 0 ? "" : grid.Cell(0, col); }

}  // namespace

std::string DateSpeechText(const std::string& text, int mode) {
  int32_t date = DateTextToInt(text);
  if (date <= 0) return "";
  if (mode == 1) return FormatDateInt(date, "年月日") + " " + WeekdayName(date) + "曜";
  if (mode != 2 && YearOfInt(date) == YearOfInt(ClockToday())) return FormatDateInt(date, "月日");
  return FormatDateInt(date, "年月日");
}

std::string SpeakRow(const std::string& prefix, const ISpokenGrid& grid, int firstCol,
                     const std::string& fieldList, int recordCount, int row) {
  std::string text;
  if (recordCount < 1) {
    text = kNoRecordsText;
  } else {
    for (int col = firstCol; col < grid.ColCount(); ++col) {
      if (!ReadBlankCells && grid.Cell(row, col).empty()) continue;
      text += " " + Header(grid, col) + " " + SpokenCellValue(grid, fieldList, row, col, false);
    }
  }
  return prefix + " " + text;
}

TSpokenMove MoveRowSpoken(const std::string& prefix, const ISpokenGrid& grid, int key,
                          const std::string& fieldList, int recordCount) {
  TSpokenMove move{prefix, grid.Row(), grid.Col()};
  if (recordCount < 1) {
    // No rows to move over: no edge word either, as for a move between columns.
    move.text = SpeakRow(prefix, grid, move.col, fieldList, recordCount, move.row);
    return move;
  }
  move.row = StepWithin(move.row, key == kKeyPageUp || key == kKeyUp, 1, grid.RowCount() - 1,
                        "上端 ", "ｼﾀﾊｼ ", move.text);
  move.text = SpeakRow(move.text, grid, move.col, fieldList, recordCount, move.row);
  return move;
}

TSpokenMove MoveColSpoken(const std::string& prefix, const ISpokenGrid& grid, int key,
                          const std::string& fieldList, int recordCount) {
  TSpokenMove move{prefix, grid.Row(), grid.Col()};
  if (recordCount <= 0) {
    move.text += " " + std::string(kNoRecordsText);
    return move;
  }
  move.col =
      StepWithin(move.col, key == kKeyLeft, 0, grid.ColCount() - 1, "ﾋﾀﾞﾘﾊｼ ", "ﾐｷﾞﾊｼ ", move.text);
  move.text += " " + Header(grid, move.col) + " " +
               SpokenCellValue(grid, fieldList, move.row, move.col, true);
  return move;
}

std::string SpokenCellValue(const ISpokenGrid& grid, const std::string& fieldList, int row,
                            int col) {
  return SpokenCellValue(grid, fieldList, row, col, true);
}

}  // namespace kiwa
