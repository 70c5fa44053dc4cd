// Copying and optimising tables, on a local session and on a remote one, and the settling of a
// file swap that a killed process left half done.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
namespace fs = std::filesystem;

using kiwa_test::kBookNotes;

// The book table with a memo field "Notes".
TTableDefinition notesDefinition(const std::string& name) {
  TTableDefinition d = kiwa_test::BookDefinition(name);
  d.blobBlockSize = 64;
  d.fields.push_back(NewFieldDescriptor(kBookNotes, "Notes", edtBlob));
  d.fields.back().subType = estMemo;
  return d;
}

// What a record holds: name, RecordID and memo.
struct TRow {
  std::string name;
  uint32_t id;
  std::string notes;
  bool operator==(const TRow&) const = default;
};

class TableCopyTest : public kiwa_test::BothSessionsTest {
 protected:
  fs::path file(const std::string& name) const { return folder_.Path() / "data" / name; }
  // Makes table name with records named as given, each with a memo of 150 bytes.
  void makeNotes(TDataDirectory& database, const std::string& name,
                 const std::vector<std::string>& names) {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition definition = notesDefinition(name);
    cursor.CreateTable(definition, true);
    for (const std::string& n : names) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, n);
      std::string memo = memoOf(n);
      cursor.OpenBlob(kBookNotes, record.data(), false, false, true, boReadWrite);
      cursor.PutBlob(kBookNotes, record.data(), true, static_cast<uint32_t>(memo.size()),
                     reinterpret_cast<const uint8_t*>(memo.data()), 0);
      cursor.AppendRecord(record.data());
      cursor.FreeBlob(kBookNotes, record.data());
    }
    database.FreeCursor(&cursor);
  }
  static std::string memoOf(const std::string& name) {
    std::string memo;
    while (memo.size() < 150) memo += name + ";";
    return memo;
  }
  // The rows of table in its physical order (read in the primary index's order: a remote cursor
  // reads physical order through the server's read-ahead, which is not what is tested here).
  std::vector<TRow> rows(TDataDirectory& database, const std::string& table) {
    TDataCursor& cursor = kiwa_test::OpenBook(database, table);
    cursor.SetToBegin();
    std::map<uint32_t, TRow> result;
    std::vector<uint8_t> record(cursor.RecordSize());
    while (cursor.GetNextRecord(record.data()) == 0) {
      TRow row{kiwa_test::GetText(cursor, record, 1), TDataCursor::GetRecordID(record.data()), ""};
      uint32_t size = cursor.OpenBlob(kBookNotes, record.data());
      row.notes.resize(size);
      cursor.GetBlob(kBookNotes, record.data(), true, size,
                     reinterpret_cast<uint8_t*>(row.notes.data()), 0);
      cursor.FreeBlob(kBookNotes, record.data());
      result.emplace(cursor.GetPhysicalRecordNumber(), row);
    }
    database.FreeCursor(&cursor);
    std::vector<TRow> ordered;
    for (auto& [n, row] : result) ordered.push_back(row);
    return ordered;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, TableCopyTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(TableCopyTest, OptimisingRewritesInIndexOrderAndKeepsTheOldFilesAsBackups) {
  TDataDirectory& database = open();
  makeNotes(database, "shelf", {"C", "A", "B"});
  const std::vector<TRow> before = rows(database, "shelf");
  ASSERT_EQ(before.size(), 3u);
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("shelf");
  std::vector<int> progress;
  cursor.SetProgressCallback(&progress, [](void* owner, int percent) {
    static_cast<std::vector<int>*>(owner)->push_back(percent);
  });
  EXPECT_EQ(cursor.OptimizeTable("byname", false, false), GetParam() == stRemote ? 0u : 4u);
  // The server's progress comes back through the callback channel.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(cursor.Open());
  std::vector<TRow> after = rows(database, "shelf");
  EXPECT_EQ(after, (std::vector<TRow>{before[1], before[2], before[0]}));
  for (const char* name : {"shelf.dbk", "shelf.ibk", "shelf.bbk"}) {
    EXPECT_TRUE(fs::exists(file(name))) << name;
  }
  EXPECT_FALSE(fs::exists(file("shelf.swp")));

  // Without backup the replaced files go (the backups of the first optimise stay: see below),
  // and an unknown index changes nothing.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OptimizeTable("Nothing", true, false); }),
            KURA_INVALIDINDEXNAME);
  for (const char* name : {"shelf.dbk", "shelf.ibk", "shelf.bbk"}) fs::remove(file(name));
  cursor.OptimizeTable("", true, false);
  for (const char* name : {"shelf.dbk", "shelf.ibk", "shelf.bbk"}) {
    EXPECT_FALSE(fs::exists(file(name))) << name;
  }
  // The primary index is the RecordID: the order of the RecordIDs, which the first optimise kept.
  std::vector<TRow> again = rows(database, "shelf");
  EXPECT_EQ(again, before);
  session_.CloseDatabase(&database);
}

