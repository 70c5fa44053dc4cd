// Navigation on a local and a remote session: ends, moves, record numbers, ranges, bookmarks of
// deleted records and physical order. The records are written with AppendRecord and DeleteRecord.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/tables/data_header.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

// Checks where a cursor stands after each kind of move, comparing walks, counts and record numbers
// with RecordIDs known beforehand. fill() writes and deletes records of "plan" through the local
// prober and must run before a test relies on them; openPlan() then opens the cursor under test on
// the local or remote session. walk() and idOf() turn what the cursor reads into lists of
// RecordIDs. The last test has no fixed list: it runs the same steps on a local cursor and takes
// its results as the reference.
class RemoteNavigationTest : public kiwa_test::BothSessionsTest {
 protected:
  // Appends records with RecordIDs 1..count to "plan" through a cursor of the local prober,
  // then deletes those listed in deleted (their slots stay free).
  void fill(uint32_t count, const std::vector<uint32_t>& deleted = {}) {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& writer = local.CreateCursor();
    writer.SetTableName("plan");
    writer.OpenTable();
    std::vector<uint8_t> record(writer.RecordSize(), 0);
    for (uint32_t i = 1; i <= count; ++i) {
      // The one buffer is used for all records, so it is reset before each append.
      writer.InitRecord(record.data());
      writer.AppendRecord(record.data());
    }
    for (uint32_t id : deleted) {
      std::vector<uint8_t> values(writer.RecordSize(), 0);
      // Only the lowest byte of the RecordID is set, so the ids in deleted must not exceed 255.
      values[kRecordIDOffset] = static_cast<uint8_t>(id);
      ASSERT_TRUE(writer.LookupRecord(values.data(), record.data()));
      writer.DeleteRecord(record.data());
    }
    // The prober's cursor is given up here, so the test's own cursor is not opened beside it.
    local.FreeCursor(&writer);
  }
  TDataCursor& openPlan() {
    TDataCursor& cursor = open().CreateCursor();
    cursor.SetTableName("plan");
    // With four records to a read, a remote walk over ten cannot be served by a single one, so the
    // joins between reads are tested too.
    cursor.SetRemoteReadSize(4);
    cursor.OpenTable();
    return cursor;
  }
  // RecordID of a record buffer.
  static uint32_t idOf(const std::vector<uint8_t>& record) {
    uint32_t id = 0;
    // The RecordID is stored with its lowest byte first, so the loop starts at the highest: bytes
    // 5, 0, 0, 0 give 5 and bytes 0, 1, 0, 0 give 256.
    for (int i = 3; i >= 0; --i) id = id << 8 | record[kRecordIDOffset + i];
    return id;
  }
  // The RecordIDs met walking with GetNextRecord until the end.
  std::vector<uint32_t> walk(TDataCursor& cursor) {
    std::vector<uint32_t> ids;
    std::vector<uint8_t> record(cursor.RecordSize());
    while (cursor.GetNextRecord(record.data()) == 0) ids.push_back(idOf(record));
    return ids;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteNavigationTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(RemoteNavigationTest, EmptyTableHasNoCurrentRecord) {
  TDataCursor& cursor = openPlan();
  // The filler differs from zero so that the comparison below proves that the failed reads cleared
  // the buffer.
  std::vector<uint8_t> record(cursor.RecordSize(), 0xAA);
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.Bof());
  EXPECT_TRUE(cursor.Eof());
  EXPECT_EQ(cursor.GetNextRecord(record.data()), KURA_EOF);
  EXPECT_EQ(cursor.GetPriorRecord(record.data()), KURA_BOF);
  EXPECT_EQ(record, std::vector<uint8_t>(cursor.RecordSize(), 0));
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  if (GetParam() == stLocal) {
    // With no records there is nothing to move to, and reading gives KURA_NOCURRREC instead of an
    // end code.
    cursor.MoveBy(3);
    EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), KURA_NOCURRREC);
  }
}

