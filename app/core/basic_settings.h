// The program's place and the basic settings file: the process-wide values that start-up reads
// before any database is opened, and the reading of the enciphered "kiwa3kihon.dat" into them.
//
// Thread-safety: set on the GUI thread during start-up; read-only afterwards (the internet flag
// excepted, see InternetFlag).
#pragma once

#include <cstdint>
#include <string>

namespace kiwa {

// Fixed values.
inline constexpr int kApplicationVersion = 30131;
inline const char* const kAutoBackupFolderName = "kiwa3autobackup";
inline const char* const kBasicSettingsFileName = "kiwa3kihon.dat";
// The two keys under which the basic settings file may be enciphered, tried in this order.
inline const char* const kSettingsKey1 = "grumbifo";
inline const char* const kSettingsKey2 = "pakrult4";

extern std::string ProgramFolder;  // "c:\sorakaze\kiwa3"
extern int32_t TodayInt;           // today at start-up, yyyymmdd
extern std::string AutoBackupFolder;
extern std::string SettingsKey;
extern std::string SettingsText;
extern int RunMode;  // 0 local edition, 1 server computer, 2 client
extern std::string ComputerName;
extern std::string HostComputerName;
extern std::string ServerAddress;
extern std::string DataName;
extern std::string DataPath;
extern std::string ProductTitle;
extern std::string HelpFileName;
extern std::string TablePassword;
extern std::string BackupFolder;
extern int BackupHistoryCount;
extern bool AutoBackupOn;
extern std::string TextOutputFolder;

// The value of key in section [定義] of SettingsText ("" when missing).
std::string teigitostr(const std::string& key);

// Copies the keys of the basic settings text (SettingsText) into the values above: product title,
// help file, table password, backup folder, kept backups (3 when the digits give 0), automatic
// backup (only "1" is on) and the text output folder (the documents folder by default).
void kihonteigiset();

// The computer's name (GetMachineName: the host name, or KIWA3_COMPUTERNAME).
std::string GetLocalComputerName();

// Reads the basic settings file of ProgramFolder into SettingsKey and SettingsText: deciphered
// with the first key and, when that gives no [定義] proname, with the second. False when the file
// does not exist (nothing is read then).
bool ReadBasicSettingsFile();

// True for the server edition ([定義] タイプ is "サーバー版").
bool IsServerEdition();

// Whether the internet answered the probe started by StartInternetProbe: the probe runs on its own
// thread, so start-up never waits on the network; false until it has answered.
bool InternetFlag();
void StartInternetProbe();

}  // namespace kiwa
