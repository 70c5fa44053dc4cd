// Retained tables: a table closed by its last cursor keeps its files and caches for the next open
// of the same database, yet to every other opener (another process, another session of this one)
// it is closed, and whatever they do to it meanwhile is seen. The other process is the program
// "records" (records_helper_main.cpp). Every case runs on a plain and on an encrypted table (whose
// kept caches hold its records in clear, and whose password must still be held at the next open).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "platform/os_error_codes.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

constexpr const char* kPassword = "book password";

class RetainedTablesTest : public ::testing::TestWithParam<bool> {
 protected:
  RetainedTablesTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    database_ = &session_.OpenDatabase("data", dataFolder());
    if (encrypted()) {
      session_.AddPassword(kPassword);
      setenv("KIWA_TEST_BOOK_PASSWORD", kPassword, 1);
    } else {
      unsetenv("KIWA_TEST_BOOK_PASSWORD");
    }
    createBook("book");
  }
  ~RetainedTablesTest() override { unsetenv("KIWA_TEST_BOOK_PASSWORD"); }
  static bool encrypted() { return GetParam(); }
  // The book table, encrypted with kPassword for the encrypted cases.
  void createBook(const std::string& name) {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition definition = kiwa_test::BookDefinition(name);
    definition.encrypted = encrypted();
    if (encrypted()) definition.password = kPassword;
    cursor.CreateTable(definition, false);
    database_->FreeCursor(&cursor);
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  int run(const std::vector<std::string>& arguments) {
    return kiwa_test::WaitHelper(kiwa_test::SpawnHelper("records", arguments));
  }
  // Opens the book, appends names, reads record 1 (so that it is cached) and closes it again.
  void appendAndClose(const std::vector<std::string>& names) {
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    for (const std::string& name : names) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name);
      cursor.AppendRecord(record.data());
    }
    cursor.PlaceOnRecord(1);
    database_->FreeCursor(&cursor);
  }
  // The names of the book's records, read through a new cursor that is then closed.
  std::set<std::string> names() {
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    std::set<std::string> found = kiwa_test::CheckBookTable(cursor);
    database_->FreeCursor(&cursor);
    return found;
  }
  // Field Count of record 1, read without an explicit refresh.
  int32_t countOfFirst() {
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    cursor.PlaceOnRecord(1);
    int32_t value = kiwa_test::GetInteger(cursor, cursor.CurrentRecord(), 2);
    database_->FreeCursor(&cursor);
    return value;
  }
  size_t retainedFiles() { return engine_.FileServices().disk.RetainedCount(); }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

TEST_P(RetainedTablesTest, AReopenTakesBackTheFilesAndTheirCaches) {
  appendAndClose({"A-1", "A-2"});
  ASSERT_EQ(database_->RetainedTableCount(), 1u);
  EXPECT_EQ(retainedFiles(), 2u);  // the data and index files; the book has no BLOB file
  EXPECT_EQ(database_->FindTable("book"), nullptr);  // not open, as far as anyone asks

  TDataCursor& cursor = kiwa_test::OpenBook(*database_);
  EXPECT_EQ(database_->RetainedTableCount(), 0u);
  EXPECT_EQ(retainedFiles(), 0u);
  uint64_t readsBefore = cursor.Table()->DataFile()->RunReads();
  cursor.PlaceOnRecord(1);
  EXPECT_EQ(cursor.Table()->DataFile()->RunReads(), readsBefore);  // from the kept cache
  EXPECT_EQ(kiwa_test::GetText(cursor, cursor.CurrentRecord(), 1), "A-1");
  database_->FreeCursor(&cursor);
  EXPECT_EQ(names(), (std::set<std::string>{"A-1", "A-2"}));
}

// Between statements this process holds no share mode: another process opens the table alone,
// and what other processes write is what the next open reads, cached records included.
TEST_P(RetainedTablesTest, OtherProcessesMeetAClosedTableAndTheirChangesAreSeen) {
  appendAndClose({"A-1", "A-2"});
  {
    TDataCursor& open = kiwa_test::OpenBook(*database_);
    EXPECT_NE(run({"exclusive", dataFolder()}), 0);  // a sharing violation
    database_->FreeCursor(&open);
  }
  ASSERT_EQ(database_->RetainedTableCount(), 1u);
  EXPECT_EQ(run({"exclusive", dataFolder()}), 0);

  EXPECT_EQ(run({"append", dataFolder(), "2", "X", "20"}), 0);
  EXPECT_EQ(names(), (std::set<std::string>{"A-1", "A-2", "X-1", "X-2"}));

  EXPECT_EQ(countOfFirst(), 7);  // the default, now cached
  EXPECT_EQ(run({"modify", dataFolder(), "1", "42"}), 0);
  EXPECT_EQ(countOfFirst(), 42);

  // Emptied and refilled alone elsewhere: the change counter starts again from 0, so only the
  // files themselves tell.
  EXPECT_EQ(run({"replace", dataFolder()}), 0);
  EXPECT_EQ(names(), (std::set<std::string>{"E-1"}));
}

