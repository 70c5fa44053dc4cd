// Read-ahead of the data file: walks read runs of records in few reads and still give every
// record right, in physical order and in the order of an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "tests/engine/storage/support/local_goods_fixture.h"
#include "tests/support/filter_table.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr size_t kRows = 600;

class RecordReadAheadTest : public kiwa_test::LocalGoodsTest {
 protected:
  RecordReadAheadTest() : LocalGoodsTest(kRows, 26) {}

  kura::TDataFile& Data() { return *cursor_->Table()->DataFile(); }

  // Empties the data cache, so that the next walk reads every record from the file; answers the
  // reads done so far.
  uint64_t ColdCache() {
    cursor_->FlushBuffers(true);
    Data().FreeAllBuffers();
    return Data().RunReads();
  }

  // The RecordIDs 1..count without the ones in gone.
  static std::vector<uint32_t> IdsWithout(const std::set<uint32_t>& gone, size_t count = kRows) {
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= count; ++id) {
      if (gone.count(id) == 0) ids.push_back(id);
    }
    return ids;
  }

  // Gives each of the records numbered in records the Qty qtyOf(its number).
  template <typename QtyOf>
  void SetQty(const std::vector<uint32_t>& records, const QtyOf& qtyOf) {
    cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
    for (uint32_t n : records) {
      cursor_->PlaceOnRecord(n);
      std::vector<uint8_t> record = kiwa_test::ReadForEdit(*cursor_);
      ASSERT_FALSE(record.empty());
      const int32_t qty = qtyOf(n);
      cursor_->SetFieldValue(2, record.data(), false, false,
                             reinterpret_cast<const uint8_t*>(&qty));
      cursor_->ModifyRecord(record.data());
    }
  }

  // Deletes the records whose RecordIDs are in gone (the goods rows stand in records 1..n in
  // RecordID order).
  void Delete(const std::set<uint32_t>& gone) {
    std::vector<uint8_t> record(cursor_->RecordSize());
    cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(record.data()) == 0) {
      if (gone.count(kiwa_test::RecordIdOf(record)) != 0)
        cursor_->DeleteRecord(record.data(), false);
    }
  }
};

TEST_F(RecordReadAheadTest, WalksInPhysicalAndRecordOrderReadRunsBothWays) {
  std::vector<uint32_t> all(kRows);
  std::iota(all.begin(), all.end(), 1u);
  std::vector<uint32_t> reversed(all.rbegin(), all.rend());
  const uint32_t reserve = Data().ReserveCount();
  ASSERT_GE(reserve, 8u);
  // Each run reads up to the reserve count; a run may end early at a cached record.
  const uint64_t fewReads = kRows / reserve * 2 + 4;
  for (int slot : {kura::kPhysicalOrderSlot, int{kura::kPrimaryIndexSlot}}) {
    SCOPED_TRACE(slot);
    cursor_->SwitchToIndex(slot);
    for (bool backward : {false, true}) {
      SCOPED_TRACE(backward);
      const uint64_t before = ColdCache();
      const uint64_t calls = cursor_->ReadAheadCalls();
      EXPECT_EQ(kiwa_test::WalkIds(*cursor_, backward), backward ? reversed : all);
      EXPECT_LE(Data().RunReads() - before, fewReads);
      EXPECT_GT(cursor_->ReadAheadCalls(), calls);
    }
  }
  EXPECT_GT(cursor_->ReadAheadRecords(), cursor_->ReadAheadCalls());
}

