// Navigation meeting record writes, on a local and a remote session: where appends, modifications
// and deletes leave the cursor; String indexes under a locale and in byte order; a multi-field
// index with a descending field; a non-unique index; ranges, key searches and bookmarks over
// records written through the cursor; physical order following the writes of other cursors.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/tables/data_header.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::GetInteger;
using kiwa_test::GetText;
using kiwa_test::SetInteger;
using kiwa_test::SetText;

// Fields: 1 Name String(20), 2 Day Integer, 3 Rank Integer. Indexes: the default primary index,
// "ByName" (unique, Name), "ByDayName" (unique, Day descending then Name), "ByRank" (Rank).
TTableDefinition diaryDefinition(const std::string& name, uint32_t locale) {
  auto index = [](const char* indexName, bool unique, std::vector<int16_t> fields,
                  std::vector<uint8_t> descending) {
    TIndexDescriptor d;
    d.name = indexName;
    d.unique = unique ? 1 : 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      d.fieldNumbers[i] = fields[i];
      d.fieldDescending[i] = i < descending.size() ? descending[i] : 0;
    }
    return d;
  };
  TTableDefinition d;
  d.tableName = name;
  d.localeId = locale;
  d.indexPageSize = 1024;
  d.fields = {NewFieldDescriptor(1, "Name", edtString, 20),
              NewFieldDescriptor(2, "Day", edtInteger), NewFieldDescriptor(3, "Rank", edtInteger)};
  d.indexes = {TIndexDescriptor(), index("ByName", true, {1}, {}),
               index("ByDayName", true, {2, 1}, {1, 0}), index("ByRank", false, {3}, {})};
  return d;
}

