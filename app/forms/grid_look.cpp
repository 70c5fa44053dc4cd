// The zoom font and the colour scheme on the widgets.
#include "app/forms/grid_look.h"

#include <QFont>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>
#include <QWidget>

namespace kiwa {

QColor ToQColor(const TColor& color) { return QColor(color.red, color.green, color.blue); }

void ApplyZoomFont(QWidget& widget) {
  QFont font = widget.font();
  font.setPixelSize(ZoomFontHeight);
  widget.setFont(font);
}

void ApplyZoomToGrid(QTableView& grid) {
  ApplyZoomFont(grid);
  // Fixed rows of the default size: rows the next fill adds take the height as well, and the
  // minimum goes down first, since it would hold a smaller height up.
  QHeaderView& rows = *grid.verticalHeader();
  rows.setSectionResizeMode(QHeaderView::Fixed);
  rows.setMinimumSectionSize(ZoomRowHeight);
  rows.setDefaultSectionSize(ZoomRowHeight);
}

void ApplyColorsToGrid(QWidget& widget) {
  QColor text = ToQColor(FontColor);
  QColor back = ToQColor(BackColor);
  QPalette palette = widget.palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Base, back);
    palette.setColor(group, QPalette::Window, back);
    palette.setColor(group, QPalette::Button, back);
  }
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

}  // namespace kiwa
