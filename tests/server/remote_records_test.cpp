// Record operations through a cursor of a local and of a remote session (kurasrv): reads,
// appends, modifications and deletes with their errors, and edits under both lock protocols
// against a local session on the same table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "platform/os_sync.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::GetInteger;
using kiwa_test::GetText;
using kiwa_test::NewBook;
using kiwa_test::SetInteger;
using kiwa_test::SetText;

// Runs appends, reads, edits and deletes on the table "book" through session_, once as a local and
// once as a remote session, and checks the outcome through prober_, a second, local session on the
// same data folder. The constructor creates the table through prober_, so a test starts with it
// empty and opens its own cursor on it. The last two tests kill a helper process instead and use
// prober_ to see what is left in the table.
class RemoteRecordsTest : public kiwa_test::BothSessionsTest {
 protected:
  RemoteRecordsTest() {
    kiwa_test::CreateBook(prober_.OpenDatabase("data", dataFolder()));
    // One retry with a short wait makes the lock conflicts the tests expect fail quickly.
    prober_.SetLockRetryCount(1);
    prober_.SetLockWaitTime(5);
    session_.SetLockRetryCount(1);
    session_.SetLockWaitTime(5);
  }
  TDataCursor& openBook(TDataDirectory& database) { return kiwa_test::OpenBook(database); }
  // A cursor of the local prober session standing on record n.
  TDataCursor& probeOn(uint32_t n) {
    TDataCursor& cursor = openBook(prober_.OpenDatabase("data", dataFolder()));
    cursor.PlaceOnRecord(n);
    return cursor;
  }
  uint32_t activeCount() {
    TDataCursor& cursor = openBook(prober_.OpenDatabase("data", dataFolder()));
    cursor.Refresh();
    return cursor.Table()->DataFile()->Header().activeRecordCount;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteRecordsTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(RemoteRecordsTest, RecordsAreAppendedReadModifiedAndDeleted) {
  TDataCursor& cursor = openBook(open());
  // Filled with 0xCD so that the comparison with zeros shows the failed read cleared the buffer;
  // one that began as zeros would pass either way.
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0xCD);
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), KURA_NOCURRREC);
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));

  std::vector<uint8_t> alpha = NewBook(cursor, "Alpha");
  cursor.AppendRecord(alpha.data());
  std::vector<uint8_t> beta = NewBook(cursor, "Beta");
  cursor.AppendRecord(beta.data());
  // AppendRecord writes back into the caller's buffer: the four bytes after the first hold the
  // record number, 2 for the second append, as GetRecordID reads it further down.
  EXPECT_EQ(DecodeFixed32(beta.data() + 1), 2u);
  EXPECT_EQ(cursor.PhysicalRecord(), 2u);
  EXPECT_FALSE(cursor.Bof());

  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(GetText(cursor, buffer, 1), "Beta");
  EXPECT_EQ(GetInteger(cursor, buffer, 2), 7);  // the default, set on the client
  EXPECT_EQ(GetInteger(cursor, buffer, 3), 2);  // the auto-increment value, set by the engine
  EXPECT_EQ(TDataCursor::GetRecordID(buffer.data()), 2u);

  // Errors of the engine that runs the operation reach the caller.
  std::vector<uint8_t> twin = NewBook(cursor, "Alpha");
  // "Alpha" is already in the table, so the twin breaks a unique key; emptied, the same field
  // fails as required. Neither attempt adds a record, which is why one delete later leaves a count
  // of 1.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AppendRecord(twin.data()); }), KURA_KEYVIOL);
  SetText(cursor, twin, 1, "");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AppendRecord(twin.data()); }), KURA_REQDERR);

  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
  SetInteger(cursor, buffer, 2, 101);
  // 101 is over the field's maximum. The refusal leaves the edit open: the next ModifyRecord
  // stores 55 without a new read for edit.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(buffer.data()); }), KURA_MAXVALERR);
  SetInteger(cursor, buffer, 2, 55);
  cursor.ModifyRecord(buffer.data());
  std::vector<uint8_t> read(cursor.RecordSize(), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
  EXPECT_EQ(GetInteger(cursor, read, 2), 55);
  {
    TDataCursor& probe = probeOn(2);
    std::vector<uint8_t> seen(probe.RecordSize(), 0);
    ASSERT_EQ(probe.GetCurrentRecord(seen.data(), false), 0);
    EXPECT_EQ(GetInteger(probe, seen, 2), 55);
  }

  cursor.DeleteRecord(read.data());
  // The last record went: the cursor stands on the new last one with EOF set.
  EXPECT_EQ(cursor.GetCurrentRecord(read.data(), false), KURA_EOF);
  EXPECT_EQ(cursor.GetPriorRecord(read.data()), 0);
  EXPECT_EQ(GetText(cursor, read, 1), "Alpha");
  EXPECT_EQ(activeCount(), 1u);
  // The freed slot takes the next record.
  std::vector<uint8_t> gamma = NewBook(cursor, "Gamma");
  cursor.AppendRecord(gamma.data());
  EXPECT_EQ(DecodeFixed32(gamma.data() + 1), 2u);
  EXPECT_EQ(activeCount(), 2u);
}