class NavigationWritesTest : public kiwa_test::BothSessionsTest {
 protected:
  NavigationWritesTest() {
    makeDiary("diary", 1041);
    session_.SetLockRetryCount(1);
    session_.SetLockWaitTime(5);
  }
  void makeDiary(const std::string& name, uint32_t locale) {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& maker = local.CreateCursor();
    maker.SetExclusive(true);
    TTableDefinition definition = diaryDefinition(name, locale);
    maker.CreateTable(definition, false);
    local.FreeCursor(&maker);
  }
  TDataCursor& openDiary(TDataDirectory& database, const std::string& name = "diary") {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName(name);
    cursor.SetRemoteReadSize(4);
    cursor.OpenTable();
    return cursor;
  }
  std::vector<uint8_t> entry(TDataCursor& cursor, const std::string& name, int day, int rank) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    SetText(cursor, record, 1, name);
    SetInteger(cursor, record, 2, day);
    SetInteger(cursor, record, 3, rank);
    return record;
  }
  void add(TDataCursor& cursor, const std::string& name, int day = 1, int rank = 0,
           bool reposition = true) {
    std::vector<uint8_t> record = entry(cursor, name, day, rank);
    cursor.AppendRecord(record.data(), reposition);
  }
  // The Name of the current record, or "#code" when the read does not answer 0.
  std::string current(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    int result = cursor.GetCurrentRecord(record.data(), false);
    return result == 0 ? GetText(cursor, record, 1) : "#" + std::to_string(result);
  }
  // The Names (or RecordIDs, byId) met walking the range from its start.
  std::vector<std::string> walk(TDataCursor& cursor, bool byId = false) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      seen.push_back(byId ? std::to_string(TDataCursor::GetRecordID(record.data()))
                          : GetText(cursor, record, 1));
    }
    return seen;
  }
  void deleteCurrent(TDataCursor& cursor, bool reposition = true) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
    cursor.DeleteRecord(record.data(), reposition);
  }
  void findName(TDataCursor& cursor, const std::string& name) {
    cursor.SetIndexName("ByName");
    std::vector<uint8_t> values = entry(cursor, name, 0, 0);
    ASSERT_TRUE(cursor.FindPartialKey(values.data(), 0)) << name;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, NavigationWritesTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(NavigationWritesTest, AppendAndModifyMakeTheWrittenRecordCurrent) {
  TDataCursor& cursor = openDiary(open());
  cursor.SetIndexName("ByName");
  for (const char* name : {"m", "c", "x"}) {
    add(cursor, name);
    EXPECT_EQ(current(cursor), name);
  }
  EXPECT_EQ(cursor.GetRecordNumber(), 3u);  // "x" is last by name
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  // Without reposition the cursor keeps its record.
  add(cursor, "a", 1, 0, false);
  EXPECT_EQ(current(cursor), "x");
  EXPECT_EQ(cursor.GetRecordNumber(), 4u);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
  // A modified record moves to its new place and stays current.
  findName(cursor, "c");
  std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(record.empty());
  SetText(cursor, record, 1, "z");
  cursor.ModifyRecord(record.data());
  EXPECT_EQ(current(cursor), "z");
  EXPECT_EQ(cursor.GetRecordNumber(), 4u);
  std::vector<uint8_t> next(cursor.RecordSize(), 0);
  EXPECT_EQ(cursor.GetNextRecord(next.data()), KURA_EOF);
  EXPECT_EQ(walk(cursor), (std::vector<std::string>{"a", "m", "x", "z"}));
  // A record appended outside the range leaves the cursor on the range's nearest record.
  std::vector<uint8_t> low = entry(cursor, "a", 0, 0), high = entry(cursor, "n", 0, 0);
  cursor.SetRange(false, low.data(), 0, high.data(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
  add(cursor, "q");
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 1u);  // "m", the last of the range
  add(cursor, "b");
  EXPECT_EQ(current(cursor), "b");
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  EXPECT_EQ(walk(cursor), (std::vector<std::string>{"a", "b", "m"}));
}

// Records appended without reposition before and after the current one, through many leaf
// splits: the cursor keeps its record, its record number counts the keys in front, and moves
// from it reach its neighbours.
TEST_P(NavigationWritesTest, AppendsAroundTheCurrentRecordKeepItsNumberAndNeighbours) {
  TDataCursor& cursor = openDiary(open());
  cursor.SetIndexName("ByName");
  add(cursor, "m");
  std::set<std::string> names = {"m"};
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  for (int i = 1; i <= 300; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i * 7 % 26)) +
                             std::to_string(i * 7919 % 1000 + 1000);
    add(cursor, name, i, 0, false);
    names.insert(name);
    ASSERT_EQ(current(cursor), "m") << i;
    ASSERT_EQ(cursor.GetRecordNumber(), std::distance(names.begin(), names.find("m")) + 1) << i;
    const auto at = names.find("m");
    if (std::next(at) != names.end()) {
      ASSERT_EQ(cursor.GetNextRecord(record.data()), 0) << i;
      EXPECT_EQ(GetText(cursor, record, 1), *std::next(at)) << i;
      ASSERT_EQ(cursor.GetPriorRecord(record.data()), 0) << i;
    }
    if (at != names.begin()) {
      ASSERT_EQ(cursor.GetPriorRecord(record.data()), 0) << i;
      EXPECT_EQ(GetText(cursor, record, 1), *std::prev(at)) << i;
      ASSERT_EQ(cursor.GetNextRecord(record.data()), 0) << i;
    }
    ASSERT_EQ(current(cursor), "m") << i;
  }
  EXPECT_EQ(walk(cursor), std::vector<std::string>(names.begin(), names.end()));
}

