/*
 * Shows a TMainGrid in a table view. The model reads texts and alignment from the grid on demand
 * and keeps no copy, so changes must be announced through its reset calls or MarksChanged. Grid
 * row 0 is the header, so data rows are shifted by one between grid and model, while columns are
 * the same in both; the view's Row, Col and SetCell take the grid's numbering.
 */
#include "app/forms/main_grid_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "platform/gui/qt_text.h"

namespace kiwa {

using kura::Q;

TMainGridModel::TMainGridModel(const TMainGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {}

void TMainGridModel::MarksChanged() {
  // Without rows the last index would be for row -1, which is not valid.
  if (rowCount() == 0) return;
  // Only the text of column 0 is announced, over all rows; other columns are not redrawn by this.
  emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole});
}

int TMainGridModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : grid_.RowCount();
}

int TMainGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.ColumnCount();
}

QVariant TMainGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    // Model row 0 is grid row 1. Screen readers get the same text as the display.
    return Q(grid_.CellText(index.row() + 1, index.column()));
  }
  if (role == Qt::TextAlignmentRole) {
    switch (GridCellAlignment(grid_.FieldOf(index.column()), index.column())) {
      case TCellAlignment::kRight:
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
      case TCellAlignment::kCenter:
        return static_cast<int>(Qt::AlignCenter);
      case TCellAlignment::kLeft:
        break;
    }
    return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TMainGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // Grid row 0 holds the column titles.
  if (role == Qt::DisplayRole) return Q(grid_.CellText(0, section));
  if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignCenter);
  return {};
}

TGrid1::TGrid1(QWidget* parent) : QTableView(parent) {
  setObjectName("Grid1");
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setWordWrap(false);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
}

int TGrid1::Row() const {
  const QModelIndex current = currentIndex();
  // The fallback row 1 is also returned for a grid without rows, so it does not prove that such a
  // row exists.
  return current.isValid() ? current.row() + 1 : 1;
}

int TGrid1::Col() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.column() : 0;
}

void TGrid1::SetCell(int row, int col) {
  // Besides having no cell to choose, an empty model would give std::clamp an upper bound below
  // its lower one, which is undefined.
  if (model() == nullptr || model()->rowCount() == 0 || model()->columnCount() == 0) return;
  row = std::clamp(row, 1, model()->rowCount());
  col = std::clamp(col, 0, model()->columnCount() - 1);
  // With 10 rows and 5 columns, SetCell(99, -1) is clamped to row 10, column 0, and becomes model
  // index (9, 0).
  setCurrentIndex(model()->index(row - 1, col));
}

void TGrid1::keyboardSearch(const QString& /*search*/) {
  // A typed letter neither moves the cursor nor selects: the window gives letters no meaning here.
}

void TGrid1::keyPressEvent(QKeyEvent* event) {
  // The cells are spoken, not copied: Ctrl+C belongs to the window's record commands.
  if (event->matches(QKeySequence::Copy)) {
    // An ignored key event goes on to the parent widget; the base class would take it and copy the
    // cell.
    event->ignore();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace kiwa
