/*
 * Builds a modal box whose buttons are numbered by their place in buttonNames, and turns the
 * clicked button back into that number. NewMessageBox writes the number into each button's object
 * name and ChosenButton parses it from there, so both must agree on that form. The caller owns the
 * box and passes the same escapeIndex to both.
 */
#include "platform/gui/message_box.h"

#include <QAbstractButton>
#include <QPushButton>

#include "platform/gui/qt_text.h"

namespace kura {

std::unique_ptr<QMessageBox> NewMessageBox(const std::string& text, const std::string& caption,
                                           const std::vector<std::string>& buttonNames,
                                           size_t escapeIndex) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(Q(caption));
  box->setText(Q(text));
  // Keeps Qt from guessing the format: markup in text is shown as typed.
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::NoIcon);
  box->setAccessibleName(Q(caption));
  box->setAccessibleDescription(Q(text));
  box->setWindowModality(Qt::ApplicationModal);
  for (size_t i = 0; i < buttonNames.size(); ++i) {
    // Roles only place the buttons; the answer is read back by index. AcceptRole keeps them in
    // the order given.
    QPushButton* button = box->addButton(Q(buttonNames[i]), QMessageBox::AcceptRole);
    button->setObjectName(QString("button%1").arg(i));
    button->setAccessibleName(Q(buttonNames[i]));
    button->setAccessibleDescription(Q(caption + ": " + text));
    if (i == 0) box->setDefaultButton(button);
    if (i == escapeIndex) box->setEscapeButton(button);
  }
  return box;
}

size_t ChosenButton(const QMessageBox& box, size_t escapeIndex) {
  const QAbstractButton* clicked = box.clickedButton();
  // Null when no button was clicked, which counts as Esc.
  if (clicked == nullptr) return escapeIndex;
  QList<QAbstractButton*> buttons = box.buttons();
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    if (buttons[i] == clicked) {
      QString name = clicked->objectName();
      // Skips the six letters of the prefix: "button2" gives 2.
      if (name.startsWith("button")) return name.mid(6).toULong();
      return static_cast<size_t>(i);
    }
  }
  return escapeIndex;
}

}  // namespace kura
