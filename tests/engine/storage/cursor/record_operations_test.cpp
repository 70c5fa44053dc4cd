// Record operations of a local cursor: the bytes an append writes, the free-record chain,
// defaults, constraints, auto-increment values, unique keys and index upkeep, reads of deleted
// records, edits under both lock protocols between sessions, triggers and the record error hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/datetime_values.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/md5.h"
#include "engine/library/paths.h"
#include "engine/library/value_text.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_error_codes.h"
#include "tests/engine/storage/support/raised_error.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::GetInteger;
using kiwa_test::GetText;
using kiwa_test::NewBook;
using kiwa_test::SetInteger;
using kiwa_test::SetNull;
using kiwa_test::SetText;

class RecordOperationsTest : public ::testing::Test {
 protected:
  RecordOperationsTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    for (TDataSession* session : {&session_, &other_}) {
      session->SetLockRetryCount(1);
      session->SetLockWaitTime(5);
    }
    database_ = &session_.OpenDatabase("data", dataFolder());
    kiwa_test::CreateBook(*database_);
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  TDataCursor& openCursor(TDataDirectory& database) { return kiwa_test::OpenBook(database); }
  // Creates the table d defines and opens a cursor on it (exclusive: one that opens it so).
  TDataCursor& createAndOpen(TTableDefinition& d, bool exclusive = false) {
    TDataCursor& maker = database_->CreateCursor();
    maker.SetExclusive(true);
    maker.CreateTable(d, false);
    database_->FreeCursor(&maker);
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(d.tableName);
    cursor.SetExclusive(exclusive);
    cursor.OpenTable();
    return cursor;
  }
  // Creates table name (Name, Number, then the fields more; a unique primary index on Number,
  // small pages) and opens an exclusive cursor on it without triggers, in that index's order.
  TDataCursor& createNumbered(const std::string& name,
                              const std::vector<TFieldDescriptor>& more = {}) {
    TTableDefinition d;
    d.tableName = name;
    d.indexPageSize = 1024;
    d.fields = {NewFieldDescriptor(1, "Name", edtString, 20),
                NewFieldDescriptor(2, "Number", edtInteger)};
    d.fields.insert(d.fields.end(), more.begin(), more.end());
    TIndexDescriptor primary;
    primary.unique = 1;
    primary.keyFieldCount = 1;
    primary.fieldNumbers[0] = 2;
    d.indexes = {primary};
    TDataCursor& cursor = createAndOpen(d, true);
    cursor.SetNoTriggers(true);
    cursor.SwitchToIndex(0);
    return cursor;
  }
  // A record of a createNumbered table: "row <number>", number.
  static std::vector<uint8_t> numberedRow(TDataCursor& cursor, int32_t number) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    SetText(cursor, record, 1, "row " + std::to_string(number));
    SetInteger(cursor, record, 2, number);
    return record;
  }
  // Appends records in a fill, seven at a time: together (AppendRecords) or one by one; with
  // aloneEvery, every aloneEvery-th batch (the second, ...) one by one.
  static void fillInBatches(TDataCursor& cursor, std::vector<std::vector<uint8_t>>& records,
                            bool together, size_t aloneEvery = 0) {
    cursor.BeginFill();
    constexpr size_t kBatch = 7;
    for (size_t first = 0; first < records.size(); first += kBatch) {
      std::vector<uint8_t*> batch;
      for (size_t i = first; i < std::min(records.size(), first + kBatch); ++i)
        batch.push_back(records[i].data());
      if (together && (aloneEvery == 0 || first / kBatch % aloneEvery != 1)) {
        cursor.AppendRecords(batch, true);
      } else {
        for (uint8_t* record : batch) cursor.AppendRecord(record, false, true, true);
      }
    }
    cursor.EndFill();
  }
  std::vector<uint8_t> append(TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> record = NewBook(cursor, name);
    cursor.AppendRecord(record.data());
    return record;
  }
  // The data file as it is on disk.
  std::vector<uint8_t> fileBytes(const std::string& table = "book") const {
    std::ifstream in(folder_.Path() / "data" / (table + ".dat"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  TDataHeader diskHeader() const { return DecodeDataHeader(fileBytes().data()); }
  // The bytes of record n on disk.
  std::vector<uint8_t> diskRecord(uint32_t n, const std::string& table = "book") const {
    std::vector<uint8_t> bytes = fileBytes(table);
    TDataHeader header = DecodeDataHeader(bytes.data());
    size_t offset =
        kDataHeaderSize + size_t{768} * header.fieldCount + size_t{header.recordSize} * (n - 1);
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + header.recordSize);
  }
  // Whether index slot of cursor's table holds record's key with physical number n.
  bool indexHolds(TDataCursor& cursor, int slot, const std::vector<uint8_t>& record, uint32_t n) {
    int saved = cursor.CurrentIndex();
    cursor.SetCurrentIndex(slot);
    std::vector<uint8_t> key(kMaxIndexKeySize, 0);
    cursor.BuildKey(record.data(), key.data());
    bool found = cursor.Tree().FindKeyOfRecord(key.data(), n);
    cursor.SetCurrentIndex(saved);
    return found;
  }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataSession& other_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

TEST_F(RecordOperationsTest, AppendWritesHeaderNullFlagsValuesAndHash) {
  TDataCursor& cursor = openCursor(*database_);
  std::vector<uint8_t> record = NewBook(cursor, "Alpha");
  cursor.AppendRecord(record.data());
  EXPECT_EQ(DecodeFixed32(record.data() + 1), 1u);  // the caller learns the slot

  std::vector<uint8_t> bytes = diskRecord(1);
  const auto& fields = cursor.Table()->DataFile()->FieldDescriptors();
  EXPECT_EQ(bytes[0], 0);                          // active
  EXPECT_EQ(DecodeFixed32(bytes.data() + 1), 0u);  // no link on an active record
  EXPECT_EQ(DecodeFixed32(bytes.data() + 5), 1u);  // RecordID
  TMD5Digest hash;
  DigestBuffer(bytes.data() + 25, bytes.size() - 25, hash);
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), bytes.begin() + 9));
  // Name: flag, text, zero padding.
  EXPECT_EQ(fields[0].offset, 25);
  EXPECT_EQ(bytes[25], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[26])), "Alpha");
  // Count: the default 7; Serial: the first auto-increment value; Flag TRUE.
  EXPECT_EQ(bytes[fields[1].offset], 1);
  EXPECT_EQ(DecodeFixed32(&bytes[fields[1].offset + 1]), 7u);
  EXPECT_EQ(bytes[fields[2].offset], 1);
  EXPECT_EQ(DecodeFixed32(&bytes[fields[2].offset + 1]), 1u);
  EXPECT_EQ(DecodeFixed16(&bytes[fields[3].offset + 1]), 1u);
  // Day: the default date as its day number.
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(&bytes[fields[4].offset + 1])),
            DateTimeToDateValue(EngineTextToDate("2024-05-01")));

  TDataHeader header = diskHeader();
  EXPECT_EQ(header.activeRecordCount, 1u);
  EXPECT_EQ(header.nextRecordNumber, 2u);
  EXPECT_EQ(header.lastRecordID, 1u);
  EXPECT_EQ(header.lastAutoIncValue, 1u);
  EXPECT_EQ(header.freeRecordHead, 0u);

  // The cursor stands on the new record; both indexes hold it.
  std::vector<uint8_t> read(cursor.RecordSize(), 0);
  EXPECT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
  EXPECT_EQ(GetText(cursor, read, 1), "Alpha");
  EXPECT_TRUE(indexHolds(cursor, 0, read, 1));
  EXPECT_TRUE(indexHolds(cursor, 1, read, 1));
}