// A walk in physical order reads the records past the run the cache places into the data file's
// walk window: one read for a window's worth (all 600 records here) rather than one per reserve.
// The window holds what the file held: a change another session makes between two walks is seen
// by the second walk, for a record the window holds and the cache no longer does.
TEST_F(RecordReadAheadTest, WalkWindowReadsAheadAndAnotherSessionsChangeIsSeen) {
  cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
  const uint64_t before = ColdCache();
  std::vector<uint32_t> all(kRows);
  std::iota(all.begin(), all.end(), 1u);
  EXPECT_EQ(kiwa_test::WalkIds(*cursor_), all);
  const uint64_t windowRecords = kura::TDataFile::kWalkWindowBytes / Data().Header().recordSize;
  EXPECT_LE(Data().RunReads() - before, kRows / windowRecords + 2);
  EXPECT_LT(Data().RunReads() - before, kRows / Data().ReserveCount());

  // The walk copied the records past its first run out of the window: this one has no buffer.
  const uint32_t changed = kRows / 2;
  ASSERT_FALSE(Data().Holds(changed));
  {
    kura::TDataCursor& other =
        engine_.CreateSession().OpenDatabase("data", database_->Directory()).CreateCursor();
    other.SetTableName("goods");
    other.OpenTable();
    other.PlaceOnRecord(changed);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(other);
    ASSERT_FALSE(record.empty());
    const int32_t qty = -77;
    other.SetFieldValue(2, record.data(), false, false, reinterpret_cast<const uint8_t*>(&qty));
    other.ModifyRecord(record.data());
    other.Directory().FreeCursor(&other);
  }
  std::vector<uint8_t> record(cursor_->RecordSize(), 0);
  cursor_->SetToBegin();
  std::vector<uint32_t> walked;
  while (cursor_->GetNextRecord(record.data()) == 0) {
    walked.push_back(kiwa_test::RecordIdOf(record));
    if (walked.back() == changed) EXPECT_EQ(kiwa_test::GetInteger(*cursor_, record, 2), -77);
  }
  EXPECT_EQ(walked, all);
}

// Past the run its first miss placed, a walk copies the records the walk window holds without a
// buffer made for each, either way. It copies what a buffer would give: the changes of this
// session, still in their buffers or written to the file since, in physical order and by an index.
TEST_F(RecordReadAheadTest, WalkCopiesRecordsFromTheWindowAndSeesItsOwnChanges) {
  std::vector<uint32_t> all(kRows);
  std::iota(all.begin(), all.end(), 1u);
  const std::vector<uint32_t> reversed(all.rbegin(), all.rend());
  cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward);
    const uint64_t before = ColdCache();
    EXPECT_EQ(kiwa_test::WalkIds(*cursor_, backward), backward ? reversed : all);
    EXPECT_LE(Data().RunReads() - before, 2u);
    // A run or two of buffers: the records in between came from the window.
    EXPECT_LE(Data().BufferCount(), 2 * size_t{Data().ReserveCount()} + 2);
  }

  const std::vector<uint32_t> changed = {250, 251, 400};
  for (bool written : {false, true}) {
    SCOPED_TRACE(written);
    const int32_t qty = written ? -777002 : -777001;
    ColdCache();
    EXPECT_EQ(kiwa_test::WalkIds(*cursor_), all);
    SetQty(changed, [&](uint32_t) { return qty; });
    if (written) cursor_->FlushBuffers(true);
    for (int slot : {kura::kPhysicalOrderSlot, int{kura::kPrimaryIndexSlot}}) {
      cursor_->SwitchToIndex(slot);
      std::vector<uint8_t> record(cursor_->RecordSize(), 0);
      std::vector<uint32_t> seen;
      cursor_->SetToBegin();
      while (cursor_->GetNextRecord(record.data()) == 0) {
        if (kiwa_test::GetInteger(*cursor_, record, 2) == qty)
          seen.push_back(kiwa_test::RecordIdOf(record));
      }
      EXPECT_EQ(seen, changed) << "slot " << slot;
    }
  }
}

// A walk in physical order under a filter knows the records it visits (the filter's visible set):
// past the run the cache places, it reads them into the walk window rather than one run per
// reserve, and gives the filter's records right. Building the filter reads every record too, but
// those reads are not the walk's: they read runs as before.
TEST_F(RecordReadAheadTest, FilteredPhysicalWalkReadsAheadIntoTheWindow) {
  constexpr int32_t kMarked = 1000000;
  std::vector<uint32_t> marked(300);
  std::iota(marked.begin(), marked.end(), 201u);
  SetQty(marked, [](uint32_t) { return kMarked; });
  cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
  uint32_t handle = 0;
  cursor_->AddFilter(nullptr, "Qty = 1000000", handle, false, false, false, false, nullptr, true,
                     nullptr);
  cursor_->ActivateFilter(handle);
  const uint64_t before = ColdCache();
  EXPECT_EQ(kiwa_test::WalkIds(*cursor_), marked);
  const uint64_t windowRecords = kura::TDataFile::kWalkWindowBytes / Data().Header().recordSize;
  EXPECT_LE(Data().RunReads() - before, marked.size() / windowRecords + 2);
  EXPECT_LT(Data().RunReads() - before, marked.size() / Data().ReserveCount());
  cursor_->DropFilter(handle);
}