TEST_P(NavigationWritesTest, DeleteLeavesTheCursorOnTheFollowingRecord) {
  TDataCursor& cursor = openDiary(open());
  for (const char* name : {"d", "b", "a", "c", "e"}) add(cursor, name);
  findName(cursor, "b");
  std::vector<uint8_t> bookmark = cursor.GetBookmark();
  deleteCurrent(cursor);
  EXPECT_EQ(current(cursor), "c");
  EXPECT_EQ(cursor.GetRecordNumber(), 2u);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
  // The bookmark of the deleted record lands on the next one.
  cursor.SetToEnd();
  EXPECT_FALSE(cursor.SetToBookmark(bookmark.data()));
  EXPECT_EQ(current(cursor), "c");
  // Deleting the last record leaves the cursor on the new last one with EOF set.
  findName(cursor, "e");
  deleteCurrent(cursor);
  EXPECT_TRUE(cursor.Eof());
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  EXPECT_EQ(cursor.GetPriorRecord(record.data()), 0);
  EXPECT_EQ(GetText(cursor, record, 1), "d");
  // Without reposition the cursor stays on the freed slot until it moves.
  findName(cursor, "c");
  deleteCurrent(cursor, false);
  EXPECT_EQ(current(cursor), "#" + std::to_string(KURA_NOCURRREC));
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetText(cursor, record, 1), "d");
  EXPECT_EQ(walk(cursor), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
}

