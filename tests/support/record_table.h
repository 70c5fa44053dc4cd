// Test support: the table "book" of the record tests and small helpers that fill and read record
// buffers through a cursor.
//   1 Name   String(20), required            (unique index "ByName")
//   2 Count  Integer, minimum 0, maximum 100, default 7
//   3 Serial Integer auto-increment
//   4 Flag   Boolean, minimum TRUE
//   5 Day    Date, default 2024-05-01
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/tables/table_creation.h"
#include "platform/os_sync.h"

namespace kiwa_test {

// The field number of a memo field added after the book table's five fields.
inline constexpr int kBookNotes = 6;

inline kura::TTableDefinition BookDefinition(const std::string& name = "book") {
  kura::TTableDefinition d;
  d.tableName = name;
  d.indexPageSize = 1024;
  d.fields = {kura::NewFieldDescriptor(1, "Name", kura::edtString, 20),
              kura::NewFieldDescriptor(2, "Count", kura::edtInteger),
              kura::NewFieldDescriptor(3, "Serial", kura::edtInteger),
              kura::NewFieldDescriptor(4, "Flag", kura::edtBoolean),
              kura::NewFieldDescriptor(5, "Day", kura::edtDate)};
  d.fields[0].required = 1;
  d.fields[1].minimumText = "0";
  d.fields[1].maximumText = "100";
  d.fields[1].defaultText = "7";
  d.fields[2].subType = kura::estAutoInc;
  d.fields[3].minimumText = "TRUE";
  d.fields[4].defaultText = "2024-05-01";
  kura::TIndexDescriptor byName;
  byName.name = "ByName";
  byName.unique = 1;
  byName.fieldNumbers[0] = 1;
  d.indexes = {kura::TIndexDescriptor(), byName};
  return d;
}

// Makes the table in database (closed afterwards).
inline void CreateBook(kura::TDataDirectory& database, const std::string& name = "book") {
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  kura::TTableDefinition definition = BookDefinition(name);
  cursor.CreateTable(definition, false);
  database.FreeCursor(&cursor);
}

// A cursor of database open on the book table.
inline kura::TDataCursor& OpenBook(kura::TDataDirectory& database,
                                   const std::string& name = "book") {
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetTableName(name);
  cursor.OpenTable();
  return cursor;
}

inline void SetText(kura::TDataCursor& cursor, std::vector<uint8_t>& record, int field,
                    const std::string& text) {
  std::vector<uint8_t> value(text.begin(), text.end());
  value.push_back(0);
  cursor.SetFieldValue(field, record.data(), false, false, value.data());
}

inline void SetInteger(kura::TDataCursor& cursor, std::vector<uint8_t>& record, int field,
                       int32_t number) {
  uint8_t value[4];
  kura::EncodeFixed32(value, static_cast<uint32_t>(number));
  cursor.SetFieldValue(field, record.data(), false, false, value);
}

inline void SetNull(kura::TDataCursor& cursor, std::vector<uint8_t>& record, int field) {
  cursor.SetFieldValue(field, record.data(), false, false, nullptr);
}

inline int32_t GetInteger(kura::TDataCursor& cursor, const std::vector<uint8_t>& record,
                          int field) {
  bool isNull = false;
  uint8_t value[8] = {};
  cursor.GetFieldValue(field, record.data(), isNull, value);
  return isNull ? -1 : static_cast<int32_t>(kura::DecodeFixed32(value));
}

inline std::string GetText(kura::TDataCursor& cursor, const std::vector<uint8_t>& record,
                           int field) {
  bool isNull = false;
  std::vector<uint8_t> value(64, 0);
  cursor.GetFieldValue(field, record.data(), isNull, value.data());
  return isNull ? std::string() : std::string(reinterpret_cast<const char*>(value.data()));
}

// A new record of the book table: defaults, the name, Flag TRUE.
inline std::vector<uint8_t> NewBook(kura::TDataCursor& cursor, const std::string& name) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.InitRecord(record.data());
  SetText(cursor, record, 1, name);
  uint8_t flag[2] = {1, 0};
  cursor.SetFieldValue(4, record.data(), false, false, flag);
  return record;
}

// Reads the cursor's current record and starts an edit of it; empty when either step does not
// answer 0.
inline std::vector<uint8_t> ReadForEdit(kura::TDataCursor& cursor) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  if (cursor.GetCurrentRecord(record.data(), false) != 0) return {};
  if (cursor.GetCurrentRecord(record.data(), true) != 0) return {};
  return record;
}

// The writer of the kill tests: appends "C-1".."C-count" to cursor's table, one transaction of
// database each, and writes each number on stdout once it is committed.
inline void AppendCommitted(kura::TDataDirectory& database, kura::TDataCursor& cursor,
                            unsigned long count) {
  for (unsigned long i = 1; i <= count; ++i) {
    database.StartTransaction({cursor.TableName()});
    std::vector<uint8_t> record = NewBook(cursor, "C-" + std::to_string(i));
    cursor.AppendRecord(record.data());
    database.Commit();
    std::printf("%lu\n", i);
    std::fflush(stdout);
  }
}

// The other writer of the kill tests: starts an edit of cursor's current record and a transaction
// that appends "U-1".."U-3", makes readyFile and sleeps until it is killed. Returns false at once
// when the edit cannot start.
inline bool HoldUncommitted(kura::TDataDirectory& database, kura::TDataCursor& cursor,
                            const std::string& readyFile) {
  if (ReadForEdit(cursor).empty()) return false;
  database.StartTransaction({cursor.TableName()});
  for (const char* name : {"U-1", "U-2", "U-3"}) {
    std::vector<uint8_t> record = NewBook(cursor, name);
    cursor.AppendRecord(record.data());
  }
  std::ofstream(readyFile) << "ready\n";
  for (;;) kura::SleepMilliseconds(1000);
}

}  // namespace kiwa_test
