// Backups on the real engine: the local edition's folder of backup files and the server
// edition's one file (through kurasrv on loopback), each restored by the engine into a fresh
// folder; the pruning of the oldest backups; the automatic backup at closing with its messages
// and the mark in mm_t.
#include "app/core/backups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/fake_clock.h"
#include "app/core/form_state.h"
#include "app/core/mm_table.h"
#include "app/core/section_texts.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_query.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;
using kiwa::AD4;

kura::TDateTime March5At(int hours, int minutes) {
  kura::TDateTime day = 0, time = 0;
  kura::TryEncodeDate(2024, 3, 5, day);
  kura::TryEncodeTime(hours, minutes, 0, 0, time);
  return day + time;
}

// Keeps, in order, each box ("box CAPTION | TEXT") and each timed message ("message TITLE").
class BackupUi : public ScriptedUi {
 public:
  kiwa::TBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                              kiwa::TBoxButtons buttons) override {
    shown.push_back("box " + caption + " | " + text);
    return ScriptedUi::MessageBox(text, caption, buttons);
  }
  bool OpenForm(const std::string& window) override {
    shown.push_back(window == "Tmsgf" ? "message " + kiwa::ReadSectionValue(kiwa::FormParam, "設定",
                                                                            "タイトル", "")
                                      : "form " + window);
    return true;
  }
  std::vector<std::string> shown;
};

class BackupsTest : public AppDataTest {
 protected:
  explicit BackupsTest(bool remote = false) : AppDataTest(remote), clock_(March5At(9, 7)) {
    kiwa::SetClock(&clock_);
    kiwa::SetUi(&backupUi_);
    kiwa::ProductTitle = "キワ３";
    kiwa::BackupFolder = folderPath("backup");
    kiwa::BackupHistoryCount = 3;
    kiwa::AutoBackupOn = true;
    kiwa::AutoBackupFolder = kiwa::kAutoBackupFolderName;
    fs::create_directories(folder_.Path() / "backup");
    // Local edition: the data root holds the data set "data" (and the program folder, which is no
    // data set); server edition: the server's database folder.
    kiwa::DataRoot = remote ? folderPath("data") : folderPath();
    makeMmTable();
    kiwa::MmExecMemo("INSERT INTO mm_t (syu, chk, memo) VALUES ('autobackup', false, :memo)", "");
    AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno INTEGER, timeline INTEGER, koumoku1 VARCHAR(40), memo1 MEMO)");
    AD4->SQLExec(
        "INSERT INTO yotei_t VALUES (1, 20240305, '会議', 'メモ')\r\n"
        "INSERT INTO yotei_t VALUES (2, 20240306, 'O''Neil', NULL)");
  }
  ~BackupsTest() override {
    kiwa::SetClock(nullptr);
    kiwa::ProductTitle.clear();
    kiwa::BackupFolder.clear();
    kiwa::BackupHistoryCount = 3;
    kiwa::AutoBackupOn = false;
    kiwa::DataRoot.clear();
  }

  // The names in the backup folder (or its subfolder sub), sorted.
  std::set<std::string> backups(const std::string& sub = "") {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path() / "backup" / sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The rows of sql over the tables restored by the engine from backupFile into a fresh folder.
  std::vector<std::string> restoredRows(const fs::path& backupFile,
                                        const std::vector<std::string>& tables,
                                        const std::string& sql) {
    const std::string target = "restored" + std::to_string(++restores_);
    fs::create_directories(folder_.Path() / target);
    kura::TOwned<kura::TKuraDatabase> database(new kura::TKuraDatabase(kura::DefaultSession()));
    database->SetDatabaseName(target);
    database->SetDirectory(folderPath(target));
    database->Open();
    EXPECT_TRUE(database->Restore(kura::ForwardToBackSlashes(backupFile.string()), tables));
    kura::TOwned<kura::TKuraQuery> query(new kura::TKuraQuery(nullptr));
    database->Execute(sql, nullptr, query.get());
    std::vector<std::string> found;
    for (query->First(); !query->Eof(); query->Next()) {
      std::string row;
      for (size_t i = 0; i < query->Fields().Count(); ++i) {
        row += (i == 0 ? "" : "|") + query->Fields()[i]->AsString();
      }
      found.push_back(row);
    }
    query->Close();
    database->Close();
    return found;
  }

  std::vector<std::string> mmRows() {
    std::vector<std::string> found;
    kiwa::OnMmTable([&] { found = rows(kMmSql); });
    return found;
  }
  bool markSet() { return kiwa::AutoBackupDue(); }

  static constexpr const char* kRecordsSql = "SELECT * FROM yotei_t ORDER BY idno";
  static constexpr const char* kMmSql = "SELECT idno, syu, chk FROM mm_t ORDER BY idno";
  kiwa::TFakeClock clock_;
  BackupUi backupUi_;
  int restores_ = 0;
};