// The RecordHash of a table with BLOB and hidden fields covers the other fields only: their
// bytes as stored, the bytes of the BLOB reference and of the hidden field read as zeros. Fields
// on both sides of those, and one ending in a partial block, show the ranges joined correctly.
TEST_F(RecordOperationsTest, HashOfARecordWithBlobAndHiddenFieldsCoversTheOtherFields) {
  constexpr int kMemo = 2;
  TTableDefinition d;
  d.tableName = "notes";
  d.fields = {NewFieldDescriptor(1, "Name", edtString, 30), NewFieldDescriptor(2, "Memo", edtBlob),
              NewFieldDescriptor(3, "Count", edtInteger),
              NewFieldDescriptor(4, "Secret", edtString, 70),
              NewFieldDescriptor(5, "Tail", edtString, 45)};
  d.fields[1].subType = estMemo;
  d.fields[3].hidden = 1;
  TDataCursor& cursor = createAndOpen(d);
  const std::vector<uint8_t> memo(300, 0x5A);
  for (const bool withMemo : {false, true}) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    SetText(cursor, record, 1, "Alpha");
    SetInteger(cursor, record, 3, 42);
    SetText(cursor, record, 4, withMemo ? "one secret" : "another secret");
    SetText(cursor, record, 5, "tail text");
    if (withMemo) {
      cursor.OpenBlob(kMemo, record.data(), false, false, true, boReadWrite);
      cursor.PutBlob(kMemo, record.data(), true, static_cast<uint32_t>(memo.size()), memo.data(),
                     0);
    }
    cursor.AppendRecord(record.data());
    if (withMemo) cursor.FreeBlob(kMemo, record.data());
  }
  const std::vector<uint8_t> first = diskRecord(1, "notes");
  const std::vector<uint8_t> second = diskRecord(2, "notes");
  const auto& fields = cursor.Table()->DataFile()->FieldDescriptors();
  std::vector<uint8_t> image = second;
  for (int i : {1, 3}) {
    std::fill_n(image.begin() + fields[i].offset, 1 + fields[i].physicalSize, 0);
  }
  ASSERT_NE(first, second);  // the BLOB reference and the hidden field differ
  const TMD5Digest expected = DigestBuffer(image.data() + 25, image.size() - 25);
  EXPECT_EQ(TDataCursor::GetRecordHash(second.data()), expected);
  EXPECT_EQ(TDataCursor::GetRecordHash(first.data()), expected);
  database_->FreeCursor(&cursor);
}

// Records digested side by side get the RecordHash an append computes for each, whatever their
// number: fewer than a group of lanes, and more than are digested in one go.
TEST_F(RecordOperationsTest, RecordsHashedSideBySideGetTheHashOfEachAlone) {
  TTableDefinition d;
  d.tableName = "plain";
  d.fields = {NewFieldDescriptor(1, "Name", edtString, 30),
              NewFieldDescriptor(2, "Count", edtInteger),
              NewFieldDescriptor(3, "Tail", edtString, 45)};
  TDataCursor& cursor = createAndOpen(d);
  for (const size_t count : {size_t{1}, size_t{9}, size_t{16}, size_t{17}, size_t{40}}) {
    std::vector<std::vector<uint8_t>> records(count, std::vector<uint8_t>(cursor.RecordSize(), 0));
    std::vector<uint8_t*> rows;
    for (size_t i = 0; i < count; ++i) {
      cursor.InitRecord(records[i].data());
      SetText(cursor, records[i], 1, "row " + std::to_string(i));
      SetInteger(cursor, records[i], 2, static_cast<int32_t>(i * 7));
      SetText(cursor, records[i], 3, std::string(i % 45, 'x'));
      rows.push_back(records[i].data());
    }
    ASSERT_TRUE(cursor.SetRecordHashes(rows));
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(TDataCursor::GetRecordHash(records[i].data()),
                cursor.ComputeRecordHash(records[i].data()))
          << count << " records, record " << i;
    }
  }
  database_->FreeCursor(&cursor);
}

TEST_F(RecordOperationsTest, DeletesChainFreedSlotsThatAppendsReuseLastFreedFirst) {
  TDataCursor& cursor = openCursor(*database_);
  for (const char* name : {"A", "B", "C"}) append(cursor, name);
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
  std::vector<std::vector<uint8_t>> deleted;
  for (uint32_t n : {1u, 3u}) {
    cursor.PlaceOnRecord(n);
    ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
    deleted.push_back(buffer);
    cursor.DeleteRecord(buffer.data());
  }
  TDataHeader header = diskHeader();
  EXPECT_EQ(header.activeRecordCount, 1u);
  EXPECT_EQ(header.freeRecordHead, 3u);
  EXPECT_EQ(diskRecord(3)[0], kRecordStatusDeleted);
  EXPECT_EQ(DecodeFixed32(diskRecord(3).data() + 1), 1u);  // next free: record 1
  EXPECT_EQ(diskRecord(1)[0], kRecordStatusDeleted);
  EXPECT_EQ(DecodeFixed32(diskRecord(1).data() + 1), 0u);  // end of the chain
  EXPECT_FALSE(indexHolds(cursor, 1, deleted[0], 1));
  EXPECT_FALSE(indexHolds(cursor, 0, deleted[1], 3));

  // A deleted record is never handed out, and cannot be deleted twice.
  cursor.PlaceOnRecord(1);
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), KURA_NOCURRREC);
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteRecord(deleted[0].data()); }), KURA_KEYORRECDELETED);
  EXPECT_EQ(diskHeader().activeRecordCount, 1u);

  std::vector<uint8_t> d = append(cursor, "D");
  std::vector<uint8_t> e = append(cursor, "E");
  EXPECT_EQ(DecodeFixed32(d.data() + 1), 3u);
  EXPECT_EQ(DecodeFixed32(e.data() + 1), 1u);
  header = diskHeader();
  EXPECT_EQ(header.freeRecordHead, 0u);
  EXPECT_EQ(header.nextRecordNumber, 4u);
  EXPECT_EQ(header.activeRecordCount, 3u);
  EXPECT_EQ(header.lastRecordID, 5u);
  EXPECT_EQ(DecodeFixed32(diskRecord(1).data() + 5), 5u);  // a new RecordID in the old slot
}