TEST_F(RecordReadAheadTest, IndexOrderOverScatteredRecordsReadsOneAtATimeAndRight) {
  // ByQty visits the records out of their physical order: few neighbours to read ahead.
  cursor_->SetIndexName("ByQty");
  ColdCache();
  const uint64_t records = cursor_->ReadAheadRecords(), calls = cursor_->ReadAheadCalls();
  const std::vector<uint32_t> cold = kiwa_test::WalkIds(*cursor_);
  EXPECT_LT(cursor_->ReadAheadRecords() - records, 2 * (cursor_->ReadAheadCalls() - calls));
  // The same walk over a warm cache gives the same records, each record once.
  EXPECT_EQ(kiwa_test::WalkIds(*cursor_), cold);
  std::vector<uint32_t> sorted = cold;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint32_t> all(kRows);
  std::iota(all.begin(), all.end(), 1u);
  EXPECT_EQ(sorted, all);
}

TEST_F(RecordReadAheadTest, FilteredIndexWalkReadsItsRecordsInRuns) {
  // Records 201..260 get a Qty no other row has; the filter on it shows them, and ByQty orders
  // them by RecordID after the equal Qty: a block of consecutive records, few enough that the
  // filter lists their keys from the records themselves.
  constexpr int32_t kMarked = 1000000;
  std::vector<uint32_t> marked(60);
  std::iota(marked.begin(), marked.end(), 201u);
  SetQty(marked, [](uint32_t) { return kMarked; });
  cursor_->SetIndexName("ByQty");
  const std::vector<uint32_t> reversed(marked.rbegin(), marked.rend());
  // Listing the keys reads the 60 records once, the walk once more: each in runs of up to the
  // reserve count.
  const uint64_t fewReads = 2 * (marked.size() / Data().ReserveCount() + 2);
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward);
    const uint64_t before = ColdCache();
    uint32_t handle = 0;
    cursor_->AddFilter(nullptr, "Qty = 1000000", handle, false, false, false, false, nullptr, true,
                       nullptr);
    cursor_->ActivateFilter(handle);
    EXPECT_EQ(kiwa_test::WalkIds(*cursor_, backward), backward ? reversed : marked);
    EXPECT_LE(Data().RunReads() - before, fewReads);
    cursor_->DropFilter(handle);
  }
}

TEST_F(RecordReadAheadTest, FilteredIndexWalkStartsOnRecordsTheListingLeftCached) {
  // 60 records shown by the filter and a cache of 20: listing their keys from the records leaves
  // the first ones in the walk's order in the cache, so that the walk starts without a file read.
  constexpr int32_t kMarked = 1000000;
  std::vector<uint32_t> marked(60);
  std::iota(marked.begin(), marked.end(), 201u);
  SetQty(marked, [](uint32_t) { return kMarked; });
  // The cache is a setting of the engine that opens the table.
  kura::TDataEngine small;
  small.Settings().MaxTableDataBufferCount = 20;
  small.Startup("kura.lck");
  kura::TDataCursor& cursor =
      small.CreateSession().OpenDatabase("data", database_->Directory()).CreateCursor();
  cursor.SetTableName("goods");
  cursor.OpenTable();
  cursor.SetIndexName("ByQty");
  kura::TDataFile& data = *cursor.Table()->DataFile();
  ASSERT_LT(data.PageCapacity(), marked.size());
  uint32_t handle = 0;
  cursor.AddFilter(nullptr, "Qty = 1000000", handle, false, false, false, false, nullptr, true,
                   nullptr);
  cursor.ActivateFilter(handle);
  const uint64_t listed = data.RunReads();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  for (size_t i = 0; i < 10; ++i) {
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    EXPECT_EQ(kiwa_test::RecordIdOf(record), marked[i]);
  }
  EXPECT_EQ(data.RunReads(), listed);
  EXPECT_EQ(kiwa_test::WalkIds(cursor), marked);
}