TEST_P(RemoteRecordsTest, OptimisticEditFailsWhenAnotherSessionChangedTheRecord) {
  session_.SetLockProtocol(lpOptimistic);
  TDataCursor& cursor = openBook(open());
  std::vector<uint8_t> record = NewBook(cursor, "Alpha");
  cursor.AppendRecord(record.data());
  std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(buffer.empty());

  TDataCursor& probe = probeOn(1);
  std::vector<uint8_t> other = kiwa_test::ReadForEdit(probe);
  ASSERT_FALSE(other.empty());
  SetInteger(probe, other, 2, 99);
  // This write goes through because the optimistic edit keeps no lock on record 1. It changes the
  // record after cursor read it, so writing 11 over the 99 is refused, with KURA_KEYORRECDELETED
  // although the record still exists.
  probe.ModifyRecord(other.data());

  SetInteger(cursor, buffer, 2, 11);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(buffer.data()); }), KURA_KEYORRECDELETED);
  cursor.CancelRecord();
}

TEST_P(RemoteRecordsTest, PessimisticEditKeepsOtherSessionsOffTheRecord) {
  TDataCursor& cursor = openBook(open());
  std::vector<uint8_t> record = NewBook(cursor, "Alpha");
  cursor.AppendRecord(record.data());
  std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(buffer.empty());
  EXPECT_TRUE(cursor.Table()->IsRecordLocked(1));

  TDataCursor& probe = probeOn(1);
  EXPECT_EQ(ErrorCodeOf([&] { probe.LockRecord(1); }), KURA_RECLOCKFAILED);
  cursor.CancelRecord();
  EXPECT_FALSE(cursor.Table()->IsRecordLocked(1));
  // The lock succeeds now that the edit is cancelled. The unlock must follow, or the read for edit
  // below would meet the probe's lock.
  probe.LockRecord(1);
  probe.UnlockRecord(1);

  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
  EXPECT_EQ(ErrorCodeOf([&] { probe.LockRecord(1); }), KURA_RECLOCKFAILED);
  SetInteger(cursor, buffer, 2, 12);
  cursor.ModifyRecord(buffer.data(), true);
  EXPECT_FALSE(cursor.Table()->IsRecordLocked(1));
  probe.LockRecord(1);
  probe.UnlockRecord(1);
}

TEST_P(RemoteRecordsTest, AClientKilledAfterACommitLeavesEveryReportedCommit) {
  if (GetParam() != stRemote) GTEST_SKIP() << "the local case is in the storage tests";
  int output = -1;
  pid_t child = kiwa_test::SpawnHelper(
      "remote_records", {"commits", std::to_string(server_.Port()), "1000"}, &output);
  ASSERT_GT(child, 0);
  // The helper prints a number only after its commit, so a kill between the two leaves a commit
  // unreported: reported is the least the table must hold, not the exact count.
  int reported = kiwa_test::KillAfterRandomCommit(child, output);
  ASSERT_GT(reported, 0);
  kiwa_test::ExpectWholeCommits(
      kiwa_test::CheckBookTable(openBook(prober_.OpenDatabase("data", dataFolder()))), reported);
}

TEST_P(RemoteRecordsTest, AClientKilledInATransactionLeavesNothingAndNoLocks) {
  if (GetParam() != stRemote) GTEST_SKIP() << "the local case is in the storage tests";
  std::string ready = (folder_.Path() / "ready").string();
  pid_t child = kiwa_test::SpawnHelper("remote_records",
                                       {"uncommitted", std::to_string(server_.Port()), ready});
  ASSERT_GT(child, 0);
  // The helper makes the file once its edit and transaction are under way, so the kill cannot come
  // too early. The failed lock below shows that record 1 is held; without it the later success
  // would prove nothing.
  ASSERT_TRUE(kiwa_test::WaitForFile(ready));
  TDataCursor& probe = probeOn(1);
  EXPECT_EQ(ErrorCodeOf([&] { probe.LockRecord(1); }), KURA_RECLOCKFAILED);
  kill(child, SIGKILL);
  kiwa_test::WaitHelper(child);
  // The server keeps the session for its grace time (one second here), then frees it: the
  // transaction is rolled back and the record lock released.
  bool freed = false;
  // 60 pauses of 100 ms allow at least 6 seconds for a grace time of one. The attempt that
  // succeeds leaves the probe holding the lock, hence the UnlockRecord after the loop.
  for (int i = 0; i < 60 && !freed; ++i) {
    SleepMilliseconds(100);
    freed = ErrorCodeOf([&] { probe.LockRecord(1); }) == 0;
  }
  ASSERT_TRUE(freed);
  probe.UnlockRecord(1);
  std::vector<uint8_t> record = NewBook(probe, "P-1");
  probe.AppendRecord(record.data());
  // "P-0" was appended before the helper's transaction and stays; the three records of the
  // transaction must be missing.
  EXPECT_EQ(kiwa_test::CheckBookTable(probe), (std::set<std::string>{"P-0", "P-1"}));
}

}  // namespace
}  // namespace kura
