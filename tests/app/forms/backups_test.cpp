// The automatic backup when the main window closes, driven through the test driver on fixtures of
// the real engine: what it speaks, the files it writes (each restored by the engine into a fresh
// folder gives the tables' rows), the pruning of the oldest automatic backups and the mark in
// mm_t; the server edition on kurasrv over loopback, and a client that backs up nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/forms/app_driver_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

// The automatic backup on, into c:\bk, two backups kept.
const char* kBackupSettings =
    "バックアップフォルダ=c:\\bk\r\nオートバックアップ=1\r\nバックアップ履歴数=2\r\n";
// Deletes row 1 of the day (a change of data), then closes through the menu.
const char* kChangeAndClose = "check 1\npick searthen4\nanswer はい\nwait 60\npick exit1\n";

class ClosingBackupTest : public ::testing::Test, protected AppDriverFixture {
 protected:
  void Build(bool serverEdition = false) {
    fixture_.settings.moreLines = kBackupSettings;
    fixture_.lastDate = 20250301;
    fixture_.days = 2;
    fixture_.viewSettings = {{"本日予定表示", "0"}};
    if (serverEdition) {
      UseServerEdition();
    } else {
      fixture_.dataSets = {"家庭", "仕事"};
    }
    built_ = kiwa_fixture::BuildFixture(fixture_);
    fs::create_directories(Bk());
    if (serverEdition) StartServer();
  }
  DriverRun Run(const std::string& computer, const std::string& now, const std::string& script) {
    return RunFormtest(folder_, {"--startup", "--computer", computer, "--now", now}, script,
                       environment_);
  }
  fs::path Bk() const { return folder_.DriveC() / "bk"; }
  std::set<std::string> Entries(const fs::path& folder) const {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Checks that the tables restored by the engine from backupFile (Windows form) into a fresh
  // folder hold the rows of the same tables of the database folder source (the columns named).
  void ExpectRestoresRowsOf(const std::string& backupFile, const std::string& source,
                            const std::vector<std::string>& tables,
                            const std::string& columns = "*") {
    SCOPED_TRACE(backupFile);
    const std::string& password = fixture_.settings.tablePassword;
    const std::string target = "c:\\restored" + std::to_string(++restores_);
    kiwa_fixture::TFixtureDatabase restored(target, password);
    ASSERT_TRUE(restored.Restore(backupFile, tables));
    kiwa_fixture::TFixtureDatabase original(source, password);
    for (const std::string& table : tables) {
      const std::string sql = "SELECT " + columns + " FROM " + table;
      EXPECT_EQ(restored.Rows(sql), original.Rows(sql)) << table;
    }
  }
  // The mm_t row of the mark, read from the folder that holds mm_t.
  std::vector<std::string> Mark(const std::string& folder) {
    kiwa_fixture::TFixtureDatabase database(folder, fixture_.settings.tablePassword);
    return database.Rows("SELECT syu, chk FROM mm_t WHERE syu='autobackup'");
  }

  int restores_ = 0;
};

const std::vector<std::string> kDataSetTables = {"yotei_t", "set_t", "etc_t", "hojo_t"};
// mm_t but its mark, which the backup holds as it was before closing cleared it.
const char* kMmColumns = "idno, syu, hizuke, gikoku, datamei, memo";

// The lines of run after its first line line.
std::string LinesAfter(const DriverRun& run, const std::string& line) {
  std::string text;
  bool found = false;
  for (const std::string& each : run.lines) {
    if (found) text += each + "\n";
    found = found || each == line;
  }
  return text;
}

// Closing after a change: a folder of the minute in the automatic subfolder with mm_t and each
// data set, a timed message per file and one at the end, the oldest automatic backup beyond the
// two kept deleted, the manual one left, the mark cleared. Then the extraction-result window and
// the main window close without a change: nothing more is written, and the update program an
// older version left beside the program is gone.
TEST_F(ClosingBackupTest, ClosingAfterAChangeBacksUpEveryDataSetAndPrunes) {
  Build();
  const fs::path automatic = Bk() / "kiwa3autobackup";
  fs::create_directories(automatic / "キワ３バックアップ 2502010900");
  fs::create_directories(automatic / "キワ３バックアップ 2502200900");
  fs::create_directories(Bk() / "キワ３バックアップ 2401010000");
  DriverRun run =
      Run(computer_, "2025/03/01 10:00:00",
          std::string(kChangeAndClose) + "wait 1000\nwait 1000\nwait 1000\nwait 1000\n");
  EXPECT_EQ(LinesAfter(run, "answer はい"),
            "speech 50 1件の削除\n"
            "speech 60 バックアップ中・・・ OK\n"
            "speech 1060 バックアップ中・・・ OK\n"
            "speech 2060 バックアップ中・・・ OK\n"
            "speech 3060 バックアップが完了しました。 OK\n"
            "ended closed\n")
      << run.Text() << run.errors;
  const std::string made = "キワ３バックアップ 2503011000";
  EXPECT_EQ(Entries(automatic), (std::set<std::string>{"キワ３バックアップ 2502200900", made}));
  EXPECT_EQ(Entries(automatic / made), (std::set<std::string>{"mm_t.bkp", "仕事.bkp", "家庭.bkp"}));
  EXPECT_EQ(Entries(Bk()),
            (std::set<std::string>{"kiwa3autobackup", "キワ３バックアップ 2401010000"}));
  EXPECT_EQ(Mark(kiwa_fixture::kProgramFolder), std::vector<std::string>{"autobackup | False"});

  const std::string files = "c:\\bk\\kiwa3autobackup\\" + made + "\\";
  const std::string dataRoot = std::string(kiwa_fixture::kProgramFolder) + "\\kiwa3data\\";
  ExpectRestoresRowsOf(files + "家庭.bkp", dataRoot + "家庭", kDataSetTables);
  ExpectRestoresRowsOf(files + "仕事.bkp", dataRoot + "仕事", kDataSetTables);
  ExpectRestoresRowsOf(files + "mm_t.bkp", kiwa_fixture::kProgramFolder, {"mm_t"}, kMmColumns);

  const fs::path leftOver = fs::path(KIWA3_FORMTEST).parent_path() / "localverup.exe";
  std::ofstream(leftOver) << "left by an update";
  DriverRun again = Run(computer_, "2025/03/01 10:05:00",
                        "open メイン delchk=false\nwait 60\nclose\nwait 1000\n"
                        "pick exit1\nwait 1000\n");
  EXPECT_EQ(LinesStartingWith(again, {"speech 60 変更", "speech 1060 変更", "ended"}),
            "speech 60 変更がないのでオートバックアップなし。 OK\n"
            "speech 1060 変更がないのでオートバックアップなし。 OK\n"
            "ended closed\n")
      << again.Text() << again.errors;
  EXPECT_EQ(Entries(automatic).size(), 2u);
  EXPECT_FALSE(fs::exists(leftOver));
}

// The server computer backs up the server's database folder into one file on this computer; a
// client of the same server closes without a backup and says nothing, whatever the mark says.
TEST_F(ClosingBackupTest, TheServerEditionOnKurasrv) {
  Build(true);
  DriverRun run =
      Run("LOCALHOST", "2025/03/01 10:00:00", std::string(kChangeAndClose) + "wait 1000\n");
  EXPECT_EQ(LinesAfter(run, "answer はい"),
            "speech 50 1件の削除\n"
            "speech 60 バックアップが完了しました。 OK\n"
            "ended closed\n")
      << run.Text() << run.errors;
  EXPECT_EQ(Entries(Bk() / "kiwa3autobackup"), std::set<std::string>{"2503011000.bpk"});
  const std::string file = "c:\\bk\\kiwa3autobackup\\2503011000.bpk";
  ExpectRestoresRowsOf(file, kiwa_fixture::kServerDataRoot, kDataSetTables);
  ExpectRestoresRowsOf(file, kiwa_fixture::kServerDataRoot, {"mm_t"}, kMmColumns);
  EXPECT_EQ(Mark(kiwa_fixture::kServerDataRoot), std::vector<std::string>{"autobackup | False"});

  DriverRun client = Run("PC2", "2025/03/01 10:10:00", kChangeAndClose);
  EXPECT_EQ(LinesAfter(client, "answer はい"),
            "speech 50 1件の削除\n"
            "ended closed\n")
      << client.Text() << client.errors;
  EXPECT_EQ(Entries(Bk() / "kiwa3autobackup").size(), 1u);
  EXPECT_EQ(Mark(kiwa_fixture::kServerDataRoot), std::vector<std::string>{"autobackup | True"});
}

}  // namespace
}  // namespace kiwa_test