TEST_F(RecordReadAheadTest, IndexWalkOverRecordsLaidBackwardReadsRunsTheOtherWay) {
  // Records 201..260 get Qty values above every other row, falling as the record number rises:
  // ByQty visits them 260, 259, ..., 201 walking forward, as an index filled in descending key
  // order points at its records. The runs go through the file against the walk.
  constexpr int32_t kTop = 1000000;
  std::vector<uint32_t> marked(60);
  std::iota(marked.begin(), marked.end(), 201u);
  SetQty(marked, [&](uint32_t n) { return kTop + static_cast<int32_t>(marked.back() - n); });
  cursor_->SetIndexName("ByQty");
  const uint64_t fewReads = marked.size() / Data().ReserveCount() * 2 + 4;
  std::vector<uint8_t> record(cursor_->RecordSize(), 0);
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward);
    const uint64_t before = ColdCache();
    std::vector<uint32_t> walked;
    if (backward) {
      // From the end: 201, 202, ..., 260.
      cursor_->SetToEnd();
      while (walked.size() < marked.size() && cursor_->GetPriorRecord(record.data()) == 0)
        walked.push_back(kiwa_test::RecordIdOf(record));
      EXPECT_EQ(walked, marked);
    } else {
      cursor_->InitRecord(record.data());
      cursor_->SetFieldValue(2, record.data(), false, false,
                             reinterpret_cast<const uint8_t*>(&kTop));
      cursor_->FindNearest(record.data());
      ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
      walked.push_back(kiwa_test::RecordIdOf(record));
      while (walked.size() < marked.size() && cursor_->GetNextRecord(record.data()) == 0)
        walked.push_back(kiwa_test::RecordIdOf(record));
      EXPECT_EQ(walked, std::vector<uint32_t>(marked.rbegin(), marked.rend()));
    }
    EXPECT_LE(Data().RunReads() - before, fewReads);
  }
}

TEST_F(RecordReadAheadTest, DeletedRecordsShortenTheRunButAreNeverShown) {
  // Short gaps (every seventh record) are passed over; a gap of 100 ends a run.
  std::set<uint32_t> gone;
  for (uint32_t id = 7; id <= kRows; id += 7) gone.insert(id);
  for (uint32_t id = 300; id < 400; ++id) gone.insert(id);
  Delete(gone);
  const std::vector<uint32_t> left = IdsWithout(gone);
  cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
  for (bool backward : {false, true}) {
    const uint64_t before = ColdCache();
    std::vector<uint32_t> walked = kiwa_test::WalkIds(*cursor_, backward);
    if (backward) std::reverse(walked.begin(), walked.end());
    EXPECT_EQ(walked, left);
    EXPECT_LE(Data().RunReads() - before, left.size() / 4);
  }
}

TEST_F(RecordReadAheadTest, CountVisibleAheadPassesOnlyShortGaps) {
  // Records 3..6 (a gap of 4) and 9..13 (a gap of 5) deleted: with limit 8 a gap of up to
  // 8 / 4 + 2 = 4 is passed over.
  std::set<uint32_t> gone = {3, 4, 5, 6, 9, 10, 11, 12, 13};
  Delete(gone);
  std::vector<uint8_t> record(cursor_->RecordSize());
  cursor_->SwitchToIndex(kura::kPhysicalOrderSlot);
  cursor_->SetToBegin();
  ASSERT_EQ(cursor_->GetNextRecord(record.data()), 0);
  ASSERT_EQ(kiwa_test::RecordIdOf(record), 1u);
  EXPECT_EQ(cursor_->CountVisibleAhead(8, 1), 4u);  // 1, 2, 7, 8
  EXPECT_EQ(cursor_->CountVisibleAhead(2, 1), 2u);  // the limit
  EXPECT_EQ(cursor_->CountVisibleAhead(8, 2), 1u);  // nothing before record 1
  EXPECT_EQ(cursor_->CountVisibleAhead(1, 1), 1u);
  // From the last record backward, and forward at the end of the set.
  cursor_->SetToEnd();
  ASSERT_EQ(cursor_->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(cursor_->CountVisibleAhead(8, 1), 1u);
  EXPECT_EQ(cursor_->CountVisibleAhead(8, 2), 8u);
  // The cursor's minimum raises every answer, and the statistics count it.
  cursor_->SetReadAheadMinimum(5);
  const uint64_t calls = cursor_->ReadAheadCalls();
  EXPECT_EQ(cursor_->GetRecordReadAhead(8, 1), 5u);
  EXPECT_EQ(cursor_->GetRecordReadAhead(8, 2), 8u);
  EXPECT_EQ(cursor_->ReadAheadCalls(), calls + 2);
}

}  // namespace