// Once the data file's times lie far enough back, a reopen knows it untouched from the file's
// stamp alone and reads nothing of it; a write by another process after that is still seen, even
// one that keeps the file's size.
TEST_P(RetainedTablesTest, AnUntouchedTableIsTakenBackUnreadAndAChangeIsStillSeen) {
  appendAndClose({"A-1"});
  EXPECT_EQ(countOfFirst(), 7);  // cached
  bool untouched = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!untouched && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    untouched = cursor.Table()->DataFile()->ReclaimedUntouched();
    if (untouched) {
      uint64_t reads = cursor.Table()->DataFile()->RunReads();
      cursor.PlaceOnRecord(1);
      EXPECT_EQ(cursor.Table()->DataFile()->RunReads(), reads);
    }
    database_->FreeCursor(&cursor);
  }
  ASSERT_TRUE(untouched);
  EXPECT_EQ(run({"modify", dataFolder(), "1", "42"}), 0);
  EXPECT_EQ(countOfFirst(), 42);
}

// What another process commits while this one has the table open is seen by the next open, also
// when this process wrote the table too and the change's times lie long past at the close.
TEST_P(RetainedTablesTest, AChangeMadeWhileTheTableWasOpenIsSeenByTheNextOpen) {
  appendAndClose({"A-1"});
  {
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "A-2");
    cursor.AppendRecord(record.data());
    cursor.PlaceOnRecord(1);
    EXPECT_EQ(kiwa_test::GetInteger(cursor, cursor.CurrentRecord(), 2), 7);
    EXPECT_EQ(run({"modify", dataFolder(), "1", "42"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    database_->FreeCursor(&cursor);
  }
  EXPECT_EQ(countOfFirst(), 42);
  EXPECT_EQ(names(), (std::set<std::string>{"A-1", "A-2"}));
}

// A change rolled back leaves nothing in the kept caches: the next open reads the record as it was
// before the transaction, and a record appended in it is gone.
TEST_P(RetainedTablesTest, ARolledBackChangeIsNotSeenByTheNextOpen) {
  appendAndClose({"A-1"});
  EXPECT_EQ(countOfFirst(), 7);  // cached, in clear when encrypted
  database_->StartTransaction({"book"});
  {
    TDataCursor& cursor = kiwa_test::OpenBook(*database_);
    cursor.PlaceOnRecord(1);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
    ASSERT_FALSE(record.empty());
    kiwa_test::SetInteger(cursor, record, 2, 99);
    cursor.ModifyRecord(record.data());
    std::vector<uint8_t> added = kiwa_test::NewBook(cursor, "T-1");
    cursor.AppendRecord(added.data());
    database_->FreeCursor(&cursor);
  }
  EXPECT_EQ(countOfFirst(), 99);  // the transaction sees its own change
  database_->Rollback();
  EXPECT_EQ(countOfFirst(), 7);
  EXPECT_EQ(names(), (std::set<std::string>{"A-1"}));
}

// What this process does to a retained table's files drops it first: through the same database,
// through another session, by name in either case.
TEST_P(RetainedTablesTest, DeletedRenamedOrRewrittenTablesAreOpenedAsTheyAreNow) {
  appendAndClose({"A-1"});
  database_->RenameTable("book", *database_, "moved");
  EXPECT_EQ(database_->RetainedTableCount(), 0u);
  EXPECT_EQ(ErrorCodeOf([&] { kiwa_test::OpenBook(*database_); }), KURA_OSENOENT);
  database_->RenameTable("moved", *database_, "book");

  // Rewritten in place by an exclusive open of this database.
  appendAndClose({"A-2"});
  {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName("book");
    cursor.SetExclusive(true);
    cursor.OpenTable();
    cursor.EmptyTable();
    database_->FreeCursor(&cursor);
  }
  EXPECT_EQ(names(), (std::set<std::string>{}));

  // Optimised: new files swapped in under the name.
  appendAndClose({"B-1", "B-2"});
  {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName("book");
    cursor.SetExclusive(true);
    EXPECT_EQ(cursor.OptimizeTable("ByName", true, false), 3u);
    database_->FreeCursor(&cursor);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"B-1", "B-2"}));

  // Another session of this process deletes it: no sharing violation from the retained files,
  // and the next open here finds it gone.
  ASSERT_EQ(database_->RetainedTableCount(), 1u);
  TDataSession& other = engine_.CreateSession();
  TDataDirectory& otherDatabase = other.OpenDatabase("other", dataFolder());
  otherDatabase.DeleteTable("book");
  EXPECT_EQ(retainedFiles(), 0u);
  EXPECT_EQ(ErrorCodeOf([&] { kiwa_test::OpenBook(*database_); }), KURA_OSENOENT);
  EXPECT_EQ(database_->RetainedTableCount(), 0u);
}

