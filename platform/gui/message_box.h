// Message boxes of the GUI toolkit with our own button texts (the program's texts are Japanese
// whatever the desktop's language) and the accessible name and description on the box and on
// each button, so that a screen reader reads them as the user hears them.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>
#include <vector>

namespace kura {

// A modal box with caption, text and one push button per name, in order; the first is the
// default button and escapeIndex the one that Esc and the window's close button choose. The
// box's accessible name is the caption and its description the text; each button's accessible
// name is its text and its description "caption: text".
std::unique_ptr<QMessageBox> NewMessageBox(const std::string& text, const std::string& caption,
                                           const std::vector<std::string>& buttonNames,
                                           size_t escapeIndex);

// The index of the button of box that was chosen (after exec()), or escapeIndex when none was.
size_t ChosenButton(const QMessageBox& box, size_t escapeIndex);

}  // namespace kura
