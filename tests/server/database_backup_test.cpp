// Backup and restore of a database through a local and a remote session (kurasrv): the bytes of
// the backup file at levels 0 and 6, its information, the log lines, selective restore, foreign
// and damaged files, stored names that leave the database folder, and backups that cross from
// one kind of session to the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/library/md5.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/files/compressed_copy.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

using kiwa_test::ReadFile;

// Reads the pieces of a backup file in order.
class TBackupReader {
 public:
  explicit TBackupReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string Take(size_t n) {
    std::string piece = bytes_.substr(at_, n);
    at_ += n;
    return piece;
  }
  std::string Name() { return Take(static_cast<uint8_t>(Take(1)[0])); }
  uint64_t Number(size_t width) {
    std::string piece = Take(width);
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(piece[i]);
    return value;
  }
  size_t At() const { return at_; }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

class DatabaseBackupTest : public kiwa_test::BothSessionsTest {
 protected:
  DatabaseBackupTest() {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    for (const char* name : {"alpha", "beta", "gamma"}) {
      TDataCursor& cursor = local.CreateCursor();
      cursor.SetExclusive(true);
      TTableDefinition d;
      d.tableName = name;
      d.blobBlockSize = 512;
      d.fields = {NewFieldDescriptor(1, "Name", edtString, 20)};
      // Only beta has a BLOB file.
      if (std::string(name) == "beta") d.fields.push_back(NewFieldDescriptor(2, "Body", edtBlob));
      d.indexes = {TIndexDescriptor()};
      cursor.CreateTable(d, false);
      local.FreeCursor(&cursor);
      addRows(local, name, 3);
    }
  }
  void addRows(TDataDirectory& database, const std::string& table, int n) {
    TDataCursor& cursor = kiwa_test::OpenBook(database, table);
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      kiwa_test::SetText(cursor, record, 1, table + std::to_string(cursor.GetTotalRecordCount()));
      if (table == "beta") {
        const std::string body(700, static_cast<char>('a' + i));
        cursor.OpenBlob(2, record.data(), false, false, true, boReadWrite);
        cursor.PutBlob(2, record.data(), true, static_cast<uint32_t>(body.size()),
                       reinterpret_cast<const uint8_t*>(body.data()), 0);
      }
      cursor.AppendRecord(record.data());
      if (table == "beta") cursor.FreeBlob(2, record.data());
    }
    database.FreeCursor(&cursor);
  }
  fs::path file(const std::string& name) const { return folder_.Path() / "data" / name; }
  // The names of the files of the database's folder.
  std::set<fs::path> folderFiles() const {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path() / "data")) {
      names.insert(entry.path().filename());
    }
    return names;
  }
  std::string path(const std::string& name) const { return dataFolder() + "\\" + name; }
  // The bytes of the table's files.
  std::vector<std::string> tableFiles(const std::string& table) const {
    std::vector<std::string> bytes;
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      if (fs::exists(file(table + extension))) bytes.push_back(ReadFile(file(table + extension)));
    }
    return bytes;
  }
  // A database of a session of the other kind than the one under test.
  TDataDirectory& openOther() {
    if (GetParam() == stRemote) return prober_.OpenDatabase("data", dataFolder());
    other_.RemoteTimeout = 10;
    kiwa_test::LoginAsDemo(other_, server_.Port());
    return other_.OpenDatabase("demo", "");
  }
  kura::TDataSession& other_ = engine_.CreateSession();
  std::vector<std::string> log_;
  void hookLog(TDataDirectory& database) {
    database.SetLogHook([this](const std::string& line) { log_.push_back(line); });
  }
};