TEST_P(NavigationWritesTest, StringIndexFollowsTheTableLocale) {
  makeDiary("bytes", 0);
  struct TCase {
    const char* table;
    std::vector<std::string> order;
    std::string nearestB;
    std::vector<std::string> fromBtoD;
  };
  const std::vector<TCase> cases = {
      {"diary", {"apple", "Banana", "cherry", "かき", "さくら"}, "Banana", {"Banana", "cherry"}},
      {"bytes", {"Banana", "apple", "cherry", "かき", "さくら"}, "cherry", {"cherry"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.table);
    TDataCursor& cursor = openDiary(open(), c.table);
    cursor.SetIndexName("ByName");
    for (const char* name : {"さくら", "cherry", "Banana", "かき", "apple"}) add(cursor, name);
    EXPECT_EQ(walk(cursor), c.order);
    std::vector<uint8_t> values = entry(cursor, "b", 0, 0);
    cursor.FindNearest(values.data());
    EXPECT_EQ(current(cursor), c.nearestB);
    EXPECT_FALSE(cursor.FindPartialKey(values.data(), 0));
    EXPECT_EQ(current(cursor), c.nearestB);
    values = entry(cursor, "かき", 0, 0);
    EXPECT_TRUE(cursor.FindPartialKey(values.data(), 1));
    EXPECT_EQ(current(cursor), "かき");
    // Locate over the first characters of the name.
    values = entry(cursor, "ch", 0, 0);
    std::vector<uint8_t> out(cursor.RecordSize(), 0);
    int16_t field = 1;
    EXPECT_TRUE(cursor.Locate(1, &field, out.data(), 2, false, values.data()));
    EXPECT_EQ(GetText(cursor, out, 1), "cherry");
    std::vector<uint8_t> low = entry(cursor, "b", 0, 0), high = entry(cursor, "d", 0, 0);
    cursor.SetRange(false, low.data(), 0, high.data(), 0);
    EXPECT_EQ(walk(cursor), c.fromBtoD);
    EXPECT_EQ(cursor.GetRecordCount(), c.fromBtoD.size());
  }
}

TEST_P(NavigationWritesTest, MultiFieldIndexWithADescendingField) {
  TDataCursor& cursor = openDiary(open());
  add(cursor, "b", 1);
  add(cursor, "a", 3);
  add(cursor, "e", 1);
  add(cursor, "c", 2);
  add(cursor, "d", 2);
  cursor.SetIndexName("ByDayName");
  EXPECT_EQ(walk(cursor), (std::vector<std::string>{"a", "c", "d", "b", "e"}));
  // The first record of a day, by one field of the two.
  std::vector<uint8_t> values = entry(cursor, "", 2, 0);
  EXPECT_TRUE(cursor.FindPartialKey(values.data(), 1));
  EXPECT_EQ(current(cursor), "c");
  values = entry(cursor, "zz", 2, 0);
  EXPECT_FALSE(cursor.FindPartialKey(values.data(), 2));
  EXPECT_EQ(current(cursor), "b");  // the next key in descending day order: day 1, "b"
  values = entry(cursor, "", 0, 0);
  EXPECT_FALSE(cursor.FindPartialKey(values.data(), 1));  // no day 0: at the end
  EXPECT_EQ(current(cursor), "e");
  // A range over the first field: days 3 down to 2.
  std::vector<uint8_t> low = entry(cursor, "", 3, 0), high = entry(cursor, "", 2, 0);
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(walk(cursor), (std::vector<std::string>{"a", "c", "d"}));
  // Appending into the range places the cursor inside it.
  add(cursor, "cc", 2);
  EXPECT_EQ(current(cursor), "cc");
  EXPECT_EQ(cursor.GetRecordNumber(), 3u);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
}

TEST_P(NavigationWritesTest, NonUniqueIndexKeepsDuplicatesInRecordIDOrder) {
  TDataCursor& cursor = openDiary(open());
  const std::vector<int> ranks = {2, 1, 2, 1, 2, 3};
  for (size_t i = 0; i < ranks.size(); ++i) add(cursor, "n" + std::to_string(i + 1), 1, ranks[i]);
  cursor.SetIndexName("ByRank");
  EXPECT_EQ(walk(cursor, true), (std::vector<std::string>{"2", "4", "1", "3", "5", "6"}));
  std::vector<uint8_t> values = entry(cursor, "", 0, 2);
  EXPECT_TRUE(cursor.FindPartialKey(values.data(), 0));
  EXPECT_EQ(current(cursor), "n1");
  values = entry(cursor, "", 0, 1);
  EXPECT_TRUE(cursor.LookupRecord(values.data(), nullptr));
  EXPECT_EQ(current(cursor), "n2");
  // A modified rank joins its duplicates at its RecordID's place.
  std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(record.empty());
  SetInteger(cursor, record, 3, 2);
  cursor.ModifyRecord(record.data());
  EXPECT_EQ(current(cursor), "n2");
  EXPECT_EQ(cursor.GetRecordNumber(), 3u);
  // A range of one rank from a record, field count 0: every duplicate.
  values = entry(cursor, "", 0, 2);
  cursor.SetRange(false, values.data(), 0, values.data(), 0);
  EXPECT_EQ(walk(cursor, true), (std::vector<std::string>{"1", "2", "3", "5"}));
  if (GetParam() == stLocal) {
    // MoveBy stops at the range's ends.
    cursor.SetToBegin();
    cursor.MoveBy(6);
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(cursor.GetRecordNumber(), 4u);
    cursor.MoveBy(-1);
    EXPECT_FALSE(cursor.Eof());
    EXPECT_EQ(current(cursor), "n3");
    cursor.MoveBy(-9);
    EXPECT_TRUE(cursor.Bof());
    EXPECT_EQ(cursor.GetRecordNumber(), 1u);
  }
  // A deleted duplicate: the cursor goes on to the next one; its bookmark finds that one.
  findName(cursor, "n3");
  cursor.SetIndexName("ByRank");
  std::vector<uint8_t> bookmark = cursor.GetBookmark();
  deleteCurrent(cursor);
  EXPECT_EQ(current(cursor), "n5");
  cursor.SetToBegin();
  EXPECT_FALSE(cursor.SetToBookmark(bookmark.data()));
  EXPECT_EQ(current(cursor), "n5");
}

TEST_P(NavigationWritesTest, PhysicalOrderFollowsWritesOfThisAndOtherCursors) {
  TDataCursor& writer = openDiary(open());
  for (const char* name : {"a", "b", "c", "d"}) add(writer, name);
  // A local reader in physical order; the writer is on the session under test, which another
  // session's reader sees after a refresh. A second cursor of the reader's own table needs none.
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  TDataCursor& reader = openDiary(local);
  TDataCursor& neighbour = openDiary(local);
  reader.SwitchToIndex(kPhysicalOrderSlot);
  EXPECT_EQ(walk(reader), (std::vector<std::string>{"a", "b", "c", "d"}));
  findName(writer, "b");
  deleteCurrent(writer);
  add(writer, "e");  // reuses the slot of "b"
  reader.Refresh();
  EXPECT_EQ(walk(reader), (std::vector<std::string>{"a", "e", "c", "d"}));
  neighbour.Refresh();
  add(neighbour, "f");
  findName(neighbour, "a");
  deleteCurrent(neighbour);
  EXPECT_EQ(walk(reader), (std::vector<std::string>{"e", "c", "d", "f"}));
  EXPECT_EQ(reader.GetRecordCount(), 4u);
  // The reader's own writes: the new record current, a deleted one dropped.
  add(reader, "g");
  EXPECT_EQ(current(reader), "g");
  EXPECT_EQ(reader.GetPhysicalRecordNumber(), 1u);
  EXPECT_EQ(reader.GetRecordCount(), 5u);
  reader.SetToRecordNumber(3);
  EXPECT_EQ(current(reader), "c");
  std::vector<uint8_t> bookmark = reader.GetBookmark();
  deleteCurrent(reader);
  EXPECT_EQ(current(reader), "d");
  EXPECT_EQ(reader.GetRecordCount(), 4u);
  EXPECT_FALSE(reader.SetToBookmark(bookmark.data()));
  EXPECT_EQ(current(reader), "d");
}

TEST_P(NavigationWritesTest, IndexMovesCountTheKeysAnotherCursorWroteSinceTheLastMove) {
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  TDataCursor& reader = openDiary(local);
  TDataCursor& neighbour = openDiary(local);
  for (const char* name : {"a", "m", "x", "y"}) add(neighbour, name);
  findName(reader, "m");
  EXPECT_EQ(reader.GetRecordNumber(), 2u);
  std::vector<uint8_t> record(reader.RecordSize(), 0);
  // Keys put in front of the reader's own and its own key gone: each move starts from the tree
  // as it is now, not from where the reader's last move left it.
  for (const char* name : {"b", "c", "d"}) add(neighbour, name);
  ASSERT_EQ(reader.GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetText(reader, record, 1), "x");
  EXPECT_EQ(reader.GetRecordNumber(), 6u);
  findName(neighbour, "x");
  deleteCurrent(neighbour);
  ASSERT_EQ(reader.GetPriorRecord(record.data()), 0);
  EXPECT_EQ(GetText(reader, record, 1), "m");
  EXPECT_EQ(reader.GetRecordNumber(), 5u);
  add(neighbour, "e");
  ASSERT_EQ(reader.GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetText(reader, record, 1), "y");
  EXPECT_EQ(reader.GetRecordNumber(), 7u);
}

TEST_P(NavigationWritesTest, NavigationInsideACallersReadBracketKeepsItsLock) {
  // The server waits for a write lock longer than a client's request: the local writer probes.
  if (GetParam() == stRemote) return;
  TDataCursor& writer = openDiary(open());
  add(writer, "a");
  TDataCursor& reader = openDiary(prober_.OpenDatabase("data", dataFolder()));
  reader.BeginRead();
  std::vector<uint8_t> record(reader.RecordSize(), 0);
  reader.SetToBegin();
  EXPECT_EQ(reader.GetNextRecord(record.data()), 0);
  EXPECT_EQ(current(reader), "a");
  // The caller's read lock still keeps writers out.
  EXPECT_NE(kiwa_test::ErrorCodeOf([&] { add(writer, "b"); }), 0);
  reader.EndRead();
  add(writer, "b");
  reader.Refresh();
  EXPECT_EQ(reader.GetRecordCount(), 2u);
}

}  // namespace
}  // namespace kura