TEST_F(RecordOperationsTest, RecordsRemovedPhysicallyLeaveTheirIndexesAndJoinTheFreeChain) {
  TDataCursor& cursor = openCursor(*database_);
  for (const char* name : {"A", "B"}) append(cursor, name);
  cursor.SetCurrentIndex(1);
  cursor.BeginWrite();
  TRecord* record = cursor.FetchRecord(2, 0, true);
  std::vector<uint8_t> removed(record->Data(), record->Data() + record->Size());
  cursor.RemoveRecordPhysically(record, 2);
  cursor.ReleaseRecord(record);
  cursor.FlushBuffers(false, false, true, true);
  cursor.EndWrite();
  EXPECT_EQ(cursor.CurrentIndex(), 1);
  EXPECT_FALSE(indexHolds(cursor, 0, removed, 2));
  EXPECT_FALSE(indexHolds(cursor, 1, removed, 2));
  TDataHeader header = diskHeader();
  EXPECT_EQ(header.activeRecordCount, 1u);
  EXPECT_EQ(header.freeRecordHead, 2u);
  EXPECT_EQ(diskRecord(2)[0], kRecordStatusDeleted);
}

TEST_F(RecordOperationsTest, ConstraintsRejectRecordsAndLeaveTheTableAlone) {
  TDataCursor& cursor = openCursor(*database_);
  struct Case {
    const char* what;
    void (*change)(TDataCursor&, std::vector<uint8_t>&);
    uint16_t code;
    const char* field;
  };
  const Case cases[] = {
      {"valid", [](TDataCursor&, std::vector<uint8_t>&) {}, 0, ""},
      {"empty name", [](TDataCursor& c, std::vector<uint8_t>& r) { SetText(c, r, 1, ""); },
       KURA_REQDERR, "Name"},
      {"empty name, raw bytes",
       [](TDataCursor&, std::vector<uint8_t>& r) { std::fill(r.begin() + 26, r.begin() + 46, 0); },
       KURA_REQDERR, "Name"},
      {"count below", [](TDataCursor& c, std::vector<uint8_t>& r) { SetInteger(c, r, 2, -1); },
       KURA_MINVALERR, "Count"},
      {"count above", [](TDataCursor& c, std::vector<uint8_t>& r) { SetInteger(c, r, 2, 101); },
       KURA_MAXVALERR, "Count"},
      {"count at maximum",
       [](TDataCursor& c, std::vector<uint8_t>& r) { SetInteger(c, r, 2, 100); }, 0, ""},
      {"count null", [](TDataCursor& c, std::vector<uint8_t>& r) { SetNull(c, r, 2); }, 0, ""},
      {"flag false under minimum TRUE",
       [](TDataCursor& c, std::vector<uint8_t>& r) {
         uint8_t no[2] = {0, 0};
         c.SetFieldValue(4, r.data(), false, false, no);
       },
       KURA_MINVALERR, "Flag"},
  };
  int appended = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> record = NewBook(cursor, std::string("N") + std::to_string(appended));
    c.change(cursor, record);
    uint32_t before = diskHeader().nextRecordNumber;
    try {
      cursor.AppendRecord(record.data());
      EXPECT_EQ(c.code, 0) << c.what;
      ++appended;
    } catch (const EKuraEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code) << c.what;
      EXPECT_EQ(error.Context().fieldName, c.field) << c.what;
      EXPECT_EQ(error.Context().tableName, "book") << c.what;
      EXPECT_EQ(diskHeader().nextRecordNumber, before) << c.what;
    }
  }
  EXPECT_EQ(diskHeader().activeRecordCount, static_cast<uint32_t>(appended));
}

TEST_F(RecordOperationsTest, AutoIncrementValuesFollowTheLargestValueGiven) {
  TDataCursor& cursor = openCursor(*database_);
  std::vector<uint8_t> first = append(cursor, "A");
  std::vector<uint8_t> given = NewBook(cursor, "B");
  SetInteger(cursor, given, 3, 50);
  cursor.AppendRecord(given.data());
  std::vector<uint8_t> next = append(cursor, "C");
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
  int32_t expected[] = {1, 50, 51};
  for (uint32_t n = 1; n <= 3; ++n) {
    cursor.PlaceOnRecord(n);
    ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
    EXPECT_EQ(GetInteger(cursor, buffer, 3), expected[n - 1]);
  }
  EXPECT_EQ(cursor.GetLastAutoIncValue(), 51u);
}

TEST_F(RecordOperationsTest, UniqueKeysAreCheckedAndModifiedKeysReplaced) {
  TDataCursor& cursor = openCursor(*database_);
  append(cursor, "Alpha");
  append(cursor, "Beta");
  std::vector<uint8_t> twin = NewBook(cursor, "Alpha");
  try {
    cursor.AppendRecord(twin.data());
    ADD_FAILURE() << "a second Alpha was appended";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_KEYVIOL);
    EXPECT_EQ(error.Context().indexName, "ByName");
  }
  EXPECT_EQ(diskHeader().activeRecordCount, 2u);

  // Beta stands as the current record.
  std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(buffer.empty());
  std::vector<uint8_t> old = buffer;
  SetText(cursor, buffer, 1, "Alpha");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(buffer.data()); }), KURA_KEYVIOL);
  SetText(cursor, buffer, 1, "Gamma");
  SetInteger(cursor, buffer, 2, 42);
  cursor.ModifyRecord(buffer.data());
  std::vector<uint8_t> now(cursor.RecordSize(), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(now.data(), false), 0);
  EXPECT_EQ(GetText(cursor, now, 1), "Gamma");
  EXPECT_EQ(GetInteger(cursor, now, 2), 42);
  EXPECT_EQ(TDataCursor::GetRecordID(now.data()), 2u);  // the RecordID stays
  EXPECT_NE(TDataCursor::GetRecordHash(now.data()), TDataCursor::GetRecordHash(old.data()));
  EXPECT_TRUE(indexHolds(cursor, 1, now, 2));
  EXPECT_FALSE(indexHolds(cursor, 1, old, 2));
  EXPECT_TRUE(indexHolds(cursor, 0, now, 2));
  // Beta is free again.
  append(cursor, "Beta");
  EXPECT_EQ(diskHeader().activeRecordCount, 3u);
}