TEST_F(BackupsTest, NamesCarryTheMinuteOfTheClock) {
  EXPECT_EQ(kiwa::BackupTimeText(), "2403050907");
  EXPECT_EQ(kiwa::BackupDestination(false), kiwa::BackupFolder + "\\");
  EXPECT_EQ(kiwa::BackupDestination(true), kiwa::BackupFolder + "\\kiwa3autobackup\\");
  clock_.Advance(((14 - 9) * 60 + 52) * 60 * 1000);  // 14:59
  EXPECT_EQ(kiwa::BackupTimeText(), "2403051459");
}

// mm_t and every data set (a folder without yotei_t.dat is none) into one folder; each file
// restored by the engine gives the same rows; the data module is back on the data set.
TEST_F(BackupsTest, LocalBackupWritesEveryDatabaseAndRestoresTheSameRows) {
  fs::create_directories(folder_.Path() / "empty");
  ASSERT_TRUE(kiwa::BackupLocal(false));
  const fs::path written = folder_.Path() / "backup" / "キワ３バックアップ 2403050907";
  EXPECT_EQ(backups(), std::set<std::string>{written.filename().string()});
  EXPECT_EQ(backups(written.filename().string()), (std::set<std::string>{"data.bkp", "mm_t.bkp"}));
  EXPECT_EQ(backupUi_.shown, (std::vector<std::string>{"message バックアップ中・・・",
                                                       "message バックアップ中・・・"}));
  EXPECT_EQ(directory(), kiwa::DataPath);
  EXPECT_FALSE(AD4->KuraDatabase1->Connected());

  EXPECT_EQ(restoredRows(written / "data.bkp", {"yotei_t"}, kRecordsSql), rows(kRecordsSql));
  EXPECT_EQ(restoredRows(written / "mm_t.bkp", {"mm_t"}, kMmSql), mmRows());
}

TEST_F(BackupsTest, LocalBackupWithoutDataSetsStillWritesMmT) {
  fs::remove(folder_.Path() / "data" / "yotei_t.dat");
  ASSERT_TRUE(kiwa::BackupLocal(true));
  EXPECT_EQ(backups("kiwa3autobackup/キワ３バックアップ 2403050907"),
            std::set<std::string>{"mm_t.bkp"});
}

TEST_F(BackupsTest, WithoutTheBackupFolderNothingIsWritten) {
  fs::remove_all(folder_.Path() / "backup");
  EXPECT_FALSE(kiwa::BackupLocal(false));
  EXPECT_FALSE(kiwa::BackupLocal(true));
  EXPECT_FALSE(fs::exists(folder_.Path() / "backup"));
  EXPECT_TRUE(backupUi_.shown.empty());
}

// A data set whose table cannot be read fails alone: the others are written, the closing says the
// backup failed, and the mark stays for the next closing.
TEST_F(BackupsTest, AFailingDataSetIsToldAndKeepsTheMark) {
  fs::create_directories(folder_.Path() / "broken");
  std::ofstream(folder_.Path() / "broken" / "yotei_t.dat") << "no table";
  kiwa::MmExecMemo(kiwa::kMarkAutoBackupSql, "");
  kiwa::AutoBackupAtClose();
  const std::string folder = kiwa::BackupDestination(true) + "キワ３バックアップ 2403050907";
  EXPECT_EQ(backupUi_.shown,
            (std::vector<std::string>{
                "message バックアップ中・・・",
                "box 確認 | データ" + folder + "のバックアップに失敗しました。",
                "message バックアップ中・・・", "box 確認 | バックアップに失敗しました"}));
  EXPECT_EQ(backups("kiwa3autobackup/キワ３バックアップ 2403050907"),
            (std::set<std::string>{"data.bkp", "mm_t.bkp"}));
  EXPECT_TRUE(markSet());
  EXPECT_EQ(directory(), kiwa::DataPath);
}

// Oldest first by name, beyond the number kept; only backups of the kind pruned count, and the
// manual and automatic ones are pruned apart.
TEST_F(BackupsTest, PruningDeletesOnlyTheOldestBackupsOfItsKind) {
  const fs::path root = folder_.Path() / "backup";
  for (const char* name :
       {"キワ３バックアップ 2403050901", "キワ３バックアップ 2402010000",
        "キワ３バックアップ 2403050902", "キワ３バックアップ 2403050903",
        "別バックアップ 2301010000", "kiwa3autobackup/キワ３バックアップ 2301010000",
        "kiwa3autobackup/キワ３バックアップ 2401010000"}) {
    fs::create_directories(root / name);
  }
  std::ofstream(root / "キワ３バックアップ 2201010000.txt") << "a file, no backup";

  kiwa::PruneBackups(false);
  EXPECT_EQ(backups(),
            (std::set<std::string>{"kiwa3autobackup", "キワ３バックアップ 2201010000.txt",
                                   "キワ３バックアップ 2403050901", "キワ３バックアップ 2403050902",
                                   "キワ３バックアップ 2403050903", "別バックアップ 2301010000"}));
  EXPECT_EQ(backups("kiwa3autobackup").size(), 2u);

  kiwa::BackupHistoryCount = 1;
  kiwa::PruneBackups(true);
  EXPECT_EQ(backups("kiwa3autobackup"), std::set<std::string>{"キワ３バックアップ 2401010000"});
  EXPECT_EQ(backups().size(), 6u);
}