TEST_P(DatabaseBackupTest, LevelZeroHoldsTheRawFilesAfterTheirSizes) {
  TDataDirectory& database = open();
  hookLog(database);
  std::vector<std::string> steps;
  database.SetProgressHook([&](const std::string& step, int percent) {
    steps.push_back(step + std::to_string(percent));
  });
  ASSERT_TRUE(database.Backup(path("b0.bkp"), "first backup", 0, {"alpha.dat", "beta"}, true, true))
      << ::testing::PrintToString(log_);

  TBackupReader reader(ReadFile(file("b0.bkp")));
  const TSignatureDigest& digest = DefaultSignatureDigest();
  EXPECT_EQ(reader.Take(16), std::string(digest.begin(), digest.end()));
  EXPECT_EQ(reader.Number(8), 43900u);
  reader.Take(8);
  EXPECT_EQ(reader.Name(), "first backup");
  EXPECT_EQ(reader.Number(4), 2u);
  EXPECT_EQ(reader.Name(), "alpha");
  EXPECT_EQ(reader.Name(), "beta");
  for (const char* table : {"alpha", "beta"}) {
    const bool blobs = std::string(table) == "beta";
    EXPECT_EQ(reader.Name(), std::string(table) + ".dat");
    EXPECT_EQ(reader.Number(4), blobs ? 1u : 0u);
    std::vector<std::string> files = tableFiles(table);
    ASSERT_EQ(files.size(), blobs ? 3u : 2u);
    for (size_t f = 0; f < files.size(); ++f) {
      if (f > 0) {
        EXPECT_EQ(reader.Name(), std::string(table) + (f == 1 ? ".idx" : ".blb"));
      }
      EXPECT_EQ(reader.Number(8), files[f].size());
      EXPECT_EQ(reader.Take(files[f].size()), files[f]) << table << " file " << f;
    }
  }
  EXPECT_EQ(reader.Take(1), "");

  const std::string database_name = ExcludeTrailingBackslash(dataFolder());
  ASSERT_EQ(log_.size(), 12u);
  const std::string expected[] = {
      "Backup of database " + database_name + " started at ",
      "Backup file " + path("b0.bkp") + " created",
      "Starting backup of table alpha",
      "Backing up table alpha (data) " + std::to_string(fs::file_size(file("alpha.dat"))) +
          " bytes",
      "Backing up table alpha (index) " + std::to_string(fs::file_size(file("alpha.idx"))) +
          " bytes",
      "Backup of table alpha completed",
      "Starting backup of table beta",
      "Backing up table beta (data) ",
      "Backing up table beta (index) ",
      "Backing up table beta (BLOBs) " + std::to_string(fs::file_size(file("beta.blb"))) + " bytes",
      "Backup of table beta completed",
      "Backup of database " + database_name + " completed at "};
  for (size_t line = 0; line < log_.size(); ++line) {
    EXPECT_EQ(log_[line].substr(0, expected[line].size()), expected[line]) << line;
  }
  EXPECT_FALSE(steps.empty());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "beta (BLOBs)100"), steps.end());

  std::string description;
  std::vector<std::string> tables;
  double when = 0;
  ASSERT_TRUE(database.GetBackupInfo(path("b0.bkp"), description, tables, when));
  EXPECT_EQ(description, "first backup");
  EXPECT_EQ(tables, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_GT(when, 40000.0);
}

TEST_P(DatabaseBackupTest, LevelSixCompressesAndSelectiveRestoreRewritesOnlyTheChosenTable) {
  TDataDirectory& database = open();
  ASSERT_TRUE(database.Backup(path("b6.bkp"), "", 6, {"alpha", "beta", "gamma"}, false, false));
  TBackupReader reader(ReadFile(file("b6.bkp")));
  reader.Take(16 + 8 + 8);
  reader.Name();
  reader.Number(4);
  for (int i = 0; i < 3; ++i) reader.Name();
  EXPECT_EQ(reader.Name(), "alpha.dat");
  reader.Number(4);
  reader.Number(8);
  const TMD5Digest& compressed = CompressedCopyDigest();
  EXPECT_EQ(reader.Take(16), std::string(compressed.begin(), compressed.end()));
  EXPECT_EQ(reader.Take(1), std::string(1, '\x06'));

  std::vector<std::string> alpha = tableFiles("alpha");
  std::vector<std::string> gamma = tableFiles("gamma");
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  for (const char* table : {"alpha", "beta", "gamma"}) addRows(local, table, 2);
  std::vector<std::string> betaChanged = tableFiles("beta");
  ASSERT_NE(tableFiles("alpha"), alpha);

  hookLog(database);
  // A stale commit journal of the replaced files must not outlive them.
  std::ofstream(file("gamma.jnl"), std::ios::binary) << "stale journal";
  // gamma follows the skipped alpha and beta: it is read at the right place.
  ASSERT_TRUE(database.Restore(path("b6.bkp"), {"GAMMA.dat", "missing"}, false, true));
  EXPECT_EQ(tableFiles("gamma"), gamma);
  EXPECT_FALSE(fs::exists(file("gamma.jnl")));
  EXPECT_EQ(tableFiles("beta"), betaChanged);
  const std::string databaseName = ExcludeTrailingBackslash(dataFolder());
  const std::string restoreLines[] = {
      "Restore of database " + databaseName + " started at ",
      "Backup file " + path("b6.bkp") + " read",
      "Starting restore of table gamma",
      "Restoring table gamma (data) " + std::to_string(gamma[0].size()) + " bytes",
      "Restoring table gamma (indexes) " + std::to_string(gamma[1].size()) + " bytes",
      "Restore of table gamma completed",
      "Restore of database " + databaseName + " completed at "};
  ASSERT_EQ(log_.size(), std::size(restoreLines)) << ::testing::PrintToString(log_);
  for (size_t line = 0; line < log_.size(); ++line) {
    EXPECT_EQ(log_[line].substr(0, restoreLines[line].size()), restoreLines[line]) << line;
  }
  // A table kept open without users gives way to the restore.
  database.SetKeepTablesOpen(true);
  TDataCursor& before = kiwa_test::OpenBook(database, "alpha");
  EXPECT_EQ(before.GetTotalRecordCount(), 5u);
  database.FreeCursor(&before);
  ASSERT_TRUE(database.Restore(path("b6.bkp"), {"alpha"}, false, true));
  EXPECT_EQ(tableFiles("alpha"), alpha);
  TDataCursor& cursor = kiwa_test::OpenBook(database, "alpha");
  EXPECT_EQ(cursor.GetTotalRecordCount(), 3u);
  database.FreeCursor(&cursor);
  for (const auto& entry : fs::directory_iterator(folder_.Path() / "data")) {
    EXPECT_NE(entry.path().extension(), ".rst") << entry.path();
  }
}