TEST_P(TableCopyTest, AnOptimiseWithoutBackupKeepsEarlierBackupsAndLeavesNoJournal) {
  TDataDirectory& database = open();
  makeNotes(database, "shelf", {"C", "A", "B"});
  auto journals = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path() / "data")) {
      if (entry.path().extension() == ".jnl") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // The table's commits went through its journal; so do those of the work tables.
  ASSERT_TRUE(fs::exists(file("shelf.jnl")));
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("shelf");
  cursor.OptimizeTable("byname", false, false);
  std::map<std::string, std::string> backups;
  for (const char* name : {"shelf.dbk", "shelf.ibk", "shelf.bbk"}) {
    std::ifstream in(file(name), std::ios::binary);
    backups[name].assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_FALSE(backups[name].empty()) << name;
  }
  // Neither the work table's journal nor that of the replaced files stays behind.
  const std::vector<std::string> before = journals();
  EXPECT_TRUE(std::find(before.begin(), before.end(), "shelf.jnl") == before.end());
  for (int i = 0; i < 2; ++i) {
    cursor.OptimizeTable(i == 0 ? "" : "byname", true, false);
    EXPECT_EQ(journals(), before);
    // The backups of the first optimise are no file of these swaps: they stay as they were.
    for (const auto& [name, bytes] : backups) {
      std::ifstream in(file(name), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
    }
  }
  EXPECT_EQ(rows(database, "shelf").size(), 3u);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(TableCopyTest, ACopyKeepsRecordIDsAndBlobBytesAlsoInMemory) {
  TDataDirectory& database = open();
  makeNotes(database, "shelf", {"X", "Y", "Z"});
  const std::vector<TRow> source = rows(database, "shelf");
  ASSERT_EQ(source.size(), 3u);
  EXPECT_EQ(source[2].notes, memoOf("Z"));
  TDataCursor& cursor = kiwa_test::OpenBook(database, "shelf");
  cursor.CopyTable("Memory", "shelf", true, false, true);
  cursor.CopyTable("", "plain", true, false, false);
  // An existing table of the new name is replaced.
  cursor.CopyTable("", "memo", true, false, true);
  database.FreeCursor(&cursor);

  EXPECT_EQ(rows(database, "plain"), source);
  EXPECT_EQ(rows(database, "memo"), source);
  TDataCursor& plain = kiwa_test::OpenBook(database, "plain");
  EXPECT_EQ(plain.Table()->IndexFile()->GetSecondaryIndexCount(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { plain.SetIndexName("ByName"); }), KURA_INVALIDINDEXNAME);
  database.FreeCursor(&plain);
  TDataCursor& memo = kiwa_test::OpenBook(database, "memo");
  EXPECT_EQ(memo.Table()->IndexFile()->GetSecondaryIndexCount(), 1);
  database.FreeCursor(&memo);

  // The in-memory copy is in the session's (or the server's) "Memory" database.
  if (GetParam() == stLocal) {
    TDataDirectory& memory = session_.OpenDatabase("Memory", "");
    EXPECT_EQ(rows(memory, "shelf"), source);
    session_.CloseDatabase(&memory);
  }
  session_.CloseDatabase(&database);
}

TEST_P(TableCopyTest, ATableOfTheInMemoryDatabaseIsOptimisedThere) {
  TDataDirectory& memory = session_.OpenDatabase("Memory", "");
  makeNotes(memory, "shelf", {"C", "A", "B"});
  const std::vector<TRow> before = rows(memory, "shelf");
  ASSERT_EQ(before.size(), 3u);
  TDataCursor& cursor = memory.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("shelf");
  cursor.OptimizeTable("ByName", true, false);
  EXPECT_EQ(rows(memory, "shelf"), (std::vector<TRow>{before[1], before[2], before[0]}));
  session_.CloseDatabase(&memory);
}

TEST_P(TableCopyTest, ACopyIntoAFolderThatIsNoDatabaseOfTheServerIsRefused) {
  if (GetParam() == stLocal) GTEST_SKIP() << "a local session copies into any folder";
  TDataDirectory& database = open();
  TDataCursor& cursor = kiwa_test::OpenBook(database, "plan");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CopyTable("\\tmp\\elsewhere", "x", true, false, true); }),
            KURA_OSENOENT);
  session_.CloseDatabase(&database);
}

// A swap of the files of "shelf" by those of the work table "work" that a kill interrupted: the
// intent record as the swap writes it (magic, what becomes of the replaced files, kinds of the
// old and of the new table, work name, 0, the name the replaced files were set aside under), or
// as swaps wrote it that moved the replaced files straight to the backup names (magic, keep
// backup, kinds, work name).
class InterruptedSwapTest : public TableCopyTest {
 protected:
  void writeIntent(char replaced, const std::string& aside) {
    std::string bytes = "KSW2";
    bytes += replaced;
    bytes += static_cast<char>(7);
    bytes += static_cast<char>(7);
    bytes += "work.dat";
    bytes += '\0';
    bytes += aside;
    std::ofstream(file("shelf.swp"), std::ios::binary) << bytes;
  }
  void writeIntent(bool keepBackup) {
    std::string bytes = "KSWP";
    bytes += static_cast<char>(keepBackup ? 1 : 0);
    bytes += static_cast<char>(7);
    bytes += static_cast<char>(7);
    bytes += "work.dat";
    std::ofstream(file("shelf.swp"), std::ios::binary) << bytes;
  }
  void move(const char* from, const char* to) { fs::rename(file(from), file(to)); }
};

