/*
 * Hides texts at paint time only, in two ways: a delegate that paints a cell's panel and frame
 * without its content, and a child widget laid over a viewport. Both ask their test on each paint,
 * so a change of its answer shows at the next repaint. The cover follows its viewport through an
 * event filter and its own move events.
 */
#include "app/forms/hidden_text.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>

#include "app/core/text_hiding.h"

namespace kiwa {

THiddenCellsDelegate::THiddenCellsDelegate(THiddenTest hidden, QObject* parent)
    : QStyledItemDelegate(parent), hidden_(std::move(hidden)) {}

void THiddenCellsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  if (!hidden_()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell's background and selection without any of its content, then its frame.
  QStyleOptionViewItem cell = option;
  // Fills in the index's own content and background, so the content has to be removed after this
  // call, not before.
  initStyleOption(&cell, index);
  cell.text.clear();
  cell.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                     QStyleOptionViewItem::HasCheckIndicator);
  cell.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // Draws the item's panel alone; the style's whole item control would also lay out text, icon and
  // check box.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
  painter->save();
  painter->setPen(option.palette.color(QPalette::Text));
  // drawRect's outline reaches one pixel past the rectangle's width and height. A 100 x 20 cell
  // gives 97 x 17 from (1, 1), so the line runs from 1 to 98 and one pixel stays free on each
  // side.
  painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
  painter->restore();
}

THiddenTextCover::THiddenTextCover(QWidget* viewport, THiddenTest hidden, bool wholeViewport)
    : QWidget(viewport), hidden_(std::move(hidden)), wholeViewport_(wholeViewport) {
  setObjectName("HiddenTextCover");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Nothing of the cover is offered to screen readers: the widget below carries the text.
  setAccessibleName(QString());
  viewport->installEventFilter(this);
  Place();
  show();
}

bool THiddenTextCover::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) Place();
  return false;
}

void THiddenTextCover::Place() {
  QWidget* viewport = parentWidget();
  if (wholeViewport_) {
    setGeometry(viewport->rect());
  } else {
    const QFontMetrics metrics(viewport->font());
    // The margins match paintEvent's text origin (2, 1): a mark 60 wide and 15 high gives a cover
    // of 64 x 17, with two pixels free at the sides and one above and below.
    setGeometry(0, 0, metrics.horizontalAdvance(QString::fromLatin1(kHiddenTextMark)) + 4,
                metrics.height() + 2);
  }
  raise();
}

void THiddenTextCover::moveEvent(QMoveEvent*) {
  // move() brings another move event; the test on the position ends that recursion.
  if (pos() != QPoint(0, 0)) move(0, 0);
}

void THiddenTextCover::paintEvent(QPaintEvent*) {
  // With nothing painted, the viewport below shows through, so the cover can stay shown all the
  // time.
  if (!hidden_()) return;
  QPainter painter(this);
  const QPalette colours = parentWidget()->palette();
  painter.fillRect(rect(), colours.color(QPalette::Base));
  painter.setPen(colours.color(QPalette::Text));
  painter.setFont(parentWidget()->font());
  if (wholeViewport_) painter.drawRect(rect().adjusted(1, 1, -2, -2));
  painter.drawText(QRect(2, 1, width() - 2, height() - 1), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromLatin1(kHiddenTextMark));
}

}  // namespace kiwa
