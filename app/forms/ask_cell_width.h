// The grids' column widths as the user sets them: the width dialog for one column, and the end of
// a column edge dragged with the mouse.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QTableView;

namespace kiwa {

// Asks a new width for column column of grid with the input dialog (key "インプット"). When it is
// confirmed, the column takes the width, and the width is stored for the zoom level in use in
// section of this computer's column widths, as the width of item column + 1 of "no," +
// columnNames (columnNames lists the grid's columns from column 1; column 0 is the number
// column). Returns whether a width was set; a cancelled dialog changes nothing.
bool AskCellWidth(QTableView& grid, int column, const std::string& section,
                  const std::string& columnNames);

// Lets the user size grid's columns by dragging their edges while CellWidthEditing is on (call
// Update after the mode changed), and reports each finished drag (the mouse released) with the
// column and its new width. Widths set by the program are not reported.
class TColumnSizing : public QObject {
 public:
  using TEndColumnSize = std::function<void(int column, int width)>;
  TColumnSizing(QTableView& grid, TEndColumnSize endColumnSize);

  // The columns can be dragged exactly while CellWidthEditing is on.
  void Update();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableView& grid_;
  TEndColumnSize endColumnSize_;
  bool dragging_ = false;
  int resized_ = -1;
};

}  // namespace kiwa
