#include "app/forms/grid_look.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>

#include "app/core/view_settings.h"

namespace kiwa {
namespace {

// One application for the process, on the platform that needs no display.
QApplication& LookApplication() {
  static int argc = 1;
  static char name[] = "grid_look_test";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

class GridLookTest : public ::testing::Test {
 protected:
  GridLookTest() { LookApplication(); }
  ~GridLookTest() override {
    ZoomList = savedList_;
    ColorScheme = savedScheme_;
    ApplyZoom(1);
  }
  std::string savedList_ = ZoomList;
  int savedScheme_ = ColorScheme;
};

TEST_F(GridLookTest, ZoomSizesEveryRowAlsoThoseAddedLater) {
  QStandardItemModel model(3, 2);
  QTableView grid;
  grid.setModel(&model);
  ZoomList = "20,26,30,50,70,80,90,100";
  for (int level : {8, 2, 1}) {  // up and down again: a smaller height is not held up
    ApplyZoom(level);
    ApplyZoomToGrid(grid);
    model.appendRow({new QStandardItem("x"), new QStandardItem("y")});
    EXPECT_EQ(grid.font().pixelSize(), ZoomFontHeight) << level;
    for (int row = 0; row < model.rowCount(); ++row) {
      EXPECT_EQ(grid.rowHeight(row), ZoomRowHeight) << level << " " << row;
    }
  }
}

TEST_F(GridLookTest, SchemeColoursOnGridAndMemo) {
  QTableView grid;
  QPlainTextEdit memo;
  ColorScheme = 8;  // yellow on blue
  ApplyColorScheme();
  ApplyColorsToGrid(grid);
  ApplyColorsToGrid(memo);
  for (QWidget* widget : {static_cast<QWidget*>(&grid), static_cast<QWidget*>(&memo)}) {
    EXPECT_EQ(widget->palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(widget->palette().color(QPalette::Base), QColor(0, 0, 255));
  }
  // The cells' viewport and the headers are children: they draw with the same colours.
  EXPECT_EQ(grid.viewport()->palette().color(QPalette::Base), QColor(0, 0, 255));
  EXPECT_EQ(grid.horizontalHeader()->palette().color(QPalette::ButtonText), QColor(255, 255, 0));
}

}  // namespace
}  // namespace kiwa