// After each append the cursor stands on the new record at its logical place in the index, also
// when the key went into a leaf that split, in front of the record before it, or far from it; the
// neighbours read from there are the new key's neighbours.
TEST_F(RecordOperationsTest, AppendedRecordsStandAtTheirPlaceInTheIndex) {
  struct TOrder {
    const char* name;
    std::function<int(int)> key;  // the key number of the i-th append (0-based), all distinct
  };
  const int count = 300;
  const std::vector<TOrder> orders = {
      {"ascending", [](int i) { return i; }},
      {"descending", [](int i) { return count - i; }},
      {"scattered", [](int i) { return (i * 7919) % 1009; }},
      {"two runs", [](int i) { return i % 2 == 0 ? i : 5000 + i; }},
  };
  for (const TOrder& order : orders) {
    SCOPED_TRACE(order.name);
    const std::string table = std::string("pos") + std::to_string(&order - orders.data());
    kiwa_test::CreateBook(*database_, table);
    TDataCursor& cursor = kiwa_test::OpenBook(*database_, table);
    cursor.SwitchToIndex(1);
    std::vector<std::string> names;
    auto nameOf = [](int key) {
      std::string digits = std::to_string(key);
      return "K" + std::string(6 - digits.size(), '0') + digits;
    };
    for (int i = 0; i < count; ++i) {
      const std::string name = nameOf(order.key(i));
      append(cursor, name);
      names.insert(std::upper_bound(names.begin(), names.end(), name), name);
      const auto rank = static_cast<uint32_t>(std::lower_bound(names.begin(), names.end(), name) -
                                              names.begin() + 1);
      ASSERT_EQ(cursor.LogicalPosition(), rank) << name;
      ASSERT_EQ(cursor.GetPhysicalRecordNumber(), static_cast<uint32_t>(i + 1)) << name;
      if (i % 17 != 0) continue;
      std::vector<uint8_t> read(cursor.RecordSize(), 0);
      if (rank < names.size()) {
        ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
        EXPECT_EQ(GetText(cursor, read, 1), names[rank]);
        ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
      }
      ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
      EXPECT_EQ(GetText(cursor, read, 1), name);
      if (rank > 1) {
        ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
        EXPECT_EQ(GetText(cursor, read, 1), names[rank - 2]);
      }
    }
  }
}

// Appends without reposition inside a fill leave the table and the cursor as the same appends
// outside one: the same rows in index order, the same count, the cursor on the same record at the
// same place, from an empty table and from a cursor standing in the middle, also when an append in
// between fails on a unique key (which ends the fill; later appends settle one by one).
TEST_F(RecordOperationsTest, AFillEndsWhereAppendsWithoutRepositionEnd) {
  struct TStart {
    const char* name;
    int before;   // records appended before the fill
    int steps;    // GetNextRecord calls from the beginning before the fill
    int failing;  // the append that repeats a name (the unique index refuses it), or -1
  };
  const std::vector<TStart> starts = {{"empty table", 0, 0, -1},
                                      {"before the first", 40, 0, -1},
                                      {"in the middle", 40, 17, -1},
                                      {"at the end", 40, 41, -1},
                                      {"a failure inside", 40, 17, 80}};
  auto nameOf = [](int i) {
    const std::string digits = std::to_string(((i + 7) * 7919) % 1009);
    return "K" + std::string(6 - digits.size(), '0') + digits;
  };
  struct TState {
    std::vector<std::string> rows;
    uint32_t count = 0, logical = 0, physical = 0;
    int current = 0;
    std::string currentName;
  };
  for (const TStart& start : starts) {
    SCOPED_TRACE(start.name);
    std::vector<TState> states;
    for (bool fill : {false, true}) {
      const std::string table =
          std::string(fill ? "fill" : "plain") + std::to_string(&start - starts.data());
      kiwa_test::CreateBook(*database_, table);
      TDataCursor& cursor = database_->CreateCursor();
      cursor.SetTableName(table);
      cursor.SetExclusive(true);
      cursor.OpenTable();
      cursor.SwitchToIndex(1);
      std::vector<uint8_t> read(cursor.RecordSize(), 0);
      for (int i = 0; i < start.before; ++i) append(cursor, nameOf(i));
      cursor.SetToBegin();
      for (int i = 0; i < start.steps; ++i) cursor.GetNextRecord(read.data());
      if (fill) cursor.BeginFill();
      for (int i = start.before; i < start.before + 200; ++i) {
        std::vector<uint8_t> record = NewBook(cursor, nameOf(i == start.failing ? 3 : i));
        if (i == start.failing) {
          EXPECT_EQ(ErrorCodeOf([&] { cursor.AppendRecord(record.data(), false); }), KURA_KEYVIOL);
        } else {
          cursor.AppendRecord(record.data(), false);
        }
      }
      if (fill) cursor.EndFill();
      TState state;
      state.count = cursor.GetRecordCount();
      state.logical = cursor.LogicalPosition();
      state.physical = cursor.GetPhysicalRecordNumber();
      state.current = cursor.GetCurrentRecord(read.data(), false);
      if (state.current == 0) state.currentName = GetText(cursor, read, 1);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(read.data()) == 0) state.rows.push_back(GetText(cursor, read, 1));
      states.push_back(state);
      database_->FreeCursor(&cursor);
    }
    const TState& plain = states[0];
    const TState& filled = states[1];
    EXPECT_EQ(filled.rows, plain.rows);
    EXPECT_TRUE(std::is_sorted(filled.rows.begin(), filled.rows.end()));
    EXPECT_EQ(filled.rows.size(), static_cast<size_t>(start.before + 200 - (start.failing >= 0)));
    EXPECT_EQ(filled.count, plain.count);
    EXPECT_EQ(filled.logical, plain.logical);
    EXPECT_EQ(filled.physical, plain.physical);
    EXPECT_EQ(filled.current, plain.current);
    EXPECT_EQ(filled.currentName, plain.currentName);
  }
}

