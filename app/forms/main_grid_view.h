// The widgets of the main window's record grid: the table model over the grid's data (TMainGrid)
// and the grid view, which keeps to the keys the window hands it: it edits nothing, searches
// nothing on typed letters, leaves Tab to move the focus out, and copies no cell.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "app/core/grid_speech.h"
#include "app/core/main_grid.h"

namespace kiwa {

// Rows of the model are the grid's data rows (model row r is grid row r + 1); the header row is
// the model's horizontal header.
class TMainGridModel : public QAbstractTableModel {
 public:
  TMainGridModel(const TMainGrid& grid, QObject* parent);

  // Call around every change of the grid's columns or rows.
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // Call after a row's marks changed.
  void MarksChanged();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const TMainGrid& grid_;
};

class TGrid1 : public QTableView {
 public:
  explicit TGrid1(QWidget* parent);

  // The current cell in the grid's numbering (data rows from 1); row 1, column 0 when none.
  int Row() const;
  int Col() const;
  // Makes the cell of grid row row and column col current (clamped to the grid).
  void SetCell(int row, int col);

  void keyboardSearch(const QString& search) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The grid as its spoken texts read it: the header row 0, the data rows and the view's current
// cell.
class TSpokenMainGrid : public ISpokenGrid {
 public:
  TSpokenMainGrid(const TMainGrid& grid, const TGrid1& view) : grid_(grid), view_(view) {}
  int RowCount() const override { return grid_.RowCount() + 1; }
  int ColCount() const override { return grid_.ColumnCount(); }
  std::string Cell(int row, int col) const override { return grid_.CellText(row, col); }
  int Row() const override { return view_.Row(); }
  int Col() const override { return view_.Col(); }

 private:
  const TMainGrid& grid_;
  const TGrid1& view_;
};

}  // namespace kiwa
