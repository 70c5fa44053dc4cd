// The benchmarks' table shaped as the application's record table (yotei_t): an integer primary
// key (idno), an integer date column with the index ByHiduke (hiduke), two booleans (done, alarm),
// five texts of 40 characters (text1..text5) and a memo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tools/fixture/generated_rows.h"

namespace kiwa_bench {

// The definition of the table name, without table options.
inline kura::TTableDefinition YoteiDefinition(const std::string& name) {
  kura::TTableDefinition d;
  d.tableName = name;
  d.fields.push_back(kura::NewFieldDescriptor(1, "idno", kura::edtInteger));
  d.fields.push_back(kura::NewFieldDescriptor(2, "hiduke", kura::edtInteger));
  d.fields.push_back(kura::NewFieldDescriptor(3, "done", kura::edtBoolean));
  d.fields.push_back(kura::NewFieldDescriptor(4, "alarm", kura::edtBoolean));
  for (int i = 0; i < 5; ++i) {
    d.fields.push_back(kura::NewFieldDescriptor(static_cast<int16_t>(5 + i),
                                                "text" + std::to_string(i + 1), kura::edtString));
    d.fields.back().size = 40;
  }
  d.fields.push_back(kura::NewFieldDescriptor(10, "memo", kura::edtBlob));
  d.fields.back().subType = kura::estMemo;
  kura::TIndexDescriptor primary;
  primary.unique = 1;
  primary.keyFieldCount = 1;
  primary.fieldNumbers[0] = 1;
  kura::TIndexDescriptor byDay;
  byDay.name = "ByHiduke";
  byDay.keyFieldCount = 1;
  byDay.fieldNumbers[0] = 2;
  d.indexes = {primary, byDay};
  return d;
}

// Fills record (initialised by the cursor) as row k of day in the generated pattern that the test
// fixtures share (tools/fixture/generated_rows.h): "done" (the application's trash mark) on every
// seventh day, "alarm" on every second row, the texts "item <id> field <n>"; the memo is left
// alone.
inline void PutYoteiValues(kura::TDataCursor& cursor, uint8_t* record, int32_t id, int32_t day,
                           int k) {
  auto put = [&](int field, const void* value) {
    cursor.SetFieldValue(field, record, false, false, static_cast<const uint8_t*>(value));
  };
  put(1, &id);
  put(2, &day);
  const int16_t done = static_cast<int16_t>(kiwa_fixture::GeneratedInTrash(day));
  const int16_t alarm = static_cast<int16_t>(kiwa_fixture::GeneratedAlarmRow(k));
  put(3, &done);
  put(4, &alarm);
  for (int f = 0; f < 5; ++f) {
    char text[48] = {};
    std::snprintf(text, sizeof text, "%s", kiwa_fixture::GeneratedText(id, f).c_str());
    put(5 + f, text);
  }
}

inline constexpr int kPerDay = kiwa_fixture::kGeneratedPerDay;

// Table options beyond the plain table.
struct TYoteiOptions {
  // The application's options: locale 1041 and this table password (empty: neither).
  std::string password;
  // Every memoEvery-th row gets a memo of a few dozen bytes (0: every memo is NULL).
  int memoEvery = 0;
};

// Creates table name on database and fills it with days × kPerDay rows (PutYoteiValues).
inline void FillYoteiTable(kura::TDataDirectory& database, const std::string& name, int days,
                           const TYoteiOptions& options = {}) {
  kura::TTableDefinition d = YoteiDefinition(name);
  if (!options.password.empty()) {
    d.localeId = 1041;
    d.encrypted = true;
    d.password = options.password;
  }
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.CreateTable(d, true);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  kiwa_fixture::ForEachGeneratedRow(days, [&](int32_t id, int32_t day, int k) {
    cursor.InitRecord(record.data());
    PutYoteiValues(cursor, record.data(), id, day, k);
    const bool withMemo = options.memoEvery > 0 && id % options.memoEvery == 0;
    if (withMemo) {
      char memo[64] = {};
      const int n = std::snprintf(memo, sizeof memo, "memo of item %d, day %d", id, day);
      cursor.OpenBlob(10, record.data(), false, false, true, kura::boReadWrite);
      cursor.PutBlob(10, record.data(), true, static_cast<uint32_t>(n),
                     reinterpret_cast<const uint8_t*>(memo), 0);
    }
    cursor.AppendRecord(record.data(), false);
    if (withMemo) cursor.FreeBlob(10, record.data());
  });
  database.FreeCursor(&cursor);
}

// The application's main window statement: one day's rows, neither in the trash nor alarms.
inline std::string AppDayStatement(const std::string& table, int day) {
  return "SELECT idno, hiduke, text1, text2, text3, memo, done FROM " + table +
         " WHERE hiduke>=" + std::to_string(day) + " and hiduke<=" + std::to_string(day) +
         " AND done=False and alarm=false order by idno";
}

}  // namespace kiwa_bench
