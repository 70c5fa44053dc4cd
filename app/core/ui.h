// What the application needs of the screen, apart from its own windows: message boxes and
// questions, file and folder dialogs, and opening a window by its form key. The program uses the
// GUI toolkit's implementation (app/forms); tests of the core put a recording double in its place.
//
// Thread-safety: GUI thread only; SetUi is called at start-up.
#pragma once

#include <string>
#include <vector>

namespace kiwa {

enum class TBoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class TBoxAnswer { kOk, kCancel, kYes, kNo };

// The button names of a box as the user reads and hears them, in their order on the box.
std::vector<std::string> BoxButtonNames(TBoxButtons buttons);
// The name of the button that gives answer.
std::string BoxAnswerName(TBoxAnswer answer);

class IUi {
 public:
  virtual ~IUi() = default;

  // Shows a modal box with text, caption and buttons and answers the button chosen; closing the
  // box without a button answers Cancel (or No where there is no Cancel, OK where OK is alone).
  // The box speaks its caption, text and buttons when it opens unless a screen reader runs.
  virtual TBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                                TBoxButtons buttons) = 0;

  // Opens the window of a form key modally and returns when it has closed; false when the key
  // names no window (nothing opens).
  virtual bool OpenForm(const std::string& key) = 0;

  // A file chosen in a file-open dialog that starts in folder and offers the filter
  // ("CSV files (*.csv)|*.CSV"); "" when the user cancelled. Paths in Windows form.
  virtual std::string FileOpenDialog(const std::string& folder, const std::string& filter) = 0;

  // A folder chosen in a folder dialog that starts in folder; "" when the user cancelled.
  virtual std::string FolderDialog(const std::string& caption, const std::string& folder) = 0;
};

// The interface in use; throws std::logic_error when none was set.
IUi& Ui();
// Makes ui the interface in use (not owned); nullptr clears it.
void SetUi(IUi* ui);

// The caption of the framework's own messages (the program's title).
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& title);

// A question captioned "確認" with Yes and No; true only for Yes.
bool AskYesNo(const std::string& text, const std::string& caption = "確認");

// A message with an OK button.
void ShowBox(const std::string& text, const std::string& caption = "確認");

// The framework's message: an OK box captioned with the program's title.
void ShowMessage(const std::string& text);

}  // namespace kiwa