TEST_P(RemoteNavigationTest, WalksBothWaysWithReadAheadAndNumbersRecords) {
  fill(10);
  TDataCursor& cursor = openPlan();
  EXPECT_EQ(cursor.GetRecordCount(), 10u);
  EXPECT_EQ(walk(cursor), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(cursor.Eof());
  std::vector<uint8_t> record(cursor.RecordSize());
  // The walk above left the cursor behind the last record, so the first step back must return 10
  // and not 9.
  std::vector<uint32_t> back;
  while (cursor.GetPriorRecord(record.data()) == 0) back.push_back(idOf(record));
  EXPECT_EQ(back, (std::vector<uint32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  // Nothing was deleted, so position in the order, slot in the file and RecordID are the same
  // number here.
  for (uint32_t n = 1; n <= 10; ++n) {
    EXPECT_TRUE(cursor.SetToRecordNumber(n));
    EXPECT_EQ(cursor.GetRecordNumber(), n);
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), n);
  }
  // Reading ahead on the server, then a request of another kind takes up the client's position.
  cursor.SetToBegin();
  cursor.GetNextRecord(record.data());
  cursor.GetNextRecord(record.data());
  EXPECT_EQ(idOf(record), 2u);
  // The client has read two records, while a read of four may have taken the server further. The
  // bookmark must mark record 2, and the next read after returning to it must give 3.
  std::vector<uint8_t> bookmark = cursor.GetBookmark();
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.SetToBookmark(bookmark.data()));
  EXPECT_EQ(cursor.GetRecordNumber(), 2u);
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(idOf(record), 3u);
}

TEST_P(RemoteNavigationTest, RangesLimitCountsNumbersAndWalks) {
  fill(10);
  TDataCursor& cursor = openPlan();
  std::vector<uint8_t> low(cursor.RecordSize(), 0), high(cursor.RecordSize(), 0);
  low[kRecordIDOffset] = 4;
  high[kRecordIDOffset] = 7;
  // Both bounds belong to the range: 4, 5, 6 and 7 make four records.
  cursor.SetRange(false, low.data(), 0, high.data(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
  cursor.SetToBegin();
  EXPECT_EQ(walk(cursor), (std::vector<uint32_t>{4, 5, 6, 7}));
  // Record numbers count from the start of the range, so number 1 is the record in slot 4.
  EXPECT_TRUE(cursor.SetToRecordNumber(1));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 4u);
  // A start above the end holds nothing.
  cursor.SetRange(false, high.data(), 0, low.data(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  cursor.ResetRange();
  EXPECT_EQ(cursor.GetRecordCount(), 10u);
}

TEST_P(RemoteNavigationTest, BookmarkOfDeletedRecordLandsOnTheNextOne) {
  fill(5, {3});
  TDataCursor& cursor = openPlan();
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
  EXPECT_EQ(walk(cursor), (std::vector<uint32_t>{1, 2, 4, 5}));
  std::vector<uint8_t> values(cursor.RecordSize(), 0), bookmark(cursor.GetBookmarkSize(), 0);
  values[kRecordIDOffset] = 3;
  // Builds the key of a record that no longer exists. In primary order a bookmark has the form of
  // the key, so this stands in for one taken before the deletion.
  cursor.BuildKey(values.data(), bookmark.data());
  // The result false says that the exact record was not found, yet the cursor has moved to the
  // next key, RecordID 4.
  EXPECT_FALSE(cursor.SetToBookmark(bookmark.data()));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 4u);
}

TEST_P(RemoteNavigationTest, LocateAndKeySearchesFindOnlyExistingKeys) {
  fill(6, {4});
  TDataCursor& cursor = openPlan();
  std::vector<uint8_t> values(cursor.RecordSize(), 0), out(cursor.RecordSize(), 0);
  // Locate takes an array of field numbers; the address of this single one serves as an array of
  // length 1.
  int16_t field = kRecordIDFieldNumber;
  values[kRecordIDOffset] = 5;
  EXPECT_TRUE(cursor.Locate(1, &field, out.data(), 0, false, values.data()));
  EXPECT_EQ(idOf(out), 5u);
  values[kRecordIDOffset] = 4;
  EXPECT_FALSE(cursor.Locate(1, &field, out.data(), 0, false, values.data()));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 5u);  // a failed Locate stays put
  // Without an output buffer the lookup only tells whether the key exists.
  EXPECT_FALSE(cursor.LookupRecord(values.data(), nullptr));
  // Unlike Locate, a failed partial search is expected on a neighbour: for the missing 4 that is
  // record 5.
  EXPECT_FALSE(cursor.FindPartialKey(values.data(), 0));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 5u);  // the nearest record above
  values[kRecordIDOffset] = 2;
  EXPECT_TRUE(cursor.LookupRecord(values.data(), out.data()));
  EXPECT_EQ(cursor.GetRecordNumber(), 2u);
}

