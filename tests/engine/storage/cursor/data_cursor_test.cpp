// TDataCursor on a local session: names, open and close, the default-index rebuild of a table
// whose index file is missing, change detection between sessions, record locks and callbacks.
#include "engine/storage/cursor/data_cursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/table_creation.h"
#include "platform/os_error_codes.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Each test starts from a temporary folder holding one empty "plan" table that nobody has open,
// and an engine with two sessions. Work done through one session can thus be watched from the
// other, which the lock, change and rebuild tests rely on. Cursors are made by a database, named,
// given their access mode and then opened; errors are compared by code through ErrorCodeOf. Tests
// that need records write them straight into the data file with writeRecords before a cursor opens
// the table.
class DataCursorTest : public ::testing::Test {
 protected:
  DataCursorTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    // The member initialisers have already created both sessions by the time this body runs, so
    // Startup comes after CreateSession.
    engine_.Startup("kura.lck");
    // Low retry counts and waits, here and on both sessions, make an expected lock conflict fail
    // quickly instead of being retried at length.
    engine_.Settings().TableReadLockRetryCount = 1;
    engine_.Settings().TableWriteLockRetryCount = 1;
    session_.SetLockRetryCount(1);
    session_.SetLockWaitTime(5);
    other_.SetLockRetryCount(1);
    other_.SetLockWaitTime(5);
    database_ = &session_.OpenDatabase("data", dataFolder());
    // CreateTable returns the table open. It is given back at once because a use left over here
    // would keep FindTable from returning null after the last cursor closes, and would stand in
    // the way of an exclusive open.
    database_->CloseTable(database_->CreateTable("plan", kiwa_test::SmallTableParams()));
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  // The database owns the cursor and frees it in CloseAll, so callers keep a reference and never
  // delete it.
  TDataCursor& openCursor(TDataDirectory& database, const std::string& name = "plan") {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    return cursor;
  }
  // Writes records 1..count to the table by hand (record `deleted` marked deleted, 0 for none).
  void writeRecords(uint32_t count, uint32_t deleted) {
    TDataTable& table = database_->OpenTable("plan");
    TDataFile& data = *table.DataFile();
    for (uint32_t i = 1; i <= count; ++i) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(data.GetBuffer(nullptr, 0, buffer, 0, false, i));
      auto& record = static_cast<TRecord&>(*buffer);
      // The deleted record gets no RecordID and is not counted. With writeRecords(4, 2), records
      // 1, 3 and 4 receive RecordIDs 1, 2 and 3, and the active count becomes 3.
      if (i == deleted) {
        record.SetStatus(kRecordStatusDeleted);
      } else {
        record.SetOwnNumber(i);
        record.SetRecordID(data.IncrementLastRecordID());
        data.IncrementActiveRecordCount();
      }
      // The record is marked dirty while its buffer is still held; WriteChanges after the loop
      // then covers all the records at once.
      record.SetDirty(true);
      data.ReleaseBuffer(buffer);
    }
    table.WriteChanges();
    database_->CloseTable(table);
  }

  // Declaration order matters: the sessions are created from engine_, so it must come before them,
  // and members are destroyed in reverse, so the engine is gone before folder_ is.
  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataSession& other_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

TEST_F(DataCursorTest, TableNamesAreNormalisedAndFixedWhileOpen) {
  TDataCursor& cursor = database_->CreateCursor();
  // Both the folder and the extension are dropped, leaving the bare table name.
  cursor.SetTableName("c:\\somewhere\\plan.dat");
  EXPECT_EQ(cursor.TableName(), "plan");
  cursor.SetTableName(std::string(70, 'x'));
  EXPECT_EQ(cursor.TableName(), std::string(60, 'x'));
  // A cut never splits a character: 21 three-byte characters are 63 bytes.
  std::string japanese;
  for (int i = 0; i < 21; ++i) japanese += "予";
  cursor.SetTableName(japanese);
  // The limit counts bytes, not characters: 63 bytes come down to 60, which is 20 whole
  // characters.
  EXPECT_EQ(cursor.TableName().size(), 60u);

  cursor.SetTableName("plan");
  cursor.OpenTable();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetTableName("memo"); }), KURA_TABLEOPEN);
  cursor.SetDisplayName("Plans of the week");
  EXPECT_EQ(cursor.GetDisplayName(), "Plans of the week");
  EXPECT_EQ(cursor.TableName(), "plan");
}

