/*
 * Carries out the core's requests for boxes, forms and file dialogs with toolkit windows. A box's
 * buttons are known by position: the names, the Esc index and the answer mapping must keep the
 * same order. Folder paths are converted to the system's form on the way in, and the chosen path
 * is converted back on the way out.
 */
#include "app/forms/qt_ui.h"

#include <QFileDialog>

#include "app/core/comma_lists.h"
#include "app/core/deferred_speech.h"
#include "app/forms/form_registry.h"
#include "platform/gui/message_box.h"
#include "platform/gui/screen_reader.h"
#include "platform/os_paths.h"

namespace kiwa {
namespace {

// The button that Esc and the close button of the window choose.
size_t EscapeIndex(TBoxButtons buttons) {
  switch (buttons) {
    case TBoxButtons::kOk:
      return 0;
    case TBoxButtons::kOkCancel:
    case TBoxButtons::kYesNo:
      return 1;
    case TBoxButtons::kYesNoCancel:
      return 2;
  }
  return 0;
}

// Turns a button position, counted from 0, into the answer. For kYesNoCancel, 0, 1 and 2 give yes,
// no and cancel; for kYesNo, Esc stands for position 1 and so answers kNo, not kCancel.
TBoxAnswer AnswerOf(TBoxButtons buttons, size_t index) {
  switch (buttons) {
    case TBoxButtons::kOk:
      return TBoxAnswer::kOk;
    case TBoxButtons::kOkCancel:
      return index == 0 ? TBoxAnswer::kOk : TBoxAnswer::kCancel;
    case TBoxButtons::kYesNo:
      return index == 0 ? TBoxAnswer::kYes : TBoxAnswer::kNo;
    case TBoxButtons::kYesNoCancel:
      return index == 0 ? TBoxAnswer::kYes : index == 1 ? TBoxAnswer::kNo : TBoxAnswer::kCancel;
  }
  return TBoxAnswer::kCancel;
}

// "CSV files (*.csv)|*.CSV" in the toolkit's form "CSV files (*.csv *.CSV)".
QString ToolkitFilter(const std::string& filter) {
  QStringList parts;
  // Items are numbered from 1 and come in pairs, a name and then its patterns, hence the step of
  // 2.
  for (int i = 1; i <= SepCount(filter, "|"); i += 2) {
    std::string name = GetSepItem(filter, "|", i);
    std::string patterns = ReplaceAll(GetSepItem(filter, "|", i + 1), ";", " ");
    // The name's own bracket is cut, since the toolkit reads the patterns from the brackets: "CSV
    // files (*.csv)" leaves "CSV files".
    size_t open = name.find('(');
    std::string title = open == std::string::npos ? name : name.substr(0, open);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    std::string lower = patterns;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Both spellings are listed for file systems that tell case apart: "*.CSV" becomes "*.csv
    // *.CSV", while "*.csv" stays single.
    std::string all = lower == patterns ? patterns : lower + " " + patterns;
    parts << QString::fromStdString(title + " (" + all + ")");
  }
  return parts.join(";;");
}

}  // namespace

void AnnounceBox(const std::string& caption, const std::string& text,
                 const std::vector<std::string>& buttonNames) {
  if (kura::TScreenReaderStatus::Instance().Running()) return;
  std::string spoken;
  // Joins the parts with one space and skips empty ones, so a box without text leaves no double
  // gap.
  auto add = [&spoken](const std::string& part) {
    if (part.empty()) return;
    if (!spoken.empty()) spoken += " ";
    spoken += part;
  };
  add(caption);
  add(text);
  for (const std::string& name : buttonNames) add(name);
  SpeakNow(spoken);
}

TBoxAnswer TQtUi::MessageBox(const std::string& text, const std::string& caption,
                             TBoxButtons buttons) {
  std::vector<std::string> names = BoxButtonNames(buttons);
  size_t escape = EscapeIndex(buttons);
  std::unique_ptr<QMessageBox> box = kura::NewMessageBox(text, caption, names, escape);
  // The speech must start before exec(), which returns only when the box has closed.
  AnnounceBox(caption, text, names);
  box->exec();
  return AnswerOf(buttons, kura::ChosenButton(*box, escape));
}

bool TQtUi::OpenForm(const std::string& key) { return OpenRegisteredForm(key); }

std::string TQtUi::FileOpenDialog(const std::string& folder, const std::string& filter) {
  QString chosen = QFileDialog::getOpenFileName(nullptr, QString(),
                                                QString::fromStdString(kura::ToSystemPath(folder)),
                                                ToolkitFilter(filter));
  // A cancelled dialog answers an empty string, which skips the path conversion.
  return chosen.isEmpty() ? "" : kura::FromSystemPath(chosen.toStdString());
}

std::string TQtUi::FolderDialog(const std::string& caption, const std::string& folder) {
  QString chosen = QFileDialog::getExistingDirectory(
      nullptr, QString::fromStdString(caption), QString::fromStdString(kura::ToSystemPath(folder)));
  return chosen.isEmpty() ? "" : kura::FromSystemPath(chosen.toStdString());
}

}  // namespace kiwa