TEST_P(RemoteNavigationTest, PhysicalOrderSkipsDeletedRecords) {
  // Slots 2, 3 and 5 stay occupied, so each kind of move has a gap to cross.
  fill(6, {1, 4, 6});
  TDataCursor& cursor = openPlan();
  cursor.SetIndexName("");
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.SetIndexName("nosuch"); }), KURA_INVALIDINDEXNAME);
  cursor.SwitchToIndex(kPhysicalOrderSlot);
  // In physical order a bookmark is four bytes long; the arrays below hold slot numbers, lowest
  // byte first.
  EXPECT_EQ(cursor.GetBookmarkSize(), 4);
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  cursor.SetToBegin();
  EXPECT_EQ(walk(cursor), (std::vector<uint32_t>{2, 3, 5}));
  uint8_t four[4] = {4, 0, 0, 0};
  uint8_t two[4] = {2, 0, 0, 0};
  // Slot 4 is free, so the result is false and the cursor goes on to the next occupied slot, 5.
  EXPECT_FALSE(cursor.SetToBookmark(four));
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 5u);
  // Bookmarks compare by slot number, whether or not the slot still holds a record.
  EXPECT_LT(cursor.CompareBookmarks(two, four), 0);
  if (GetParam() == stRemote) return;  // moves by a count are local only
  cursor.SetToBegin();
  // Five steps are more than the three records allow. The cursor stops behind the last one:
  // reading reports KURA_EOF, while the physical number still names slot 5.
  cursor.MoveBy(5);
  std::vector<uint8_t> record(cursor.RecordSize());
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), KURA_EOF);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 5u);
  // One step back from behind the end leads to slot 3, not 5, because the cursor counts as
  // standing on its last record.
  cursor.MoveBy(-1);
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 3u);
  // The same at the other end: reading reports KURA_BOF and the physical number stays at the first
  // record, slot 2.
  cursor.MoveBy(-7);
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), KURA_BOF);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 2u);
}

TEST_P(RemoteNavigationTest, PhysicalOrderAndBackWalkAsALocalCursorWalks) {
  // Records appended after deletions take the freed slots: physical order is not RecordID order.
  fill(6, {1, 4, 6});
  // The first call leaves three records and three free slots; this one fills them, which makes
  // six.
  fill(3);
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  TDataCursor& reference = local.CreateCursor();
  reference.SetTableName("plan");
  reference.OpenTable();
  TDataCursor& cursor = openPlan();
  // Both cursors take the same steps; each step's records and counts must agree.
  auto both = [&](const auto& step) {
    const auto expected = step(reference);
    EXPECT_EQ(step(cursor), expected);
    return expected;
  };
  auto backward = [&](TDataCursor& c) {
    std::vector<uint32_t> ids;
    std::vector<uint8_t> record(c.RecordSize());
    while (c.GetPriorRecord(record.data()) == 0) ids.push_back(idOf(record));
    return ids;
  };
  const std::vector<uint32_t> byKey = both([&](TDataCursor& c) {
    c.SetToBegin();
    return walk(c);
  });
  EXPECT_EQ(byKey.size(), 6u);
  const std::vector<uint32_t> physical = both([&](TDataCursor& c) {
    c.SwitchToIndex(kPhysicalOrderSlot);
    EXPECT_EQ(c.CurrentIndex(), kPhysicalOrderSlot);
    EXPECT_EQ(c.GetBookmarkSize(), 4);
    c.SetToBegin();
    return walk(c);
  });
  // Were the two orders equal, a cursor that ignored the switch to physical order would go
  // unnoticed.
  EXPECT_NE(physical, byKey);
  // Relies on the step before it, which left both cursors at the end of physical order.
  both(backward);
  both([&](TDataCursor& c) {
    c.SetToBegin();
    std::vector<uint8_t> record(c.RecordSize());
    c.GetNextRecord(record.data());
    c.GetNextRecord(record.data());
    // Switching back keeps the record the cursor stands on.
    c.SwitchToIndex(kPrimaryIndexSlot);
    // The list begins with the count, then the current record, then the rest of the walk, so one
    // comparison covers the position after the switch and what follows it.
    std::vector<uint32_t> ids = {c.GetRecordCount()};
    if (c.GetCurrentRecord(record.data(), false) == 0) ids.push_back(idOf(record));
    std::vector<uint32_t> rest = walk(c);
    ids.insert(ids.end(), rest.begin(), rest.end());
    return ids;
  });
  // A complete walk in key order must give the first list again, so the time in physical order has
  // left nothing behind.
  EXPECT_EQ(both([&](TDataCursor& c) {
              c.SetToBegin();
              return walk(c);
            }),
            byKey);
  // No index has slot 9 here, and the request is refused with the same code as an unknown index
  // name.
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.SwitchToIndex(9); }), KURA_INVALIDINDEXNAME);
  local.FreeCursor(&reference);
}

}  // namespace
}  // namespace kura