// Records appended in batches inside a fill (placed together, their keys added in one run along
// the index's edges) leave the table, the callers' buffers and the cursor as the same records
// appended one by one: the same records with the same RecordIDs, digests and numbers in index
// order, and the cursor on the same record at the same place, from an empty table and from a
// cursor standing in the middle.
TEST_F(RecordOperationsTest, RecordsAppendedInBatchesLeaveWhatAppendsOneByOneLeave) {
  struct TStart {
    const char* name;
    int before;     // records appended before the fill
    int steps;      // GetNextRecord calls from the beginning before the fill
    size_t filled;  // records of the fill (of numbers)
  };
  // Runs below and above the keys there are, broken now and then by a key in between.
  std::vector<int32_t> numbers;
  for (int32_t k = 1; k <= 300; ++k) {
    numbers.push_back((k / 70) % 2 == 0 ? -k : 1000 + k);
    if (k % 23 == 0) numbers.push_back(500 + k);
  }
  struct TState {
    std::vector<std::string> rows;
    std::vector<uint32_t> links;  // what the appends left in the callers' link bytes
    uint32_t count = 0, logical = 0, physical = 0;
    int current = 0, next = 0;
    std::string currentRow, nextRow;
  };
  for (const TStart& start :
       {TStart{"empty table", 0, 0, numbers.size()},
        TStart{"in the middle", 40, 17, numbers.size()}, TStart{"one record", 0, 0, 1},
        TStart{"one record, in the middle", 40, 17, 1}}) {
    SCOPED_TRACE(start.name);
    std::vector<TState> states;
    for (bool batched : {false, true}) {
      TDataCursor& cursor =
          createNumbered(std::string(batched ? "batched" : "single") +
                         std::to_string(start.before) + "_" + std::to_string(start.filled));
      std::vector<uint8_t> read(cursor.RecordSize(), 0);
      for (int i = 0; i < start.before; ++i) {
        std::vector<uint8_t> record = numberedRow(cursor, 2000 + i);
        cursor.AppendRecord(record.data(), false);
      }
      cursor.SetToBegin();
      for (int i = 0; i < start.steps; ++i) cursor.GetNextRecord(read.data());
      std::vector<std::vector<uint8_t>> records;
      for (size_t i = 0; i < start.filled; ++i) records.push_back(numberedRow(cursor, numbers[i]));
      fillInBatches(cursor, records, batched);
      TState state;
      for (const auto& record : records) state.links.push_back(DecodeFixed32(record.data() + 1));
      state.count = cursor.GetRecordCount();
      state.logical = cursor.LogicalPosition();
      state.physical = cursor.GetPhysicalRecordNumber();
      // The whole record: its RecordID, digest and fields.
      auto image = [&] {
        return std::to_string(cursor.GetPhysicalRecordNumber()) + ":" +
               std::string(read.begin(), read.end());
      };
      state.current = cursor.GetCurrentRecord(read.data(), false);
      if (state.current == 0) state.currentRow = image();
      // The step from there shows the position's BOF flag too.
      state.next = cursor.GetNextRecord(read.data());
      if (state.next == 0) state.nextRow = image();
      cursor.SetToBegin();
      while (cursor.GetNextRecord(read.data()) == 0) state.rows.push_back(image());
      states.push_back(state);
      database_->FreeCursor(&cursor);
    }
    const TState& single = states[0];
    const TState& batched = states[1];
    EXPECT_EQ(batched.rows.size(), start.filled + static_cast<size_t>(start.before));
    EXPECT_EQ(batched.rows, single.rows);
    EXPECT_EQ(batched.links, single.links);
    EXPECT_EQ(batched.count, single.count);
    EXPECT_EQ(batched.logical, single.logical);
    EXPECT_EQ(batched.physical, single.physical);
    EXPECT_EQ(batched.current, single.current);
    EXPECT_EQ(batched.currentRow, single.currentRow);
    EXPECT_EQ(batched.next, single.next);
    EXPECT_EQ(batched.nextRow, single.nextRow);
  }
}

// Records appended in batches to a table with a memo take over the BLOB chains of the freed slots
// they fill, and a record holding a copy written meanwhile stores it, as appends one by one do:
// the same record bytes (chains and BlobIds included) and the same memos.
TEST_F(RecordOperationsTest, RecordsAppendedInBatchesTakeOverSlotChainsAsAppendsOneByOne) {
  constexpr int kMemo = 3;
  std::vector<std::vector<std::string>> tables;
  for (bool batched : {false, true}) {
    TFieldDescriptor memoField = NewFieldDescriptor(3, "Memo", edtBlob);
    memoField.subType = estMemo;
    TDataCursor& cursor = createNumbered(batched ? "batchedmemo" : "singlememo", {memoField});
    auto row = [&](int32_t number, const std::string& memo) {
      std::vector<uint8_t> record = numberedRow(cursor, number);
      if (!memo.empty()) {
        cursor.OpenBlob(kMemo, record.data(), false, false, true, boReadWrite);
        cursor.PutBlob(kMemo, record.data(), true, static_cast<uint32_t>(memo.size()),
                       reinterpret_cast<const uint8_t*>(memo.data()), 0);
      }
      return record;
    };
    for (int32_t number = 1; number <= 6; ++number) {
      std::vector<uint8_t> record = row(number, std::string(40 * number, 'a' + number));
      cursor.AppendRecord(record.data(), false);
      cursor.FreeBlob(kMemo, record.data());
    }
    // Slots 5 and 2 go to the free chain with their chains; 7 and 8 are new slots.
    std::vector<uint8_t> read(cursor.RecordSize(), 0);
    for (uint32_t n : {2u, 5u}) {
      cursor.PlaceOnRecord(n);
      ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
      cursor.DeleteRecord(read.data());
    }
    cursor.BeginFill();
    std::vector<std::vector<uint8_t>> records;
    for (int32_t number = 10; number <= 13; ++number)
      records.push_back(row(number, number == 12 ? "a memo written with the row" : ""));
    std::vector<uint8_t*> rows;
    for (auto& record : records) rows.push_back(record.data());
    if (batched) {
      cursor.AppendRecords(rows, true);
    } else {
      for (uint8_t* record : rows) cursor.AppendRecord(record, false, true, true);
    }
    cursor.EndFill();
    cursor.FreeBlob(kMemo, records[2].data());
    std::vector<std::string> rowsRead;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(read.data()) == 0) {
      const std::string image(read.begin(), read.end());
      std::string memo(cursor.OpenBlob(kMemo, read.data()), '\0');
      cursor.GetBlob(kMemo, read.data(), true, static_cast<uint32_t>(memo.size()),
                     reinterpret_cast<uint8_t*>(memo.data()), 0);
      cursor.FreeBlob(kMemo, read.data());
      rowsRead.push_back(std::to_string(cursor.GetPhysicalRecordNumber()) + ":" + image + ":" +
                         memo);
    }
    EXPECT_EQ(rowsRead.size(), 8u);
    tables.push_back(rowsRead);
    database_->FreeCursor(&cursor);
  }
  EXPECT_EQ(tables[1], tables[0]);
  ASSERT_EQ(tables[0].size(), 8u);
  EXPECT_NE(tables[0][6].find("a memo written with the row"), std::string::npos);
}