TEST_P(DatabaseBackupTest, ForeignAndDamagedFilesFailWithoutHarm) {
  TDataDirectory& database = open();
  ASSERT_TRUE(database.Backup(path("good.bkp"), "d", 0, {"alpha"}, false, false));
  std::string bytes = ReadFile(file("good.bkp"));
  std::string foreign = bytes;
  foreign[3] ^= 0x55;
  std::ofstream(file("foreign.bkp"), std::ios::binary) << foreign;
  std::ofstream(file("cut.bkp"), std::ios::binary) << bytes.substr(0, bytes.size() - 100);
  std::vector<std::string> alpha = tableFiles("alpha");

  std::string description;
  std::vector<std::string> tables;
  double when = 0;
  EXPECT_FALSE(database.GetBackupInfo(path("foreign.bkp"), description, tables, when));
  EXPECT_FALSE(database.GetBackupInfo(path("nothing.bkp"), description, tables, when));
  hookLog(database);
  EXPECT_FALSE(database.Restore(path("foreign.bkp"), {"alpha"}, false, true));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(),
            "Error during restore of database " + ExcludeTrailingBackslash(dataFolder()) +
                " - The table or backup file '" + path("foreign.bkp") + "' is not valid");
  EXPECT_FALSE(database.Restore(path("cut.bkp"), {"alpha"}, false, true));
  EXPECT_EQ(tableFiles("alpha"), alpha);

  // A failed backup leaves no file, and an older file of its name stays.
  std::ofstream(file("old.bkp"), std::ios::binary) << "older";
  EXPECT_FALSE(database.Backup(path("old.bkp"), "", 0, {"alpha", "nosuch"}, false, true));
  EXPECT_EQ(ReadFile(file("old.bkp")), "older");
  EXPECT_FALSE(database.Backup(path("new.bkp"), "", 0, {"nosuch"}, false, true));
  EXPECT_FALSE(fs::exists(file("new.bkp")));
  EXPECT_EQ(log_.back().rfind("Error during backup of database ", 0), 0u) << log_.back();
}

TEST_P(DatabaseBackupTest, StoredNamesOutsideTheFolderAreRefused) {
  TDataDirectory& database = open();
  ASSERT_TRUE(database.Backup(path("b.bkp"), "", 0, {"alpha"}, false, false));
  // The stored data file name "alpha.dat" becomes "..\al.dat" (same length).
  std::string bytes = ReadFile(file("b.bkp"));
  const size_t at = bytes.find(
      "\x09"
      "alpha.dat");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 1, 9, "..\\al.dat");
  std::ofstream(file("evil.bkp"), std::ios::binary) << bytes;
  hookLog(database);
  EXPECT_FALSE(database.Restore(path("evil.bkp"), {"..\\al"}, false, true));
  EXPECT_FALSE(fs::exists(folder_.Path() / "al.dat"));
  EXPECT_NE(log_.back().find("is not valid"), std::string::npos) << log_.back();
  // Only tables of the database are backed up.
  std::ofstream(folder_.Path() / "secret.dat") << "not a table of the database";
  EXPECT_FALSE(database.Backup(path("s.bkp"), "", 0, {"..\\secret"}, false, true));
  EXPECT_FALSE(fs::exists(file("s.bkp")));
  if (GetParam() == stRemote) {
    // The server keeps backup files inside its database folders.
    EXPECT_FALSE(database.Backup(ForwardToBackSlashes((folder_.Path() / "x.bkp").string()), "", 0,
                                 {"alpha"}, false, true));
    EXPECT_FALSE(fs::exists(folder_.Path() / "x.bkp"));
  }
}

