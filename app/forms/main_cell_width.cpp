// The main window's column widths as the user sets them: the cell-width editing mode, the width
// dialog of the current column and the dragged column edges. The widths are kept in [MainFormpf]
// of this computer's column widths, where the window reads them.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include "app/core/cell_width.h"
#include "app/core/main_grid.h"
#include "app/core/view_settings.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/ask_cell_width.h"
#include "app/forms/main_grid_view.h"
#include "app/forms/run_time_menus.h"

namespace kiwa {

void TMainForm::InstallCellWidths() {
  columnSizing_ = new TColumnSizing(
      *Grid1, [this](int column, int width) { Grid1EndColumnSize(column, width); });
}

void TMainForm::CellWidthCommand(int command) {
  if (command == 110 || command == 111) {
    CellWidthEditing = command == 110;
    CheckMenuByTag(MenuItem("cellhen0")->menu(), command);
    MenuItem("cellWg")->setVisible(CellWidthEditing);
    columnSizing_->Update();
  } else if (command == 112 && CellWidthEditing) {
    // The section is the one the window reads its widths from; the number column is column 0.
    AskCellWidth(*Grid1, Grid1->Col(), "MainFormpf", grid_.Columns().columnList);
  }
}

bool TMainForm::CellWidthKey(const QKeyEvent* event) {
  // The menu item's shortcut takes the key while the window is active; a key that still reaches
  // the grid (the window not active again after a dialog) asks here, so that it is never silent.
  if (!CellWidthEditing || event->key() != Qt::Key_F3 ||
      (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) !=
          Qt::ShiftModifier) {
    return false;
  }
  HensyuCon(112, "");
  return true;
}

void TMainForm::Grid1EndColumnSize(int column, int width) {
  SaveGridColumnWidth(grid_.Columns().columnList, column, width, ZoomLevel);
}

}  // namespace kiwa