// A fill whose keys all ascend or all descend reads back, row by row, as the index orders it: each
// read stands on the record, position and bookmark that a walk backward through the tree finds for
// the same place, also after a step back, a return to a bookmark, and a change after the fill
// (a delete, a key modified, a record appended); so does a fill in no order, and one whose records
// partly went in alone.
TEST_F(RecordOperationsTest, RowsOfAFillReadForwardAsTheIndexOrdersThem) {
  enum class TChange { None, Delete, ModifyKey, Append };
  struct TCase {
    const char* name;
    int order;  // 1 ascending, -1 descending, 0 neither
    TChange change;
    bool someAlone = false;  // every third batch of the fill appended one by one
  };
  const TCase cases[] = {
      {"ascending", 1, TChange::None},
      {"descending", -1, TChange::None},
      {"in no order", 0, TChange::None},
      {"ascending, a delete", 1, TChange::Delete},
      {"descending, a key", -1, TChange::ModifyKey},
      {"ascending, an append", 1, TChange::Append},
      {"descending, some alone", -1, TChange::None, true},
  };
  int tableNumber = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDataCursor& cursor = createNumbered("filled" + std::to_string(++tableNumber));
    std::vector<std::vector<uint8_t>> records;
    for (int32_t k = 0; k < 120; ++k) {
      records.push_back(numberedRow(cursor, c.order > 0   ? k
                                            : c.order < 0 ? 1000 - k
                                                          : (k * 37) % 120));
    }
    fillInBatches(cursor, records, true, c.someAlone ? 3 : 0);
    std::vector<uint8_t> read(cursor.RecordSize(), 0);
    if (c.change == TChange::Delete || c.change == TChange::ModifyKey) {
      cursor.PlaceOnRecord(60);
      ASSERT_EQ(cursor.GetCurrentRecord(read.data(), c.change == TChange::ModifyKey), 0);
      if (c.change == TChange::Delete) {
        cursor.DeleteRecord(read.data());
      } else {
        SetInteger(cursor, read, 2, 5000);
        cursor.ModifyRecord(read.data());
      }
    } else if (c.change == TChange::Append) {
      std::vector<uint8_t> record = numberedRow(cursor, -5);
      cursor.AppendRecord(record.data());
    }
    // Each place: the number read, the record, the logical position and the bookmark.
    auto place = [&] {
      const std::vector<uint8_t> mark = cursor.GetBookmark();
      return std::to_string(GetInteger(cursor, read, 2)) + "/" +
             std::to_string(cursor.GetPhysicalRecordNumber()) + "/" +
             std::to_string(cursor.LogicalPosition()) + "/" + std::string(mark.begin(), mark.end());
    };
    std::vector<std::string> backward;
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(read.data()) == 0) backward.push_back(place());
    std::reverse(backward.begin(), backward.end());
    std::vector<std::string> forward;
    std::vector<uint8_t> bookmark;
    uint32_t lastPhysical = 0, lastLogical = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(read.data()) == 0) {
      forward.push_back(place());
      if (forward.size() == 40) bookmark = cursor.GetBookmark();
      lastPhysical = cursor.GetPhysicalRecordNumber();
      lastLogical = cursor.LogicalPosition();
    }
    EXPECT_EQ(forward.size(), c.change == TChange::Delete   ? 119u
                              : c.change == TChange::Append ? 121u
                                                            : 120u);
    EXPECT_EQ(forward, backward);
    // At EOF the cursor stays on the last record.
    EXPECT_EQ(cursor.GetCurrentRecord(read.data(), false), KURA_EOF);
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), lastPhysical);
    EXPECT_EQ(cursor.LogicalPosition(), lastLogical);
    ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
    EXPECT_EQ(place(), backward.back());
    // A step back and forward again, and a walk on from a bookmark.
    cursor.SetToBegin();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
    ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
    EXPECT_EQ(place(), backward[3]);
    ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
    ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
    EXPECT_EQ(place(), backward[5]);
    ASSERT_TRUE(cursor.SetToBookmark(bookmark.data()));
    ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
    EXPECT_EQ(place(), backward[40]);
    database_->FreeCursor(&cursor);
  }
}