TEST_P(DatabaseBackupTest, BackupsCrossBetweenLocalAndRemoteSessions) {
  TDataDirectory& database = open();
  ASSERT_TRUE(database.Backup(path("x.bkp"), "", 6, {"beta"}, false, false));
  std::vector<std::string> beta = tableFiles("beta");
  addRows(prober_.OpenDatabase("data", dataFolder()), "beta", 2);
  ASSERT_NE(tableFiles("beta"), beta);
  TDataDirectory& other = openOther();
  ASSERT_TRUE(other.Restore(path("x.bkp"), {"beta"}, false, false));
  EXPECT_EQ(tableFiles("beta"), beta);
}

// A restore of beta killed in the middle of swapping its files in: the work table "work" holds
// the restored files, and the steps the swap had done when the kill came are done by hand (the
// intent record as the swap writes it: magic, keep backup, kinds of the old and of the new table,
// work name). The server runs the same restore, so the local session covers it.
class InterruptedRestoreTest : public DatabaseBackupTest {
 protected:
  void put(const std::string& table, const std::vector<std::string>& bytes) {
    const char* extensions[] = {".dat", ".idx", ".blb"};
    for (size_t f = 0; f < bytes.size(); ++f) {
      std::ofstream(file(table + extensions[f]), std::ios::binary) << bytes[f];
    }
  }
  uint32_t recordCount(TDataDirectory& database) {
    TDataCursor& cursor = kiwa_test::OpenBook(database, "beta");
    const uint32_t count = cursor.GetTotalRecordCount();
    database.FreeCursor(&cursor);
    return count;
  }
};

TEST_P(InterruptedRestoreTest, TheNextOpenGivesTheWholeOldOrTheWholeRestoredTable) {
  TDataDirectory& database = open();
  ASSERT_TRUE(database.Backup(path("b.bkp"), "", 6, {"beta"}, false, false));
  const std::vector<std::string> restored = tableFiles("beta");
  addRows(database, "beta", 2);
  const std::vector<std::string> old = tableFiles("beta");
  ASSERT_EQ(old.size(), 3u);
  ASSERT_NE(old, restored);

  // The swap's steps in order: the old files to their backups, the restored ones in, the backups
  // deleted, the intent record deleted.
  const std::pair<const char*, const char*> steps[] = {
      {"beta.dat", "beta.dbk"}, {"beta.idx", "beta.ibk"}, {"beta.blb", "beta.bbk"},
      {"work.dat", "beta.dat"}, {"work.idx", "beta.idx"}, {"work.blb", "beta.blb"},
      {"beta.dbk", nullptr},    {"beta.ibk", nullptr},    {"beta.bbk", nullptr},
      {"beta.swp", nullptr}};
  // -1: killed while the intent record was written, before any rename.
  for (int done = -1; done <= static_cast<int>(std::size(steps)); ++done) {
    SCOPED_TRACE("steps done: " + std::to_string(done));
    put("beta", old);
    put("work", restored);
    std::ofstream(file("beta.swp"), std::ios::binary)
        << (done < 0 ? std::string("KS") : std::string("KSWP\0\x07\x07work.dat", 15));
    for (int step = 0; step < done; ++step) {
      if (steps[step].second != nullptr) {
        fs::rename(file(steps[step].first), file(steps[step].second));
      } else {
        fs::remove(file(steps[step].first));
      }
    }
    const bool whole = done >= 6;  // every restored file moved in
    EXPECT_EQ(recordCount(database), whole ? 3u : 5u);
    EXPECT_EQ(tableFiles("beta"), whole ? restored : old);
    for (const char* name : {"beta.swp", "beta.dbk", "beta.ibk", "beta.bbk"}) {
      EXPECT_FALSE(fs::exists(file(name))) << name;
    }
    // An undone swap deletes the work table; before the record was whole nothing was renamed.
    if (done >= 0) {
      EXPECT_FALSE(fs::exists(file("work.dat")));
    }
    for (const char* name : {"work.dat", "work.idx", "work.blb"}) fs::remove(file(name));
  }

  // A restore whose swap is not interrupted leaves neither work files nor an intent record.
  std::set<fs::path> before = folderFiles();
  before.erase("beta.jnl");  // the replaced table's commit journal goes with it
  ASSERT_TRUE(database.Restore(path("b.bkp"), {"beta"}, false, false));
  EXPECT_EQ(tableFiles("beta"), restored);
  EXPECT_EQ(folderFiles(), before);
  session_.CloseDatabase(&database);
}

INSTANTIATE_TEST_SUITE_P(Sessions, InterruptedRestoreTest, ::testing::Values(stLocal),
                         [](const auto&) { return std::string("Local"); });

INSTANTIATE_TEST_SUITE_P(Sessions, DatabaseBackupTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return std::string(info.param == stLocal ? "Local" : "Remote");
                         });

}  // namespace
}  // namespace kura
