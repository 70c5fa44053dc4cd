/*
 * Decides how the input dialog behaves without touching the window itself. A section text is
 * parsed into parameters, these filter each typed character, and Enter turns the field's text into
 * an outcome for the window to carry out. The outcome starts with nothing set, so an early return
 * leaves the dialog open without a message.
 */
#include "app/core/input_dialog_rules.h"

#include "app/core/app_errors.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "app/core/ui.h"
#include "platform/os_file_info.h"

namespace kiwa {
namespace {

// The digits of text as a number; a text that reads as no number in range ("-", 20 digits) gives
// fallback.
int64_t DigitsOr(const std::string& text, int64_t fallback) {
  try {
    return DigitsToInt(text);
  } catch (const EConvertError&) {
    return fallback;
  }
}

}  // namespace

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    // Bytes of multi-byte UTF-8 characters are all above 'Z', so Japanese text passes through
    // unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A substring test, so it covers both "パスワード" and "ユーザーパスワード".
bool TInputDialogParams::IsPassword() const { return type.find("パスワード") != std::string::npos; }

TInputDialogParams ParseInputDialogParams(const std::string& dialogParams) {
  auto value = [&](const char* key, const char* defaultValue) {
    return ReadSectionValue(dialogParams, "設定", key, defaultValue);
  };
  TInputDialogParams params;
  params.formCaption = value("formcaption", "");
  params.labelCaption = value("labelcaption", "");
  params.data = value("data", "");
  params.text = value("text", "");
  params.type = value("type", "");
  params.imeOn = value("ime", "") == "on";
  params.keypress = value("keypress", "");
  params.labelWidth = static_cast<int>(DigitsOr(value("labelW", "0"), 0));
  params.controlWidth = static_cast<int>(DigitsOr(value("controlW", "0"), 0));
  // A missing, unreadable, zero or negative width ends up as 300.
  if (params.controlWidth <= 0) params.controlWidth = 300;
  params.max = static_cast<int>(DigitsOr(value("max", "0"), 0));
  params.min = static_cast<int>(DigitsOr(value("min", "0"), 0));
  return params;
}

bool InputCharAllowed(const TInputDialogParams& params, std::string_view ch) {
  // Tested before the keypress list, so a comma is refused even when that list names it.
  if (ch == ",") return false;
  if (params.keypress.empty()) return true;
  std::string lowerList = LowerAscii(params.keypress);
  std::string lowerCh = LowerAscii(std::string(ch));
  for (std::string_view allowed : Utf8Chars(lowerList)) {
    if (allowed == lowerCh) return true;
  }
  return false;
}

TInputOutcome InputEnter(const TInputDialogParams& params, const std::string& text, bool changed) {
  TInputOutcome outcome;
  auto confirm = [&](const std::string& answer) {
    outcome.close = true;
    outcome.confirmed = true;
    outcome.setFormParam = true;
    outcome.formParam = answer;
  };
  // Leaves close and confirmed as they are, so the dialog stays open unless the caller has already
  // set close.
  auto refuse = [&](const std::string& message, const std::string& caption, bool clear) {
    outcome.clearField = clear;
    outcome.message = message;
    outcome.caption = caption;
  };
  const std::string& type = params.type;
  if (type == "パスワード") {
    if (text.empty()) return outcome;
    if (LowerAscii(text) == LowerAscii(params.data)) {
      // setFormParam stays false: a matching password confirms the dialog but is not handed back
      // as an answer.
      outcome.close = outcome.confirmed = true;
    } else {
      refuse("パスワードが違います", "確認", true);
    }
    return outcome;
  }
  if (type == "ユーザーパスワード") {
    if (text.empty()) return outcome;
    const std::string typed = LowerAscii(text);
    const int count = CommaCount(params.data);
    for (int n = 1; n <= count; ++n) {
      if (LowerAscii(GetCommaItem(params.data, n)) == typed) {
        // The answer is the position in the list, not the password: with data "abc,Def", typing
        // "DEF" gives "2". The first match wins if two entries are equal.
        confirm(std::to_string(n));
        return outcome;
      }
    }
    refuse("このﾊﾟｽﾜｰﾄﾞは登録がありません。", "確認", true);
    return outcome;
  }
  // An empty folder text skips this branch and is answered as plain text at the end.
  if (type == "フォルダ設定" && !text.empty()) {
    // Set before the check, so a missing folder also closes the dialog, but unconfirmed and with a
    // message.
    outcome.close = true;
    if (kura::FolderExists(text)) {
      confirm(text);
    } else {
      refuse("フォルダがありません。", ApplicationTitle(), false);
    }
    return outcome;
  }
  // Without a positive max there is no range to check, and the text is handled as plain text
  // below.
  if (type == "数値" && params.max > 0) {
    // A text beyond the number range is out of range too.
    int64_t value = DigitsOr(text, int64_t{params.max} + 1);
    // Both limits are allowed: with min 1 and max 12, "12" is confirmed and "13" is refused.
    if (value > params.max || value < params.min) {
      refuse(std::to_string(params.min) + "から" + std::to_string(params.max) +
                 "の範囲で入力してください。",
             "確認", false);
    } else {
      confirm(text);
    }
    return outcome;
  }
  if (type == "日付") {
    if (text.empty()) {
      refuse("日付をクリアしますか", "確認", false);
      return outcome;
    }
    int32_t date = TextToDateIntFree(text);
    if (date >= 1) {
      // The answer is the date's number as text, not the text that was typed.
      confirm(std::to_string(date));
    } else {
      refuse("日付入力エラー", "日付確認", false);
    }
    return outcome;
  }
  // メモ and plain text: the text is the answer, confirmed only when the user changed it.
  outcome.close = true;
  // Unchanged text still closes the dialog and is written to FormParam; only the confirmation is
  // withheld.
  outcome.confirmed = changed;
  outcome.setFormParam = true;
  outcome.formParam = text;
  return outcome;
}

}  // namespace kiwa