// Appends and edits with UnplacedWrites leave the cursor without a current record, and leave the
// rows, the order and the count it shows as the same writes with placing do: in index order, in
// physical order, in a range and under a filter, whose visible sets must take up each write.
TEST_F(RecordOperationsTest, UnplacedWritesLeaveNoPositionAndTheSameRows) {
  enum class TView { Index, Physical, Range, Filter };
  const std::vector<std::pair<const char*, TView>> views = {{"index order", TView::Index},
                                                            {"physical order", TView::Physical},
                                                            {"range", TView::Range},
                                                            {"filter", TView::Filter}};
  auto nameOf = [](int i) {
    const std::string digits = std::to_string((i * 7919) % 1009);
    return "K" + std::string(6 - digits.size(), '0') + digits;
  };
  struct TState {
    std::vector<std::string> rows;  // name and count, in the cursor's order
    uint32_t count = 0;
  };
  for (const auto& [viewName, view] : views) {
    SCOPED_TRACE(viewName);
    std::vector<TState> states;
    for (bool unplaced : {false, true}) {
      const std::string table =
          std::string(unplaced ? "unplaced" : "placed") + std::to_string(static_cast<int>(view));
      kiwa_test::CreateBook(*database_, table);
      TDataCursor& cursor = kiwa_test::OpenBook(*database_, table);
      std::vector<uint8_t> read(cursor.RecordSize(), 0);
      for (int i = 0; i < 30; ++i) append(cursor, nameOf(i));
      cursor.SwitchToIndex(view == TView::Physical ? kPhysicalOrderSlot : 1);
      if (view == TView::Range) {
        std::vector<uint8_t> low = NewBook(cursor, "K000300"), high = NewBook(cursor, "K000700");
        cursor.SetRange(false, low.data(), 1, high.data(), 1);
      }
      if (view == TView::Filter) {
        uint32_t handle = 0;
        cursor.AddFilter(nullptr, "Name >= 'K000500'", handle, false, false, false, false, nullptr,
                         true, nullptr);
        cursor.ActivateFilter(handle);
      }
      cursor.SetUnplacedWrites(unplaced);
      for (int i = 30; i < 70; ++i) {
        std::vector<uint8_t> record = NewBook(cursor, nameOf(i));
        SetInteger(cursor, record, 2, i % 2 == 0 ? 50 : 5);
        cursor.AppendRecord(record.data());
        if (unplaced) {
          ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), KURA_NOCURRREC);
        }
      }
      // Every third visible row gets a new count and a new name: its place in the index changes,
      // and every other one leaves the range and the filter.
      for (int step = 0; step < 12; ++step) {
        cursor.SetToBegin();
        for (int k = 0; k <= step * 3 && cursor.GetNextRecord(read.data()) == 0; ++k) {
        }
        std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
        if (record.empty()) break;
        SetInteger(cursor, record, 2, GetInteger(cursor, record, 2) == 50 ? 5 : 50);
        SetText(cursor, record, 1,
                (step % 2 == 0 ? "K0005" : "K0001") + std::to_string(10 + step) + "x");
        cursor.ModifyRecord(record.data());
        if (unplaced) {
          ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), KURA_NOCURRREC);
        }
      }
      TState state;
      state.count = cursor.GetRecordCount();
      cursor.SetToBegin();
      while (cursor.GetNextRecord(read.data()) == 0)
        state.rows.push_back(GetText(cursor, read, 1) + "/" +
                             std::to_string(GetInteger(cursor, read, 2)));
      states.push_back(state);
      database_->FreeCursor(&cursor);
    }
    EXPECT_EQ(states[1].rows, states[0].rows);
    EXPECT_EQ(states[1].count, states[0].count);
    EXPECT_EQ(states[1].count, states[1].rows.size());
    EXPECT_GT(states[1].rows.size(), 10u);
  }
}

TEST_F(RecordOperationsTest, ReadsReportPositionsAndReadOnlyCursorsCannotWrite) {
  TDataCursor& cursor = openCursor(*database_);
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0xAB);
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), KURA_NOCURRREC);  // empty table
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
  std::vector<uint8_t> record = NewBook(cursor, "A");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteRecord(record.data()); }), KURA_NOCURRREC);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(record.data()); }), KURA_NOCURRREC);

  TDataCursor& reader = database_->CreateCursor();
  reader.SetTableName("book");
  reader.SetReadOnly(true);
  reader.OpenTable();
  for (auto action : {+[](TDataCursor&c, uint8_t*r) { c.AppendRecord(r); },
                      +[](TDataCursor&c, uint8_t*r) { c.ModifyRecord(r); },
                      +[](TDataCursor&c, uint8_t*r) { c.DeleteRecord(r); }}) {
    EXPECT_EQ(ErrorCodeOf([&] { action(reader, record.data()); }), KURA_OSEACCES);
  }
}

// The handles of a table without BLOB fields are made on first use; the calls answer as they
// would with handles made at open: the errors name the table, and a closed cursor has none.
TEST_F(RecordOperationsTest, ACursorWithoutBlobFieldsAnswersBlobCallsAsWithHandles) {
  TDataCursor& cursor = openCursor(*database_);
  std::vector<uint8_t> record = append(cursor, "A");
  cursor.ReleaseRecordBlobs(record.data());
  EXPECT_NO_THROW(cursor.FreeAllBlobs(true));
  TErrorContext unknown = test::RaisedError([&] { cursor.GetBlobBuffer(1); });
  EXPECT_EQ(unknown.errorCode, KURA_INVALIDBLOBHANDLE);
  EXPECT_EQ(unknown.tableName, "book");
  EXPECT_EQ(unknown.databaseName, database_->GetDatabaseName());
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenBlob(1, record.data()); }), KURA_NOTABLOB);
  // Once made, the handles serve the records written after.
  cursor.ReleaseRecordBlobs(record.data());
  append(cursor, "B");
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
  cursor.CloseTable();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.GetBlobBuffer(1); }), KURA_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ReleaseRecordBlobs(record.data()); }), KURA_INVALIDBLOBHANDLE);
}

// A walk releases the BLOB copies of each row it read: the copies the record names go, another
// record's stay open, and with none open the release leaves the record as it is.
TEST_F(RecordOperationsTest, ReleasingARecordsBlobsFreesOnlyTheCopiesItNames) {
  constexpr int kMemo = 3;
  TFieldDescriptor memoField = NewFieldDescriptor(3, "Memo", edtBlob);
  memoField.subType = estMemo;
  TDataCursor& cursor = createNumbered("memos", {memoField});
  const std::string text = "a memo of the row";
  for (int32_t number : {1, 2}) {
    std::vector<uint8_t> record = numberedRow(cursor, number);
    cursor.OpenBlob(kMemo, record.data(), false, false, true, boReadWrite);
    cursor.PutBlob(kMemo, record.data(), true, static_cast<uint32_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data()), 0);
    cursor.AppendRecord(record.data());
    cursor.FreeBlob(kMemo, record.data());
  }
  std::vector<uint8_t> first(cursor.RecordSize(), 0);
  std::vector<uint8_t> second(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(first.data()), 0);
  ASSERT_EQ(cursor.GetNextRecord(second.data()), 0);
  const std::vector<uint8_t> stored = first;
  cursor.ReleaseRecordBlobs(first.data());
  EXPECT_EQ(first, stored);
  EXPECT_EQ(cursor.OpenBlob(kMemo, first.data()), text.size());
  EXPECT_EQ(cursor.OpenBlob(kMemo, second.data()), text.size());
  cursor.ReleaseRecordBlobs(first.data());
  EXPECT_EQ(ErrorCodeOf([&] { cursor.FreeBlob(kMemo, first.data()); }), KURA_INVALIDBLOBHANDLE);
  EXPECT_NO_THROW(cursor.FreeBlob(kMemo, second.data()));
}

