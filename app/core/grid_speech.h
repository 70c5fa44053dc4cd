// The spoken texts of a record grid: the cell the cursor is about to reach, a row from a column to
// the last, and dates in words.
//
// A grid is read through ISpokenGrid. Row 0 holds the headers and rows 1.. the records (an empty
// grid keeps one empty row 1); column 0 holds the row number and its marks and is spoken without
// its header. The field list names the grid's columns: item c (counted from 1, comma_lists.h) is
// the field of column c, and the field name decides how a cell is spoken:
//   - a name holding "gikoku": the time "9時30分" of the cell's hhnn digits;
//   - the name "timeline" (and, when moving between columns, a name holding "hizuke"): the date in
//     words by DateSpeechText and DateReadMode;
//   - a name holding "chk": CheckMarkText of whether the cell is "●";
//   - a name holding "memo": the first line of the cell;
//   - any other name: the cell text.
// A cell that is no readable time or date is spoken as nothing, so only its header is heard.
//
// Edge words: "上端 " (top), "ｼﾀﾊｼ " (bottom), "ﾋﾀﾞﾘﾊｼ " (left end), "ﾐｷﾞﾊｼ " (right end), in
// half-width katakana (apart from the first) so that the screen reader reads them by sound. A grid
// whose record count is below 1 speaks "登録なし".
//
// The functions build the text only; the caller hands it to the deferred speech and moves the grid
// to the cell they name. They read the view settings DateReadMode and ReadBlankCells and today's
// year from Clock(). Thread-safety: GUI thread only (the view settings).
#pragma once

#include <string>

#include "app/core/key_codes.h"

namespace kiwa {

// The view of a grid that the spoken texts need; the window's grid implements it.
class ISpokenGrid {
 public:
  virtual ~ISpokenGrid() = default;
  // Rows including the header row 0 (at least 2), and columns including column 0.
  virtual int RowCount() const = 0;
  virtual int ColCount() const = 0;
  // The text of a cell; REQUIRES: 0 <= row < RowCount(), 0 <= col < ColCount().
  virtual std::string Cell(int row, int col) const = 0;
  // The current cell.
  virtual int Row() const = 0;
  virtual int Col() const = 0;
};

// The text to speak for a move and the cell the cursor lands on (the current cell at an edge).
struct TSpokenMove {
  std::string text;
  int row = 0;
  int col = 0;
};

// The spoken form of a date cell ("2024/3/5" or "2024年3月5日"): mode 1 "2024年 3月 5日 火曜", mode
// 2 "2024年 3月 5日", any other mode " 3月 5日" within today's year and the mode 2 form otherwise.
// "" for a text that is no date.
std::string DateSpeechText(const std::string& text, int mode);

// prefix + " " + the cells of row from column firstCol to the last, each as " " + header + " " +
// spoken value (column 0 with an empty header); empty cells are left out unless ReadBlankCells is
// on. With recordCount below 1: prefix + "  登録なし". REQUIRES: 0 < row < grid.RowCount() and
// 0 <= firstCol when recordCount >= 1.
std::string SpeakRow(const std::string& prefix, const ISpokenGrid& grid, int firstCol,
                     const std::string& fieldList, int recordCount, int row);

// Up and PageUp: the row above, or "上端 " and the current row on row 1. Any other key: the row
// below, or "ｼﾀﾊｼ " and the current row on the last row. The text is SpeakRow of that row from the
// current column, with the edge word as its prefix at an edge. With recordCount below 1 the text is
// prefix + "  登録なし" (no edge word) and the cursor stays.
TSpokenMove MoveRowSpoken(const std::string& prefix, const ISpokenGrid& grid, int key,
                          const std::string& fieldList, int recordCount);

// Left: the column to the left, or "ﾋﾀﾞﾘﾊｼ " and the current column at column 0. Any other key:
// the column to the right, or "ﾐｷﾞﾊｼ " and the current column at the last. The text is prefix +
// " " + header (none for column 0) + " " + the spoken value of that column's cell in the current
// row. With recordCount below 1 the text is prefix + "  登録なし" and the cursor stays.
TSpokenMove MoveColSpoken(const std::string& prefix, const ISpokenGrid& grid, int key,
                          const std::string& fieldList, int recordCount);

// The spoken value of the cell of column col in row as a move between columns reads it (dates by
// the names timeline and hizuke in words); column 0 as its text.
std::string SpokenCellValue(const ISpokenGrid& grid, const std::string& fieldList, int row,
                            int col);

}  // namespace kiwa