// An exclusive cursor on a table in memory copies a record the cache does not hold straight from
// the file: no run is read and no buffer made, yet every record reads as through the cache, a
// change still in its buffer (not written to the file) included, and a deleted record stays out.
TEST(ExclusiveMemoryTableReadTest, WalkTakesUncachedRecordsFromTheFileAndChangesFromTheCache) {
  kiwa_test::TempFolder folder;
  kura::TDataEngine engine;
  engine.Startup("kura.lck");
  kura::TDataSession& session = engine.CreateSession();
  session.SetForceBufferFlush(false);  // a change stays in its buffer until the cache writes it
  kura::TDataDirectory& database = session.OpenDatabase("memory", "");
  kiwa_test::CreateGoods(database, kiwa_test::GenerateGoods(kRows, 26));
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName("goods");
  cursor.SetExclusive(true);
  cursor.OpenTable();
  kura::TDataFile& data = *cursor.Table()->DataFile();
  ASSERT_LT(data.PageCapacity(), kRows / 2);

  std::vector<uint8_t> record(cursor.RecordSize());
  auto qtyOf = [&] {
    bool isNull = false;
    int32_t qty = 0;
    cursor.GetFieldValue(2, record.data(), isNull, reinterpret_cast<uint8_t*>(&qty));
    return isNull ? -1 : qty;
  };
  // What each record reads as through the cache, before anything changes.
  std::vector<int32_t> expected(kRows + 1, -1);
  cursor.SwitchToIndex(kura::kPhysicalOrderSlot);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0)
    expected[kiwa_test::RecordIdOf(record)] = qtyOf();

  cursor.FlushBuffers(true);
  data.FreeAllBuffers();
  // Record 7 gets a new Qty that stays in its buffer; record 9 goes.
  cursor.PlaceOnRecord(7);
  record = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(record.empty());
  const int32_t changed = 4242;
  cursor.SetFieldValue(2, record.data(), false, false, reinterpret_cast<const uint8_t*>(&changed));
  cursor.ModifyRecord(record.data());
  expected[7] = changed;
  cursor.PlaceOnRecord(9);
  record = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(record.empty());
  cursor.DeleteRecord(record.data());
  expected[9] = -2;
  ASSERT_TRUE(data.Holds(7));
  ASSERT_GT(data.DirtyCount(), 0u);

  for (int slot : {kura::kPhysicalOrderSlot, int{kura::kPrimaryIndexSlot}}) {
    SCOPED_TRACE(slot);
    cursor.SwitchToIndex(slot);
    const uint64_t reads = data.RunReads();
    const size_t buffers = data.BufferCount();
    size_t count = 0;
    record.assign(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      const uint32_t id = kiwa_test::RecordIdOf(record);
      ASSERT_NE(id, 9u);
      EXPECT_EQ(qtyOf(), expected[id]) << id;
      EXPECT_EQ(cursor.GetPhysicalRecordNumber(), id);
      ++count;
    }
    EXPECT_EQ(count, kRows - 1);
    EXPECT_EQ(data.RunReads(), reads);
    EXPECT_LE(data.BufferCount(), buffers + 8);
  }
}