TEST_F(RecordOperationsTest, OptimisticEditOfARecordChangedMeanwhileFails) {
  TDataCursor& mine = openCursor(*database_);
  append(mine, "A");
  session_.SetLockProtocol(lpOptimistic);
  TDataCursor& theirs = openCursor(other_.OpenDatabase("data", dataFolder()));
  std::vector<uint8_t> buffer = kiwa_test::ReadForEdit(mine);
  ASSERT_FALSE(buffer.empty());

  // The other session changes the record: it can lock it, the optimistic edit holds no lock.
  theirs.PlaceOnRecord(1);
  std::vector<uint8_t> other = kiwa_test::ReadForEdit(theirs);
  ASSERT_FALSE(other.empty());
  SetInteger(theirs, other, 2, 99);
  theirs.ModifyRecord(other.data());

  SetInteger(mine, buffer, 2, 11);
  EXPECT_EQ(ErrorCodeOf([&] { mine.ModifyRecord(buffer.data()); }), KURA_KEYORRECDELETED);
  mine.PlaceOnRecord(1);
  EXPECT_EQ(ErrorCodeOf([&] { mine.DeleteRecord(buffer.data()); }), KURA_KEYORRECDELETED);
  // Read again, the edit goes through.
  mine.PlaceOnRecord(1);
  ASSERT_EQ(mine.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(GetInteger(mine, buffer, 2), 99);
  ASSERT_EQ(mine.GetCurrentRecord(buffer.data(), true), 0);
  SetInteger(mine, buffer, 2, 11);
  mine.ModifyRecord(buffer.data());
  EXPECT_EQ(GetInteger(mine, mine.CurrentRecord(), 2), 11);
}

TEST_F(RecordOperationsTest, PessimisticEditHoldsTheRecordLockUntilItEnds) {
  TDataCursor& mine = openCursor(*database_);
  append(mine, "A");
  TDataCursor& theirs = openCursor(other_.OpenDatabase("data", dataFolder()));
  theirs.PlaceOnRecord(1);
  std::vector<uint8_t> buffer(mine.RecordSize(), 0);
  std::vector<uint8_t> other(theirs.RecordSize(), 0);
  buffer = kiwa_test::ReadForEdit(mine);
  ASSERT_FALSE(buffer.empty());
  ASSERT_EQ(theirs.GetCurrentRecord(other.data(), false), 0);
  EXPECT_EQ(ErrorCodeOf([&] { theirs.GetCurrentRecord(other.data(), true); }), KURA_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { theirs.DeleteRecord(other.data()); }), KURA_RECLOCKFAILED);
  mine.CancelRecord();
  ASSERT_EQ(theirs.GetCurrentRecord(other.data(), true), 0);
  EXPECT_EQ(ErrorCodeOf([&] { mine.GetCurrentRecord(buffer.data(), true); }), KURA_RECLOCKFAILED);
  SetInteger(theirs, other, 2, 5);
  theirs.ModifyRecord(other.data(), true);
  // The lock is gone; the record changed, so the old copy no longer starts an edit.
  EXPECT_EQ(ErrorCodeOf([&] { mine.GetCurrentRecord(buffer.data(), true); }), KURA_KEYORRECDELETED);
  buffer = kiwa_test::ReadForEdit(mine);
  ASSERT_FALSE(buffer.empty());
  mine.DeleteRecord(buffer.data());
  EXPECT_EQ(diskHeader().activeRecordCount, 0u);
}

// Records the trigger calls; fails the first before-insert call when asked.
class RecordingHooks : public IRecordTriggerHook, public IRecordErrorHook {
 public:
  void RecordTrigger(TRecordTriggerKind kind, TDataSession& session, uint8_t*, const uint8_t*,
                     int32_t recordNumber, TDataCursor&, TDataDirectory&) override {
    calls.push_back(static_cast<int>(kind) * 100 + recordNumber);
    EXPECT_TRUE(session.InTrigger());
    if (kind == TRecordTriggerKind::BeforeInsert && failNext) {
      failNext = false;
      throw std::runtime_error("refused once");
    }
  }
  void RecordError(TRecordErrorKind kind, TDataSession&, TRecordErrorAction& action,
                   const std::exception& error, const uint8_t*, int32_t recordNumber, TDataCursor&,
                   TDataDirectory&) override {
    errors.push_back(std::string(error.what()) + "/" + std::to_string(static_cast<int>(kind)) +
                     "/" + std::to_string(recordNumber));
    action = answer;
  }
  std::vector<int> calls;
  std::vector<std::string> errors;
  bool failNext = false;
  TRecordErrorAction answer = TRecordErrorAction::Fail;
};

TEST_F(RecordOperationsTest, TriggersRunAroundChangesAndTheErrorHookDecides) {
  RecordingHooks hooks;
  engine_.SetRecordTriggerHook(&hooks);
  engine_.SetRecordErrorHook(&hooks);
  TDataCursor& cursor = openCursor(*database_);

  hooks.failNext = true;
  hooks.answer = TRecordErrorAction::Retry;
  std::vector<uint8_t> record = append(cursor, "A");
  EXPECT_EQ(hooks.calls, (std::vector<int>{-1, -1, 101}));  // refused, again, after insert at 1
  EXPECT_EQ(hooks.errors, (std::vector<std::string>{"refused once/0/-1"}));

  hooks.calls.clear();
  hooks.failNext = true;
  hooks.answer = TRecordErrorAction::Abort;
  std::vector<uint8_t> aborted = NewBook(cursor, "B");
  cursor.AppendRecord(aborted.data());  // ends silently
  EXPECT_EQ(diskHeader().activeRecordCount, 1u);

  hooks.calls.clear();
  hooks.answer = TRecordErrorAction::Fail;
  cursor.PlaceOnRecord(1);
  record = kiwa_test::ReadForEdit(cursor);
  ASSERT_FALSE(record.empty());
  cursor.ModifyRecord(record.data());
  cursor.DeleteRecord(record.data());
  EXPECT_EQ(hooks.calls, (std::vector<int>{201, 301, 401, 501}));

  // A NoTriggers cursor calls neither hook.
  hooks.calls.clear();
  cursor.SetNoTriggers(true);
  append(cursor, "C");
  EXPECT_TRUE(hooks.calls.empty());
  engine_.SetRecordTriggerHook(nullptr);
  engine_.SetRecordErrorHook(nullptr);
}

}  // namespace
}  // namespace kura