TEST_P(RetainedTablesTest, ADatabaseRetainsAFewTablesAndLetsThemGoWhenItCloses) {
  for (int i = 0; i < 10; ++i) {
    std::string name = "t" + std::to_string(i);
    createBook(name);
    TDataCursor& cursor = kiwa_test::OpenBook(*database_, name);
    database_->FreeCursor(&cursor);
  }
  EXPECT_EQ(database_->RetainedTableCount(), TDataDirectory::kMaxRetainedTables);
  EXPECT_EQ(retainedFiles(), 2 * TDataDirectory::kMaxRetainedTables);
  // The oldest went first.
  database_->DropRetainedTables("t2");
  EXPECT_EQ(database_->RetainedTableCount(), TDataDirectory::kMaxRetainedTables - 1);
  database_->DropRetainedTables("t0");
  EXPECT_EQ(database_->RetainedTableCount(), TDataDirectory::kMaxRetainedTables - 1);

  session_.CloseDatabase(database_);
  database_ = nullptr;
  EXPECT_EQ(retainedFiles(), 0u);
}

// The password of an encrypted table is asked for at every open: one removed from the session
// between two statements refuses the next open, as a table never opened would; given again, the
// table opens. The bytes on disk stay enciphered whatever the caches hold.
TEST_P(RetainedTablesTest, AnEncryptedTableNeedsItsPasswordAtEveryOpen) {
  if (!encrypted()) GTEST_SKIP() << "encrypted tables only";
  appendAndClose({"Secret-1", "Secret-2"});
  ASSERT_EQ(database_->RetainedTableCount(), 1u);
  session_.RemovePassword(kPassword);
  EXPECT_EQ(ErrorCodeOf([&] { kiwa_test::OpenBook(*database_); }), KURA_NOTSUFFTABLERIGHTS);

  // Another session of this process without the password is refused too.
  session_.AddPassword(kPassword);
  appendAndClose({"Secret-3"});
  TDataSession& other = engine_.CreateSession();
  TDataDirectory& otherDatabase = other.OpenDatabase("other", dataFolder());
  EXPECT_EQ(ErrorCodeOf([&] { kiwa_test::OpenBook(otherDatabase); }), KURA_NOTSUFFTABLERIGHTS);
  other.AddPassword("a wrong password");
  EXPECT_EQ(ErrorCodeOf([&] { kiwa_test::OpenBook(otherDatabase); }), KURA_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(names(), (std::set<std::string>{"Secret-1", "Secret-2", "Secret-3"}));

  std::ifstream file(folder_.Path() / "data" / "book.dat", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("Secret-"), std::string::npos);
}

// Another session of this process gives the table a new password while this database keeps it
// with its cipher and its records in clear: the next open here asks for the new password and, given
// it, reads the records as the other session wrote them under it.
TEST_P(RetainedTablesTest, APasswordChangedByAnotherSessionDropsWhatWasKeptInClear) {
  if (!encrypted()) GTEST_SKIP() << "encrypted tables only";
  constexpr const char* kNewPassword = "new book password";
  appendAndClose({"Secret-1", "Secret-2"});
  EXPECT_EQ(countOfFirst(), 7);  // cached in clear
  ASSERT_EQ(database_->RetainedTableCount(), 1u);
  {
    TDataSession& other = engine_.CreateSession();
    other.AddPassword(kPassword);
    TDataDirectory& otherDatabase = other.OpenDatabase("other", dataFolder());
    TDataCursor& cursor = otherDatabase.CreateCursor();
    cursor.SetTableName("book");
    cursor.SetExclusive(true);
    TTableDefinition definition = kiwa_test::BookDefinition();
    definition.encrypted = true;
    definition.password = kNewPassword;
    cursor.AlterTable(definition, true);
    otherDatabase.FreeCursor(&cursor);
  }
  EXPECT_EQ(ErrorCodeOf([&] { kiwa_test::OpenBook(*database_); }), KURA_NOTSUFFTABLERIGHTS);
  session_.AddPassword(kNewPassword);
  session_.RemovePassword(kPassword);
  EXPECT_EQ(names(), (std::set<std::string>{"Secret-1", "Secret-2"}));
  EXPECT_EQ(countOfFirst(), 7);

  std::ifstream file(folder_.Path() / "data" / "book.dat", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("Secret-"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, RetainedTablesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Encrypted" : "Plain";
                         });

}  // namespace
}  // namespace kura
