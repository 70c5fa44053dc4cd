// Benchmark support: a table shaped as the application's record table (yotei_t: an integer
// primary key, an integer date column with an index, two booleans, five texts and a memo; kPerDay
// rows a day) and the application's day statement on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"

namespace kiwa_bench {

inline constexpr int kPerDay = 10;

// Table options beyond the plain table.
struct TYoteiOptions {
  // The application's options: locale 1041 and this table password (empty: neither).
  std::string password;
  // Every row gets a memo of a few dozen bytes (else the memo is NULL).
  bool memos = false;
};

// Creates table name on database and fills it with days × kPerDay rows: "done" is set on every
// seventh day (the application's trash mark), "alarm" on every second row.
inline void FillYoteiTable(kura::TDataDirectory& database, const std::string& name, int days,
                           const TYoteiOptions& options = {}) {
  kura::TTableDefinition d;
  d.tableName = name;
  if (!options.password.empty()) {
    d.localeId = 1041;
    d.encrypted = true;
    d.password = options.password;
  }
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
  kura::TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.CreateTable(d, true);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  int32_t id = 0;
  for (int32_t day = 0; day < days; ++day) {
    for (int k = 0; k < kPerDay; ++k) {
      ++id;
      cursor.InitRecord(record.data());
      cursor.SetFieldValue(1, record.data(), false, false, reinterpret_cast<uint8_t*>(&id));
      cursor.SetFieldValue(2, record.data(), false, false, reinterpret_cast<uint8_t*>(&day));
      int16_t done = static_cast<int16_t>(day % 7 == 0);
      int16_t alarm = static_cast<int16_t>(k % 2);
      cursor.SetFieldValue(3, record.data(), false, false, reinterpret_cast<uint8_t*>(&done));
      cursor.SetFieldValue(4, record.data(), false, false, reinterpret_cast<uint8_t*>(&alarm));
      for (int f = 0; f < 5; ++f) {
        char text[48] = {};
        std::snprintf(text, sizeof text, "item %d field %d", id, f);
        cursor.SetFieldValue(5 + f, record.data(), false, false, reinterpret_cast<uint8_t*>(text));
      }
      if (options.memos) {
        char memo[64] = {};
        const int n = std::snprintf(memo, sizeof memo, "memo of item %d, day %d", id, day);
        cursor.OpenBlob(10, record.data(), false, false, true, kura::boReadWrite);
        cursor.PutBlob(10, record.data(), true, static_cast<uint32_t>(n),
                       reinterpret_cast<const uint8_t*>(memo), 0);
      }
      cursor.AppendRecord(record.data(), false);
      if (options.memos) cursor.FreeBlob(10, record.data());
    }
  }
  database.FreeCursor(&cursor);
}

// The application's main window statement: one day's rows, neither in the trash nor alarms.
inline std::string AppDayStatement(const std::string& table, int day) {
  return "SELECT idno, hiduke, text1, text2, text3, memo, done FROM " + table +
         " WHERE hiduke>=" + std::to_string(day) + " and hiduke<=" + std::to_string(day) +
         " AND done=False and alarm=false order by idno";
}

}  // namespace kiwa_bench