TEST_F(DataCursorTest, OpenCopiesDefinitionsAndCloseReleasesEverything) {
  TDataCursor& cursor = openCursor(*database_);
  EXPECT_TRUE(cursor.Open());
  EXPECT_EQ(cursor.FieldCount(), 2);
  ASSERT_EQ(cursor.CursorFields().size(), 2u);
  EXPECT_EQ(cursor.CursorFields()[0].sourceName, "plan.Title");
  // Field numbers start at 1 while the vector starts at 0, so element 1 is field 2.
  EXPECT_EQ(cursor.CursorFields()[1].sourceNumber, 2);
  EXPECT_EQ(cursor.RecordSize(), cursor.Table()->DataFile()->Header().recordSize);
  EXPECT_EQ(cursor.CurrentRecord().size(), cursor.RecordSize());
  EXPECT_EQ(cursor.CurrentIndex(), kPrimaryIndexSlot);
  EXPECT_TRUE(cursor.Bof());
  EXPECT_TRUE(cursor.Eof());  // an empty table

  auto progress = [](void*, int) {};
  // Both callbacks are set just so that CloseTable can be seen to clear them.
  cursor.SetProgressCallback(nullptr, progress);
  cursor.SetLogCallback(nullptr, [](void*, const std::string&) {});
  cursor.CloseTable();
  EXPECT_FALSE(cursor.Open());
  EXPECT_EQ(cursor.Table(), nullptr);
  EXPECT_FALSE(cursor.HasProgressCallback());
  EXPECT_FALSE(cursor.HasLogCallback());
  EXPECT_EQ(database_->FindTable("plan"), nullptr);  // the last user gave the table back
  cursor.CloseTable();                               // closing again does nothing

  // A cursor left open is closed and freed with its database.
  TDataCursor& open = openCursor(*database_);
  (void)open;
  // Closing does not free a cursor: the one closed above still counts beside the new one.
  EXPECT_EQ(database_->CursorCount(), 2u);
  // Both cursor references dangle after this call.
  database_->CloseAll();
  EXPECT_EQ(database_->CursorCount(), 0u);
  EXPECT_EQ(database_->FindTable("plan"), nullptr);
}

TEST_F(DataCursorTest, FailedOpenLeavesTheCursorClosed) {
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("missing");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenTable(); }), KURA_OSENOENT);
  EXPECT_FALSE(cursor.Open());
  // The failed open must not leave a table entry behind in the database.
  EXPECT_EQ(database_->FindTable("missing"), nullptr);
  cursor.SetTableName("plan");  // allowed: the cursor is closed
  cursor.OpenTable();
  EXPECT_TRUE(cursor.Open());
}

