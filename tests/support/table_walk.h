// Test support for damaged tables: a small table that uses every region of the three table files
// (records and a free record, a secondary index of each kind, BLOBs of many blocks, plain and
// compressed) and a walk that reads all of it and changes it a little. The walk of a damaged copy
// must end normally or with an engine error: the damage tests run it in a child process with a
// time limit, the fuzz target over table bytes in process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/tables/table_creation.h"
#include "tests/support/record_table.h"

namespace kiwa_test {

inline constexpr const char* kSmallTable = "small";
inline constexpr int kSmallRecords = 200;
// Fields of the small table.
inline constexpr int kSmallName = 1;   // String(12), unique index "ByName"
inline constexpr int kSmallCount = 2;  // Integer, index "ByCount" (not unique)
inline constexpr int kSmallMemo = 3;   // memo BLOB
inline constexpr int kSmallData = 4;   // BLOB, compressed
inline constexpr int kSmallDay = 5;    // Date

// The name of record i: "R-00" ...
inline std::string SmallName(int i) {
  std::string text = std::to_string(i);
  return "R-" + std::string(text.size() < 2 ? 2 - text.size() : 0, '0') + text;
}

// Contents of BLOB field of record i, of varied lengths (most empty, some many blocks long).
inline std::vector<uint8_t> SmallBlob(int field, int i) {
  const size_t length = field == kSmallMemo ? (i % 5 == 0 ? size_t(i * 37 % 260) : 0)
                                            : (i % 7 == 1 ? size_t(i * 91 % 700) : 0);
  std::vector<uint8_t> bytes(length);
  for (size_t k = 0; k < length; ++k) {
    bytes[k] = field == kSmallMemo ? static_cast<uint8_t>('a' + (k + i) % 26)
                                   : static_cast<uint8_t>((k / 7) * 13 + i);
  }
  return bytes;
}

inline void PutSmallBlob(kura::TDataCursor& cursor, std::vector<uint8_t>& record, int field,
                         const std::vector<uint8_t>& bytes) {
  cursor.OpenBlob(field, record.data(), false, false, true, kura::boReadWrite);
  cursor.TruncateBlob(field, record.data(), true, 0);
  cursor.PutBlob(field, record.data(), true, static_cast<uint32_t>(bytes.size()), bytes.data(), 0);
}

// A record of the small table: name, count, both BLOBs, the day; the BLOBs stay open.
inline std::vector<uint8_t> NewSmallRecord(kura::TDataCursor& cursor, int i) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.InitRecord(record.data());
  SetText(cursor, record, kSmallName, SmallName(i));
  SetInteger(cursor, record, kSmallCount, i % 5);
  for (int field : {kSmallMemo, kSmallData})
    PutSmallBlob(cursor, record, field, SmallBlob(field, i));
  return record;
}

inline void FreeSmallBlobs(kura::TDataCursor& cursor, std::vector<uint8_t>& record) {
  for (int field : {kSmallMemo, kSmallData}) cursor.FreeBlob(field, record.data());
}

// Makes the small table in database: kSmallRecords records, the fourth one deleted again.
inline void CreateSmallTable(kura::TDataDirectory& database) {
  kura::TDataCursor& maker = database.CreateCursor();
  maker.SetExclusive(true);
  kura::TTableDefinition d;
  d.tableName = kSmallTable;
  d.indexPageSize = 1024;
  d.blobBlockSize = 64;
  d.fields = {kura::NewFieldDescriptor(kSmallName, "Name", kura::edtString, 12),
              kura::NewFieldDescriptor(kSmallCount, "Count", kura::edtInteger),
              kura::NewFieldDescriptor(kSmallMemo, "Memo", kura::edtBlob, 0),
              kura::NewFieldDescriptor(kSmallData, "Data", kura::edtBlob, 0),
              kura::NewFieldDescriptor(kSmallDay, "Day", kura::edtDate)};
  d.fields[kSmallMemo - 1].subType = kura::estMemo;
  d.fields[kSmallData - 1].compression = 6;
  d.fields[kSmallDay - 1].defaultText = "2024-05-01";
  kura::TIndexDescriptor byName;
  byName.name = "ByName";
  byName.unique = 1;
  byName.fieldNumbers[0] = kSmallName;
  kura::TIndexDescriptor byCount;
  byCount.name = "ByCount";
  byCount.fieldNumbers[0] = kSmallCount;
  d.indexes = {kura::TIndexDescriptor(), byName, byCount};
  maker.CreateTable(d, false);
  database.FreeCursor(&maker);

  kura::TDataCursor& cursor = OpenBook(database, kSmallTable);
  for (int i = 0; i < kSmallRecords; ++i) {
    std::vector<uint8_t> record = NewSmallRecord(cursor, i);
    cursor.AppendRecord(record.data());
    FreeSmallBlobs(cursor, record);
  }
  cursor.PlaceOnRecord(4);
  std::vector<uint8_t> record = cursor.CurrentRecord();
  cursor.DeleteRecord(record.data());
  database.FreeCursor(&cursor);
}