// Closing after a change: the backup in the automatic subfolder, the oldest automatic backups
// beyond the number kept deleted, the completion message, the mark cleared. Closing again without
// a change writes nothing.
TEST_F(BackupsTest, ClosingBacksUpAfterAChangeOnly) {
  const fs::path automatic = folder_.Path() / "backup" / "kiwa3autobackup";
  for (const char* name : {"キワ３バックアップ 2403040900", "キワ３バックアップ 2403031000",
                           "キワ３バックアップ 2403020800"}) {
    fs::create_directories(automatic / name);
  }
  fs::create_directories(folder_.Path() / "backup" / "キワ３バックアップ 2301010000");
  kiwa::MmExecMemo(kiwa::kMarkAutoBackupSql, "");
  kiwa::AutoBackupAtClose();
  EXPECT_EQ(backupUi_.shown, (std::vector<std::string>{"message バックアップ中・・・",
                                                       "message バックアップ中・・・",
                                                       "message バックアップが完了しました。"}));
  EXPECT_EQ(backups("kiwa3autobackup"),
            (std::set<std::string>{"キワ３バックアップ 2403031000", "キワ３バックアップ 2403040900",
                                   "キワ３バックアップ 2403050907"}));
  EXPECT_TRUE(fs::exists(folder_.Path() / "backup" / "キワ３バックアップ 2301010000"));
  EXPECT_FALSE(markSet());
  EXPECT_EQ(directory(), kiwa::DataPath);

  backupUi_.shown.clear();
  clock_.Advance(60 * 1000);
  kiwa::AutoBackupAtClose();
  EXPECT_EQ(backupUi_.shown,
            std::vector<std::string>{"message 変更がないのでオートバックアップなし。"});
  EXPECT_EQ(backups("kiwa3autobackup").size(), 3u);
}

// Closing does nothing at all, whatever the mark says, in each of these states.
TEST_F(BackupsTest, ClosingWithoutAutomaticBackupSaysNothing) {
  struct Case {
    const char* what;
    void (*set)();
  };
  const Case cases[] = {
      {"automatic backup off", [] { kiwa::AutoBackupOn = false; }},
      {"no backup folder", [] { kiwa::BackupFolder += "\\missing"; }},
      {"a client of the server edition", [] { kiwa::RunMode = 2; }},
  };
  kiwa::MmExecMemo(kiwa::kMarkAutoBackupSql, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = kiwa::BackupFolder;
    c.set();
    kiwa::AutoBackupAtClose();
    EXPECT_TRUE(backupUi_.shown.empty());
    EXPECT_EQ(backups(), std::set<std::string>{});
    kiwa::AutoBackupOn = true;
    kiwa::BackupFolder = folder;
    kiwa::RunMode = 0;
    EXPECT_TRUE(markSet());
  }
}

class ServerBackupsTest : public BackupsTest {
 protected:
  ServerBackupsTest() : BackupsTest(true) {}
};

// On the server computer: one file of the server's database, read from its folder, holding every
// table; the automatic one goes to the subfolder and clears the mark on the server.
TEST_F(ServerBackupsTest, ServerBackupWritesOneFileOfTheServersDatabase) {
  ASSERT_TRUE(kiwa::BackupServer(false));
  EXPECT_EQ(backups(), std::set<std::string>{"2403050907.bpk"});
  EXPECT_TRUE(backupUi_.shown.empty());
  const fs::path file = folder_.Path() / "backup" / "2403050907.bpk";
  EXPECT_EQ(restoredRows(file, {"yotei_t", "mm_t"}, kRecordsSql), rows(kRecordsSql));
  EXPECT_EQ(restoredRows(file, {"mm_t"}, kMmSql), mmRows());

  for (const char* name : {"2403010000.bpk", "2403020000.bpk", "2403030000.bpk"}) {
    fs::create_directories(folder_.Path() / "backup" / "kiwa3autobackup");
    std::ofstream(folder_.Path() / "backup" / "kiwa3autobackup" / name) << "old";
  }
  kiwa::MmExecMemo(kiwa::kMarkAutoBackupSql, "");
  kiwa::AutoBackupAtClose();
  EXPECT_EQ(backupUi_.shown, std::vector<std::string>{"message バックアップが完了しました。"});
  EXPECT_EQ(backups("kiwa3autobackup"),
            (std::set<std::string>{"2403020000.bpk", "2403030000.bpk", "2403050907.bpk"}));
  EXPECT_FALSE(markSet());
}

TEST_F(ServerBackupsTest, AFailedServerBackupIsTold) {
  kiwa::DataRoot = folderPath("nosuch");
  EXPECT_FALSE(kiwa::BackupServer(false));
  EXPECT_EQ(backupUi_.shown,
            std::vector<std::string>{"box 確認 | データのバックアップに失敗しました。"});
  EXPECT_EQ(backups(), std::set<std::string>{});
}

}  // namespace
}  // namespace kiwa_test
