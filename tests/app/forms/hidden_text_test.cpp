#include "app/forms/hidden_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>

// Drawing text loads the font library's configuration, which it keeps to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kiwa {
namespace {

QApplication& HidingApplication() {
  static int argc = 1;
  static char name[] = "hidden_text_test";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

// A grid of two rows and two columns whose cells all hold text, drawn with the hiding delegate
// and the row of stars, while hidden says so.
class HiddenGrid {
 public:
  explicit HiddenGrid(const bool& hidden) : model_(2, 2) {
    grid_.setModel(&model_);
    grid_.resize(300, 150);
    grid_.setItemDelegate(new THiddenCellsDelegate([&hidden] { return hidden; }, &grid_));
    new THiddenTextCover(
        grid_.viewport(), [&hidden] { return hidden; }, false);
  }
  QImage Draw(const QString& text) {
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) model_.setItem(r, c, new QStandardItem(text));
    }
    return grid_.viewport()->grab().toImage();
  }
  QTableView& Grid() { return grid_; }

 private:
  QStandardItemModel model_;
  QTableView grid_;
};

class HiddenTextTest : public ::testing::Test {
 protected:
  HiddenTextTest() { HidingApplication(); }
};

TEST_F(HiddenTextTest, HiddenCellsShowNoneOfTheirTextsWhichStayInTheGrid) {
  bool hidden = false;
  HiddenGrid grid(hidden);
  // Shown: what a cell holds makes a difference on the screen.
  EXPECT_NE(grid.Draw("歯医者 10時"), grid.Draw("会議"));
  hidden = true;
  const QImage secret = grid.Draw("歯医者 10時");
  EXPECT_EQ(secret, grid.Draw("会議"));
  EXPECT_EQ(secret, grid.Draw(""));
  // The frames and the stars are drawn: the hidden grid is not the empty shown one.
  hidden = false;
  EXPECT_NE(secret, grid.Draw(""));
  // The texts are still there for speech and screen readers.
  hidden = true;
  grid.Draw("歯医者 10時");
  EXPECT_EQ(grid.Grid().model()->index(1, 1).data().toString(), QString("歯医者 10時"));
}

TEST_F(HiddenTextTest, TheCoverHidesAWholeMemoPaneAndOnlyWhileHidden) {
  bool hidden = false;
  QPlainTextEdit memo;
  memo.resize(300, 120);
  new THiddenTextCover(
      memo.viewport(), [&hidden] { return hidden; }, true);
  auto draw = [&memo](const QString& text) {
    memo.setPlainText(text);
    return memo.viewport()->grab().toImage();
  };
  EXPECT_NE(draw("持ち物 保険証"), draw("別の日"));
  hidden = true;
  const QImage covered = draw("持ち物 保険証");
  EXPECT_EQ(covered, draw("別の日"));
  EXPECT_EQ(memo.toPlainText(), QString("別の日"));
  // Grown with the pane: a longer text further down stays covered too.
  memo.resize(300, 400);
  EXPECT_EQ(draw("\n\n\n\n\n\n\n\n\n\n\n\nずっと下の行"), draw(""));
}

}  // namespace
}  // namespace kiwa
