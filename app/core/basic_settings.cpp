/*
 * Holds the start-up values as globals and fills several of them from the enciphered settings
 * file. ReadBasicSettingsFile has to run first, since it leaves the deciphered text in
 * SettingsText, from which teigitostr, kihonteigiset and IsServerEdition read by section and key.
 * The internet probe stands apart: its thread shares one atomic state with InternetFlag.
 */
#include "app/core/basic_settings.h"

#include <atomic>
#include <memory>
#include <thread>

#include "app/core/EncryptionPF.h"
#include "app/core/app_errors.h"
#include "app/core/download_helpers.h"
#include "app/core/file_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "platform/os_identity.h"
#include "platform/shell/whole_files.h"

namespace kiwa {

std::string ProgramFolder = "c:\\sorakaze\\kiwa3";
int32_t TodayInt = 0;
std::string AutoBackupFolder = kAutoBackupFolderName;
std::string SettingsKey;
std::string SettingsText;
int RunMode = 0;
std::string ComputerName;
std::string HostComputerName;
std::string ServerAddress;
std::string DataName;
std::string DataPath;
std::string ProductTitle;
std::string HelpFileName;
std::string TablePassword;
std::string BackupFolder;
int BackupHistoryCount = 3;
bool AutoBackupOn = false;
std::string TextOutputFolder;

namespace {

// 0 while the probe has not answered, 1 reachable, 2 not.
std::shared_ptr<std::atomic<int>> probeState = std::make_shared<std::atomic<int>>(0);

// Documents folder (the shell's special folder 5).
constexpr int kCsidlPersonal = 5;

}  // namespace

std::string teigitostr(const std::string& key) {
  return ReadSectionValue(SettingsText, "定義", key, "");
}

void kihonteigiset() {
  ProductTitle = teigitostr("seihinname");
  HelpFileName = teigitostr("helpname");
  TablePassword = teigitostr("tablepassword");
  BackupFolder = ReadSectionValue(SettingsText, "フォルダ設定", "バックアップフォルダ", "");
  // Stays 0 when the conversion raises EConvertError, so such a text ends as 3, just like a zero
  // or negative number, while "5" gives 5.
  int count = 0;
  try {
    count = DigitsToInt(ReadSectionValue(SettingsText, "フォルダ設定", "バックアップ履歴数", ""));
  } catch (const EConvertError&) {
  }
  BackupHistoryCount = count > 0 ? count : 3;
  AutoBackupOn = ReadSectionValue(SettingsText, "フォルダ設定", "オートバックアップ", "") == "1";
  TextOutputFolder = ReadSectionValue(SettingsText, "フォルダ設定", "テキスト保存設定", "");
  if (TextOutputFolder.empty()) TextOutputFolder = SpecialFolder(kCsidlPersonal);
}

std::string GetLocalComputerName() { return kura::GetMachineName(); }

bool ReadBasicSettingsFile() {
  const std::string file = WithTrailingBackslash(ProgramFolder) + kBasicSettingsFileName;
  if (!kura::PlainFileExists(file)) return false;
  SettingsKey = kSettingsKey1;
  SettingsText = DecryptFileToText(SettingsKey, file);
  // A key that does not fit is recognised by the missing proname, so a settings text has to carry
  // that entry. True tells that the file was there, not which key was used.
  if (teigitostr("proname").empty()) {
    SettingsKey = kSettingsKey2;
    SettingsText = DecryptFileToText(SettingsKey, file);
  }
  return true;
}

bool IsServerEdition() { return teigitostr("タイプ") == "サーバー版"; }

bool InternetFlag() { return probeState->load() == 1; }

void StartInternetProbe() {
  // An earlier answer stops counting here: InternetFlag gives false until a probe stores 1.
  probeState->store(0);
  // The thread holds its own reference to the state, so a probe still waiting at exit writes to
  // memory that is still there; it is detached because nobody waits for it.
  std::thread([state = probeState] { state->store(InternetReachable() ? 1 : 2); }).detach();
}

}  // namespace kiwa
