/*
 * Holds the interface pointer and the program title that the box helpers share. The helpers reach
 * the screen through Ui(), so SetUi has to run before the first box is shown. The pointer is not
 * owned: its object must live until SetUi replaces or clears it.
 */
#include "app/core/ui.h"

#include <stdexcept>

namespace kiwa {
namespace {

IUi* chosenUi = nullptr;
std::string applicationTitle = "kiwa3";

}  // namespace

std::vector<std::string> BoxButtonNames(TBoxButtons buttons) {
  switch (buttons) {
    case TBoxButtons::kOk:
      return {"OK"};
    case TBoxButtons::kOkCancel:
      return {"OK", "キャンセル"};
    case TBoxButtons::kYesNo:
      return {"はい", "いいえ"};
    case TBoxButtons::kYesNoCancel:
      return {"はい", "いいえ", "キャンセル"};
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// These names are written separately from those in BoxButtonNames, so a changed button text has to
// be changed in both.
std::string BoxAnswerName(TBoxAnswer answer) {
  switch (answer) {
    case TBoxAnswer::kOk:
      return "OK";
    case TBoxAnswer::kCancel:
      return "キャンセル";
    case TBoxAnswer::kYes:
      return "はい";
    case TBoxAnswer::kNo:
      return "いいえ";
  }
  return "";
}

IUi& Ui() {
  if (chosenUi == nullptr) throw std::logic_error("No user interface has been set");
  return *chosenUi;
}

void SetUi(IUi* ui) { chosenUi = ui; }

std::string ApplicationTitle() { return applicationTitle; }
void SetApplicationTitle(const std::string& title) { applicationTitle = title; }

bool AskYesNo(const std::string& text, const std::string& caption) {
  return Ui().MessageBox(text, caption, TBoxButtons::kYesNo) == TBoxAnswer::kYes;
}

void ShowBox(const std::string& text, const std::string& caption) {
  Ui().MessageBox(text, caption, TBoxButtons::kOk);
}

void ShowMessage(const std::string& text) {
  // The title is read at each call, so a new one applies from the next message on.
  Ui().MessageBox(text, ApplicationTitle(), TBoxButtons::kOk);
}

}  // namespace kiwa
