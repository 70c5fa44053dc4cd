#include "app/core/site_updates.h"

#include <cstdio>

#include "app/core/app_errors.h"
#include "app/core/basic_settings.h"
#include "app/core/download_helpers.h"
#include "app/core/file_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/ui.h"
#include "platform/shell/whole_files.h"

namespace kiwa {
namespace {

// The number of the digits of text; 0 without digits or with more than 18 of them.
int64_t DigitNumber(const std::string& text) {
  int64_t number = 0;
  int count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (++count > 18) return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

int64_t LatestVersionOf(const std::string& versionFile) {
  return DigitNumber(ReadSectionValue(versionFile, ProductTitle, "ver", ""));
}

int64_t LatestHelpDateOf(const std::string& versionFile) {
  return DigitNumber(ReadSectionValue(versionFile, ProductTitle, "helphizuke", ""));
}

std::string VersionText(int64_t version) {
  char number[48];
  std::snprintf(number, sizeof number, "%0.3f", static_cast<double>(version / 10) / 1000.0);
  return std::string("ﾊﾞｰｼﾞｮﾝ ") + number + "_" + std::to_string(version % 10);
}

std::string NewVersionMessage(int64_t version) {
  return "開発元から 最新版 Ver" + VersionText(version) +
         "がアップされています。\r\n"
         "プルダウンメニュー→使用者→オンライン→バージョンアップで\r\n"
         "バージョンアップができます。";
}

int64_t HelpTextDate(const std::string& helpText) {
  const std::string marker = "●更新日付=";
  const size_t at = helpText.find(marker);
  if (at == std::string::npos) return 0;
  // The date is the run of digits right after the marker (yyyymmdd).
  std::string digits;
  for (size_t i = at + marker.size(); i < helpText.size() && digits.size() < 8; ++i) {
    const char c = helpText[i];
    if (c < '0' || c > '9') break;
    digits += c;
  }
  return DigitNumber(digits);
}

namespace {

// The date of the local help text: read as the Shift-JIS text the program ships, or else as the
// UTF-8 text a Linux edition may hold; 0 when the file is missing or unreadable.
int64_t LocalHelpDate(const std::string& fileName) {
  if (!kura::PlainFileExists(fileName)) return 0;
  try {
    return HelpTextDate(ReadTextFile(fileName));
  } catch (const EInOutError&) {
  }
  try {
    return HelpTextDate(kura::ReadWholeFile(fileName));
  } catch (const EInOutError&) {
    return 0;
  }
}

}  // namespace

void ShowHowToUpdate() {
  ShowBox(
      "キワ３の新しい版は、このプログラムからはダウンロードしません。\r\n"
      "Linuxでは、キワ３を終了してから、入手した新しい版を\r\n"
      "インストールのときと同じ手順で入れ直してください。\r\n"
      "データと設定はそのまま引き継がれます。\r\n"
      "詳しい手順は README の「Updating kiwa3 on Linux」にあります。",
      "確認");
}

void UpdateHelpText() {
  std::string versionFile;
  const int64_t webDate =
      DownloadToString(WebRootFileUrl("set.ini"), versionFile) ? LatestHelpDateOf(versionFile) : 0;
  const std::string localFile = ProgramFolder + "\\" + HelpFileName;
  if (webDate <= LocalHelpDate(localFile)) {
    ShowBox("ヘルプは最新です。", "確認");
    return;
  }
  if (!AskYesNo("ヘルプの更新をしますか", "確認")) return;
  bool done = false;
  try {
    done = DownloadToFile(WebFileUrl(teigitostr("severph"), HelpFileName), localFile);
  } catch (const EInOutError&) {
    done = false;
  }
  ShowBox(done ? "ヘルプの更新が完了しました。" : "ヘルプの更新に失敗しました。", "確認");
}

}  // namespace kiwa
