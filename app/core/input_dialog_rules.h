// The rules of the input dialog (the window itself is in app/forms): its parameters, which
// characters may be typed, and what Enter does with the typed text for each value type.
//
// Parameters: the line "[設定]" followed by key=value lines: formcaption, labelcaption, data (the
// password, or the comma list of user passwords), text (initial text), type ("パスワード",
// "ユーザーパスワード", "フォルダ設定", "数値", "日付", "メモ", anything else plain text), ime
// ("on" or off), keypress (the characters that may be typed; empty allows all), labelW, controlW
// (default 300), max (largest number, and the text length limit when above 0), min.
//
// Passwords compare with letter case ignored on both sides: a password stored with a capital, or
// typed with Caps Lock on, still matches. For the same reason the keypress list lets a letter
// through in either case.
//
// Pure apart from the folder check of "フォルダ設定" and today's year of dates; GUI thread.
#pragma once

#include <string>
#include <string_view>

namespace kiwa {

struct TInputDialogParams {
  std::string formCaption;
  std::string labelCaption;
  std::string data;
  std::string text;
  std::string type;
  bool imeOn = false;
  std::string keypress;
  int labelWidth = 0;
  int controlWidth = 300;
  int max = 0;
  int min = 0;

  bool IsPassword() const;  // the type holds "パスワード": the field shows "*"
  bool IsMemo() const { return type == "メモ"; }
};

TInputDialogParams ParseInputDialogParams(const std::string& dialogParams);

// Whether the character ch (one UTF-8 character) may be typed into the field: never ",", and with
// a keypress list only its characters (letters in either case).
bool InputCharAllowed(const TInputDialogParams& params, std::string_view ch);

// What Enter does.
struct TInputOutcome {
  bool close = false;      // the window closes
  bool confirmed = false;  // FormResult
  bool setFormParam = false;
  std::string formParam;    // the answer in FormParam when setFormParam
  bool clearField = false;  // the field is emptied (before the message)
  std::string message;      // a box shown (OK only) when not empty
  std::string caption;      // its caption
};

// Enter with the field's text; changed tells whether the user changed it.
TInputOutcome InputEnter(const TInputDialogParams& params, const std::string& text, bool changed);

// The ASCII letters of text in lower case.
std::string LowerAscii(std::string text);

}  // namespace kiwa
