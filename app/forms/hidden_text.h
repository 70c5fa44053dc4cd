// Text hiding drawn on the widgets: a grid whose cells show only their frames, and a cover over a
// viewport with the row of stars (app/core/text_hiding.h). The texts stay in the model and the
// widgets, so speech and screen readers read them as usual; only the drawing changes, and only
// while the given test says the texts are hidden.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

namespace kiwa {

using THiddenTest = std::function<bool()>;

// Draws each cell as its background (with the selection) and a frame, without its text, while
// hidden() is true; as usual otherwise.
class THiddenCellsDelegate : public QStyledItemDelegate {
 public:
  THiddenCellsDelegate(THiddenTest hidden, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  THiddenTest hidden_;
};

// A child of viewport that, while hidden() is true, draws the row of stars at the viewport's top
// left on the background colour; with wholeViewport it also covers the whole viewport with the
// background and a frame (for a text pane). Draws nothing otherwise, and never takes the mouse.
class THiddenTextCover : public QWidget {
 public:
  THiddenTextCover(QWidget* viewport, THiddenTest hidden, bool wholeViewport);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Scrolling the viewport moves its children: the cover goes back to the top left.
  void moveEvent(QMoveEvent* event) override;

 private:
  void Place();

  THiddenTest hidden_;
  bool wholeViewport_;
};

}  // namespace kiwa