TEST_F(DataCursorTest, MissingIndexFileIsRebuiltWithTheDefaultIndexes) {
  // writeRecords adds no index keys itself, so the keys checked below come from the rebuild.
  writeRecords(4, 2);
  std::filesystem::remove(folder_.Path() / "data" / "plan.idx");

  TDataCursor& cursor = openCursor(*database_);
  TDataTable& table = *cursor.Table();
  TIndexFile& index = *table.IndexFile();
  EXPECT_TRUE(index.PrimaryIsRecordID());
  EXPECT_EQ(index.GetSecondaryIndexCount(), 0);
  EXPECT_EQ(index.GetIndexDescriptor(kFullTextIndexSlot).name, "Sys Text");
  EXPECT_EQ(index.GetIndexDescriptor(kFullTextIndexSlot).keySize, kFullTextKeySize);
  EXPECT_EQ(index.GetIndexDescriptor(kFullTextIndexSlot).compression, icFull);
  EXPECT_EQ(table.DataFile()->Header().activeRecordCount, 3u);
  // The range follows the active records, not the four record slots in the file.
  EXPECT_EQ(cursor.RangeEnd(), 3u);
  EXPECT_GT(index.GetRootPage(kPrimaryIndexSlot), 0u);

  // Every record not deleted has its key, and the tree holds three keys.
  uint64_t counted = 0;
  EXPECT_TRUE(cursor.Tree().VerifySubtree(index.GetRootPage(kPrimaryIndexSlot), nullptr, nullptr, 4,
                                          &counted));
  EXPECT_EQ(counted, 3u);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<uint8_t> key(cursor.Keys().KeySize());
  for (uint32_t id : {1u, 2u, 3u}) {
    // The key is built from a record image that is zero except for its RecordID at offset 5.
    // Setting the low byte is enough for ids below 256.
    record[5] = static_cast<uint8_t>(id);  // RecordID, little-endian
    cursor.BuildKey(record.data(), key.data());
    EXPECT_TRUE(cursor.Tree().KeyExists(key.data())) << id;
  }
  cursor.CloseTable();

  // The rebuilt file was written: a fresh open verifies its header and has nothing to rebuild.
  TDataCursor& again = openCursor(other_.OpenDatabase("data", dataFolder()));
  EXPECT_FALSE(again.Table()->IndexesMissing());
  EXPECT_GT(again.Table()->IndexFile()->GetRootPage(kPrimaryIndexSlot), 0u);
}

TEST_F(DataCursorTest, ChangesOfAnotherSessionShowAfterTheReadBracket) {
  TDataCursor& cursor = openCursor(*database_);
  TDataTable& theirs = other_.OpenDatabase("data", dataFolder()).OpenTable("plan");
  EXPECT_FALSE(cursor.TableChanged());

  theirs.BeginWrite();
  // No record is written; raising the count from 0 to 1 is enough, as the cursor's RangeEnd
  // follows it.
  theirs.DataFile()->IncrementActiveRecordCount();
  theirs.WriteChanges();
  theirs.EndWrite();

  // Without strict change detection nothing is read until a bracket re-reads the headers.
  cursor.StartRead();
  EXPECT_EQ(cursor.RangeEnd(), 0u);
  cursor.BeginRead();
  cursor.EndRead();
  EXPECT_EQ(cursor.RangeEnd(), 1u);
  EXPECT_FALSE(cursor.TableChanged());
  // The bracket also brought the cursor's snapshot level with the file's change count, which is
  // why TableChanged answers false.
  EXPECT_EQ(cursor.ChangeSnapshot().data, cursor.Table()->DataFile()->GetChangeCount());
}

TEST_F(DataCursorTest, RecordLocksConflictBetweenSessions) {
  writeRecords(2, 0);
  TDataCursor& mine = openCursor(*database_);
  TDataCursor& theirs = openCursor(other_.OpenDatabase("data", dataFolder()));
  mine.LockRecord(1);
  EXPECT_EQ(ErrorCodeOf([&] { theirs.LockRecord(1); }), KURA_RECLOCKFAILED);
  theirs.LockRecord(2);
  // A lock held by the other session cannot be released from here: the call raises an error, and
  // record 2 stays locked until its holder unlocks it.
  EXPECT_EQ(ErrorCodeOf([&] { mine.UnlockRecord(2); }), KURA_UNLOCKFAILED);
  mine.UnlockRecord(1);
  // Record 1 was refused to this cursor above; it succeeds now because its holder has let go.
  theirs.LockRecord(1);
  theirs.UnlockRecord(1);
  theirs.UnlockRecord(2);
}

