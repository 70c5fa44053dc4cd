// The zoom font and the colour scheme (app/core/zoom_colors.h) put on the widgets: grids, lists
// and the memo pane.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QColor>

#include "app/core/zoom_colors.h"

class QTableView;
class QWidget;

namespace kiwa {

QColor ToQColor(const TColor& color);

// The widget's font (and so its children's) takes the pixel height ZoomFontHeight.
void ApplyZoomFont(QWidget& widget);

// ApplyZoomFont, and every data row of the grid, also each row added later, is ZoomRowHeight
// high. The header keeps the height its font needs.
void ApplyZoomToGrid(QTableView& grid);

// The widget and its children (a grid's cells and headers, a memo's text) draw their text in
// FontColor on BackColor.
void ApplyColorsToGrid(QWidget& widget);

}  // namespace kiwa