// What one walk met; the caps keep a walk that goes round from running for ever.
struct TSmallWalk {
  int records = 0;         // records met in all walks of all orders
  uint64_t bytes = 0;      // BLOB bytes read
  bool wentRound = false;  // a walk met more records than the table can hold: it went round
};

// The most records one walk of the small table can meet (the walk appends one more).
inline constexpr int kSmallWalkCap = 2 * kSmallRecords;

inline void ReadSmallFields(kura::TDataCursor& cursor, std::vector<uint8_t>& record,
                            TSmallWalk& walk) {
  std::vector<uint8_t> value(256, 0);
  for (const kura::TFieldDescriptor& field : cursor.CursorFields()) {
    if (field.number < 1) continue;
    if (field.type == kura::edtBlob) {
      const uint32_t size = cursor.OpenBlob(field.number, record.data());
      std::vector<uint8_t> bytes(size);
      walk.bytes += cursor.GetBlob(field.number, record.data(), true, size, bytes.data(), 0);
      cursor.FreeBlob(field.number, record.data());
    } else {
      bool isNull = false;
      cursor.GetFieldValue(field.number, record.data(), isNull, value.data());
    }
  }
}

// Walks index slot (or physical order) forward and backward; with readFields reads every field
// and BLOB of every record met.
inline void WalkSmallOrder(kura::TDataCursor& cursor, int slot, bool readFields, TSmallWalk& walk) {
  cursor.SwitchToIndex(slot);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  for (bool forward : {true, false}) {
    forward ? cursor.SetToBegin() : cursor.SetToEnd();
    for (int n = 0;; ++n) {
      const int result =
          forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
      if (result != 0) break;
      if (n == kSmallWalkCap) {
        walk.wentRound = true;
        break;
      }
      ++walk.records;
      if (readFields) ReadSmallFields(cursor, record, walk);
    }
  }
}

// The whole walk of the small table in database: every order both ways, lookups, a range, an
// append and a modify. Raises what the engine raises.
inline TSmallWalk WalkSmallTable(kura::TDataDirectory& database) {
  TSmallWalk walk;
  kura::TDataCursor& cursor = OpenBook(database, kSmallTable);
  struct TFree {
    kura::TDataDirectory& database;
    kura::TDataCursor* cursor;
    ~TFree() { database.FreeCursor(cursor); }
  } free{database, &cursor};
  WalkSmallOrder(cursor, kura::kPhysicalOrderSlot, true, walk);
  for (int slot = 0; slot <= cursor.GetSecondaryIndexCount(); ++slot) {
    WalkSmallOrder(cursor, slot, false, walk);
  }

  cursor.SetIndexName("ByName");
  std::vector<uint8_t> values(cursor.RecordSize(), 0);
  std::vector<uint8_t> found(cursor.RecordSize(), 0);
  for (int i = 0; i < kSmallRecords + 2; i += 9) {
    cursor.InitRecord(values.data());
    SetText(cursor, values, kSmallName, SmallName(i));
    if (cursor.LookupRecord(values.data(), found.data())) ReadSmallFields(cursor, found, walk);
  }

  cursor.SetIndexName("ByCount");
  std::vector<uint8_t> low(cursor.RecordSize(), 0);
  std::vector<uint8_t> high(cursor.RecordSize(), 0);
  cursor.InitRecord(low.data());
  cursor.InitRecord(high.data());
  SetInteger(cursor, low, kSmallCount, 1);
  SetInteger(cursor, high, kSmallCount, 3);
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  cursor.SetToBegin();
  for (int n = 0; cursor.GetNextRecord(found.data()) == 0; ++n) {
    if (n == kSmallWalkCap) {
      walk.wentRound = true;
      break;
    }
    ++walk.records;
  }
  cursor.ResetRange();

  std::vector<uint8_t> added = NewSmallRecord(cursor, kSmallRecords + 7);
  cursor.AppendRecord(added.data());
  FreeSmallBlobs(cursor, added);

  cursor.SetIndexName("ByName");
  cursor.SetToBegin();
  if (cursor.GetNextRecord(found.data()) == 0) {
    std::vector<uint8_t> record = ReadForEdit(cursor);
    if (!record.empty()) {
      SetInteger(cursor, record, kSmallCount, 4);
      PutSmallBlob(cursor, record, kSmallMemo, SmallBlob(kSmallMemo, 11));
      cursor.ModifyRecord(record.data());
      cursor.FreeBlob(kSmallMemo, record.data());
    }
  }
  return walk;
}

}  // namespace kiwa_test