TEST_F(DataCursorTest, ExclusiveCursorSkipsLocksAndBrackets) {
  writeRecords(1, 0);
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("plan");
  // The access mode is set before OpenTable, which takes the table accordingly.
  cursor.SetExclusive(true);
  cursor.OpenTable();
  cursor.LockRecord(1);
  cursor.UnlockRecord(1);  // nothing was locked, nothing to release
  // False means no bracket was begun, so no EndRead follows.
  EXPECT_FALSE(cursor.TryBeginRead());
  TDataCursor& shared = database_->CreateCursor();
  shared.SetTableName("plan");
  // Exclusive use shuts out a second cursor even in the same session and database.
  EXPECT_EQ(ErrorCodeOf([&] { shared.OpenTable(); }), KURA_OSEACCES);
}

TEST_F(DataCursorTest, CallbackPairsReachTheirOwners) {
  TDataCursor& cursor = openCursor(*database_);
  struct TSeen {
    std::string text;
    // Starting at -1 makes a callback that never ran distinguishable from one that delivered a
    // percentage.
    int percent = -1;
  } seen;
  cursor.SetStatusCallback(&seen, [](void* owner, const std::string& message, int percent) {
    static_cast<TSeen*>(owner)->text = message;
    static_cast<TSeen*>(owner)->percent = percent;
  });
  cursor.ReportStatus("checking", 40);
  EXPECT_EQ(seen.text, "checking");
  EXPECT_EQ(seen.percent, 40);

  bool continueOn = true;
  bool stopAsking = false;
  cursor.ReportDataLoss(dlcKeyViolation, "ByTitle", continueOn, stopAsking);  // no pair: kept
  EXPECT_TRUE(continueOn);
  cursor.SetDataLostCallback(&seen, [](void* owner, TDataLossCause cause,
                                       const std::string& context, bool& go, bool& stop) {
    static_cast<TSeen*>(owner)->text = context;
    static_cast<TSeen*>(owner)->percent = cause;
    // go and stop are references to the caller's flags, so both are set opposite to their starting
    // values to show that the answer travels back.
    go = false;
    stop = true;
  });
  cursor.ReportDataLoss(dlcKeyViolation, "ByTitle", continueOn, stopAsking);
  EXPECT_EQ(seen.text, "ByTitle");
  EXPECT_EQ(seen.percent, dlcKeyViolation);
  EXPECT_FALSE(continueOn);
  EXPECT_TRUE(stopAsking);
}

TEST_F(DataCursorTest, CreateTableChecksTheGuardsAndLeavesTheTableOpen) {
  TTableDefinition definition;
  definition.tableName = "week";
  definition.indexPageSize = 1024;
  definition.fields = kiwa_test::SmallTableParams().fields;

  TDataCursor& cursor = database_->CreateCursor();
  // The guards are met one at a time: a shared cursor is refused first, then an exclusive but
  // read-only one. Neither failure leaves the cursor open, so the same cursor can go on to create
  // the table.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CreateTable(definition, true); }), KURA_NEEDEXCLACCESS);
  cursor.SetExclusive(true);
  cursor.SetReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CreateTable(definition, true); }), KURA_OSEACCES);
  cursor.SetReadOnly(false);
  database_->StartTransaction();
  cursor.CreateTable(definition, true);
  EXPECT_FALSE(database_->InTransaction());  // the running transaction was committed first
  ASSERT_TRUE(cursor.Open());
  // SetTableName was never called on this cursor; the name comes from the definition.
  EXPECT_EQ(cursor.TableName(), "week");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CreateTable(definition, false); }), KURA_TABLEOPEN);

  // Field values go through the cursor's field list with the storage rules.
  const char title[] = "memo   ";
  // The three trailing blanks are not stored, so "memo   " reads back as "memo".
  cursor.SetFieldValue(1, cursor.CurrentRecord().data(), false, false,
                       reinterpret_cast<const uint8_t*>(title));
  bool isNull = true;
  // Filling with 0xFF proves that GetFieldValue writes the terminating zero itself; the string
  // built below depends on it to find its end.
  std::vector<uint8_t> value(cursor.CursorFields()[0].physicalSize, 0xFF);
  cursor.GetFieldValue(1, cursor.CurrentRecord().data(), isNull, value.data());
  EXPECT_FALSE(isNull);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), "memo");
}

}  // namespace
}  // namespace kura
