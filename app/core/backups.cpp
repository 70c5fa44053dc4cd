#include "app/core/backups.h"

#include <exception>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/clock.h"
#include "app/core/comma_lists.h"
#include "app/core/file_helpers.h"
#include "app/core/form_dispatch.h"
#include "app/core/mm_table.h"
#include "app/core/ui.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "platform/dataset/string_list.h"
#include "platform/os_file_info.h"
#include "platform/shell/shell_folders.h"

namespace kiwa {

namespace {

constexpr uint8_t kBackupCompression = 1;
constexpr const char* kBackupDatabaseName = "kiwa3backup";

std::string TwoDigits(int value) {
  return std::string(1, char('0' + value / 10 % 10)) + char('0' + value % 10);
}

// Sets the data module's database back to DataPath (disconnected) when the backup ends, also when
// it ends by an exception.
class TDataPathRestorer {
 public:
  TDataPathRestorer() = default;
  ~TDataPathRestorer() {
    try {
      AD4->dataphhenko(DataPath);
    } catch (...) {
      // Disconnecting a database does not fail; were it to, the next statement would reconnect.
    }
  }
  TDataPathRestorer(const TDataPathRestorer&) = delete;
  TDataPathRestorer& operator=(const TDataPathRestorer&) = delete;
};

// Writes the tables of the database folder into the backup file fileName, through a database of
// session opened for it and closed again. False when the engine could not open the folder or
// write the file.
bool BackupFolderInto(kura::TKuraSession& session, const std::string& folder,
                      const std::vector<std::string>& tables, const std::string& fileName) {
  kura::TOwned<kura::TKuraDatabase> database(new kura::TKuraDatabase(&session));
  try {
    database->SetDatabaseName(kBackupDatabaseName);
    database->SetDirectory(folder);
    database->Open();
    const bool written = database->Backup(fileName, ProductTitle, tables, kBackupCompression);
    database->Close();
    return written;
  } catch (const std::exception&) {
    return false;
  }
}

// The names of the tables of the database folder, read through session.
std::vector<std::string> TablesOfFolder(kura::TKuraSession& session, const std::string& folder) {
  kura::TStringList names;
  session.GetTableNames(folder, names);
  std::vector<std::string> tables;
  for (size_t i = 0; i < names.Count(); ++i) tables.push_back(names[i]);
  return tables;
}

}  // namespace

std::string BackupTimeText() {
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  const kura::TDateTime now = Clock().Now();
  kura::DecodeDate(now, year, month, day);
  kura::DecodeTime(now, hours, minutes, seconds, milliseconds);
  return TwoDigits(year) + TwoDigits(month) + TwoDigits(day) + TwoDigits(hours) +
         TwoDigits(minutes);
}

std::string BackupDestination(bool automatic) {
  return WithTrailingBackslash(BackupFolder) + (automatic ? AutoBackupFolder + "\\" : "");
}

bool BackupLocal(bool automatic) {
  const std::string dataSets = DataSetsWithFile("yotei_t.dat");
  if (!kura::FolderExists(BackupFolder)) return false;
  const std::string folder =
      BackupDestination(automatic) + ProductTitle + "バックアップ " + BackupTimeText();
  ForceFolder(folder);
  TDataPathRestorer restorer;
  kura::TKuraSession& session = *AD4->KuraSession1;
  bool allWritten = true;
  const int count = CommaCount(dataSets);
  for (int i = 0; i <= count; ++i) {
    std::string source = ProgramFolder, file = "mm_t.bkp";
    std::vector<std::string> tables = {"mm_t"};
    bool written = false;
    try {
      if (i == 0) {
        AD4->KuraDatabase1->SetConnected(false);
      } else {
        const std::string name = GetCommaItem(dataSets, i);
        source = DataRoot + "\\" + name;
        file = name + ".bkp";
        AD4->dataphhenko(source);
        tables = TablesOfFolder(session, source);
      }
      written = BackupFolderInto(session, source, tables, folder + "\\" + file);
    } catch (const std::exception&) {
      // A folder whose tables cannot be listed is a file that failed; the others go on.
    }
    if (written) {
      TimedMessage("バックアップ中・・・");
    } else {
      ShowBox("データ" + folder + "のバックアップに失敗しました。", "確認");
      allWritten = false;
    }
  }
  return allWritten;
}

bool BackupServer(bool automatic) {
  if (!kura::FolderExists(BackupFolder)) return false;
  const std::string destination = BackupDestination(automatic);
  ForceFolder(destination);
  const std::string fileName = destination + BackupTimeText() + ".bpk";
  bool written = false;
  try {
    // The table list comes from the server; the files are read from the server's database folder
    // on this computer through the engine's own local session.
    const std::vector<std::string> tables =
        TablesOfFolder(*AD4->KuraSession1, teigitostr("remotedatabase"));
    kura::TKuraSession& local = *kura::DefaultSession();
    // The tables are enciphered: the local session reads them with the table password.
    local.SetActive(true);
    local.AddPassword(TablePassword);
    written = BackupFolderInto(local, DataRoot, tables, fileName);
  } catch (const std::exception&) {
    // A list or a session that fails is the backup failing, told below.
  }
  if (!written) ShowBox("データのバックアップに失敗しました。", "確認");
  return written;
}

void PruneBackups(bool automatic) {
  const std::string folder = BackupDestination(automatic);
  const bool server = RunMode > 0;
  const std::string mark = server ? ".bpk" : ProductTitle + "バックアップ";
  std::vector<std::string> backups;
  for (const std::string& name : kura::ListFolderNames(folder, server, !server)) {
    if (name.find(mark) != std::string::npos) backups.push_back(name);
  }
  const int excess = static_cast<int>(backups.size()) - BackupHistoryCount;
  for (int i = 0; i < excess; ++i) DeleteFilesSilent(folder + backups[size_t(i)]);
}

void AutoBackupAtClose() {
  // A window that closed before its data were opened has nothing to back up.
  if (AD4 == nullptr || !AD4->KuraSession1->Active()) return;
  if (!AutoBackupOn || RunMode >= 2 || !kura::FolderExists(BackupFolder)) return;
  if (!AutoBackupDue()) {
    TimedMessage("変更がないのでオートバックアップなし。");
    return;
  }
  const bool written = RunMode == 1 ? BackupServer(true) : BackupLocal(true);
  if (!written) {
    ShowBox("バックアップに失敗しました", "確認");
    return;
  }
  PruneBackups(true);
  TimedMessage("バックアップが完了しました。");
  MmExecMemo(kClearAutoBackupSql, "");
}

}  // namespace kiwa
