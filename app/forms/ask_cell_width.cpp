/*
 * Sets grid column widths in two ways: from the answer of a modal dialog, stored at once, and by
 * edge drags, which are handed to a callback. The dialog answers through the shared FormResult and
 * FormParam. A drag is a press, resize signals and a release; dragging_ and resized_ carry it from
 * one to the next.
 */
#include "app/forms/ask_cell_width.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include "app/core/cell_width.h"
#include "app/core/column_widths.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/view_settings.h"
#include "app/forms/handler_guard.h"

namespace kiwa {

bool AskCellWidth(QTableView& grid, int column, const std::string& section,
                  const std::string& columnNames) {
  if (grid.model() == nullptr || column < 0 || column >= grid.model()->columnCount()) {
    return false;
  }
  const std::string header =
      grid.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
  // Cleared first, so that a true left by an earlier window is not taken for a confirmation.
  FormResult = false;
  EtcFormOpen("インプット", CellWidthDialogParams(header, grid.columnWidth(column)));
  if (!FormResult) return false;
  const int width = AnsweredCellWidth(FormParam);
  if (width == 0) return false;
  grid.setColumnWidth(column, width);
  grid.viewport()->update();
  // With columnNames "a,b", grid column 2 is item 3 of "no,a,b", which is b.
  SaveColumnWidth(section, "no," + columnNames, width, ZoomLevel, column + 1);
  return true;
}

TColumnSizing::TColumnSizing(QTableView& grid, TEndColumnSize endColumnSize)
    : QObject(&grid), grid_(grid), endColumnSize_(std::move(endColumnSize)) {
  QHeaderView* header = grid_.horizontalHeader();
  header->viewport()->installEventFilter(this);
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
    // The signal also comes for widths set in code; without a mouse button down they are ignored
    // here.
    if (dragging_) resized_ = column;
  });
  Update();
}

void TColumnSizing::Update() {
  grid_.horizontalHeader()->setSectionResizeMode(CellWidthEditing ? QHeaderView::Interactive
                                                                  : QHeaderView::Fixed);
}

bool TColumnSizing::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    dragging_ = true;
    // A press and release that resize nothing leave -1, and nothing is reported.
    resized_ = -1;
  } else if (event->type() == QEvent::MouseButtonRelease && dragging_) {
    dragging_ = false;
    const int column = resized_;
    resized_ = -1;
    if (column >= 0) {
      RunHandler([&] { endColumnSize_(column, grid_.columnWidth(column)); });
    }
  }
  // The header must still get these events, or it could not drag the edge itself.
  return false;
}

}  // namespace kiwa