INSTANTIATE_TEST_SUITE_P(Sessions, InterruptedSwapTest, ::testing::Values(stLocal),
                         [](const auto&) { return "Local"; });

TEST_P(InterruptedSwapTest, TheNextOpenUndoesAnUnfinishedSwapAndFinishesACompleteOne) {
  TDataDirectory& database = open();
  makeNotes(database, "shelf", {"old"});
  makeNotes(database, "work", {"new"});
  const std::vector<TRow> oldRows = rows(database, "shelf");
  const std::vector<TRow> newRows = rows(database, "work");

  // Killed after the old files went to their backups and the new data file moved in.
  writeIntent(false);
  for (auto [from, to] : {std::pair{"shelf.dat", "shelf.dbk"},
                          {"shelf.idx", "shelf.ibk"},
                          {"shelf.blb", "shelf.bbk"},
                          {"work.dat", "shelf.dat"}}) {
    move(from, to);
  }
  EXPECT_EQ(rows(database, "shelf"), oldRows);
  EXPECT_FALSE(fs::exists(file("shelf.swp")));
  EXPECT_FALSE(fs::exists(file("shelf.dbk")));
  EXPECT_FALSE(fs::exists(file("work.idx")));  // the abandoned work table is gone

  // Killed while deleting the backups, every new file in place: the swap is finished.
  makeNotes(database, "work", {"new"});
  writeIntent(false);
  for (auto [from, to] : {std::pair{"shelf.dat", "shelf.dbk"},
                          {"shelf.idx", "shelf.ibk"},
                          {"shelf.blb", "shelf.bbk"},
                          {"work.dat", "shelf.dat"},
                          {"work.idx", "shelf.idx"},
                          {"work.blb", "shelf.blb"}}) {
    move(from, to);
  }
  fs::remove(file("shelf.dbk"));
  std::vector<TRow> finished = rows(database, "shelf");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].name, newRows[0].name);
  EXPECT_FALSE(fs::exists(file("shelf.ibk")));
  EXPECT_FALSE(fs::exists(file("shelf.swp")));
  session_.CloseDatabase(&database);
}

TEST_P(InterruptedSwapTest, ReplacedFilesSetAsideGoBackOrTakeTheirKeptNames) {
  TDataDirectory& database = open();
  makeNotes(database, "shelf", {"old"});
  makeNotes(database, "work", {"new"});
  const std::vector<TRow> oldRows = rows(database, "shelf");
  // A backup an earlier swap kept: no file of these swaps.
  std::ofstream(file("shelf.dbk"), std::ios::binary) << "earlier";

  // Killed after the old files were set aside and the new data file moved in: undone.
  writeIntent(1, "work");
  for (auto [from, to] : {std::pair{"shelf.dat", "work.dbk"},
                          {"shelf.idx", "work.ibk"},
                          {"shelf.blb", "work.bbk"},
                          {"work.dat", "shelf.dat"}}) {
    move(from, to);
  }
  EXPECT_EQ(rows(database, "shelf"), oldRows);
  EXPECT_FALSE(fs::exists(file("shelf.swp")));
  EXPECT_FALSE(fs::exists(file("work.dbk")));
  EXPECT_FALSE(fs::exists(file("work.idx")));

  // Killed with every new file in place: finished, the old files under the upgrade names, the
  // earlier backup untouched, the journals of both tables gone.
  makeNotes(database, "work", {"new"});
  writeIntent(2, "work");
  for (auto [from, to] : {std::pair{"shelf.dat", "work.dbk"},
                          {"shelf.idx", "work.ibk"},
                          {"shelf.blb", "work.bbk"},
                          {"work.dat", "shelf.dat"},
                          {"work.idx", "shelf.idx"},
                          {"work.blb", "shelf.blb"}}) {
    move(from, to);
  }
  std::ofstream(file("work.jnl"), std::ios::binary) << "stale";
  std::ofstream(file("shelf.jnl"), std::ios::binary) << "stale";
  std::vector<TRow> finished = rows(database, "shelf");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].name, "new");
  for (const char* name : {"shelf.dup", "shelf.iup", "shelf.bup"}) {
    EXPECT_TRUE(fs::exists(file(name))) << name;
  }
  for (const char* name : {"work.dbk", "work.ibk", "work.bbk", "work.jnl", "shelf.swp"}) {
    EXPECT_FALSE(fs::exists(file(name))) << name;
  }
  std::ifstream kept(file("shelf.dbk"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
  session_.CloseDatabase(&database);
}

}  // namespace
}  // namespace kura
