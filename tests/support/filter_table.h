// Test support for the filter tests: the table "goods" with a field of each indexable type and
// indexes on most of them, its rows generated from a seed (about a tenth of the values NULL), and
// walks over a cursor's visible records.
//   1 Name  String(12)   indexes ByName (case-sensitive), ByNameCI (case-insensitive)
//   2 Qty   Integer      ByQty
//   3 Price Float        ByPrice (descending)
//   4 Day   Date         ByDay
//   5 Flag  Boolean      -
//   6 Small SmallInt     BySmall
//   7 Big   LargeInt     -
//   8 At    Timestamp    ByAt
//   9 Tm    Time         -
//  10 W     Word         ByW (keys compressed)
//  11 Note  String(30)   in the full-text index (stop words "the" and "of")
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/library/civil_date.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/table_creation.h"

namespace kiwa_test {

inline constexpr int kGoodsFields = 11;

inline kura::TTableDefinition GoodsDefinition() {
  kura::TTableDefinition d;
  d.tableName = "goods";
  d.indexPageSize = 1024;
  d.fields = {kura::NewFieldDescriptor(1, "Name", kura::edtString, 12),
              kura::NewFieldDescriptor(2, "Qty", kura::edtInteger),
              kura::NewFieldDescriptor(3, "Price", kura::edtFloat),
              kura::NewFieldDescriptor(4, "Day", kura::edtDate),
              kura::NewFieldDescriptor(5, "Flag", kura::edtBoolean),
              kura::NewFieldDescriptor(6, "Small", kura::edtSmallInt),
              kura::NewFieldDescriptor(7, "Big", kura::edtLargeInt),
              kura::NewFieldDescriptor(8, "At", kura::edtTimestamp),
              kura::NewFieldDescriptor(9, "Tm", kura::edtTime),
              kura::NewFieldDescriptor(10, "W", kura::edtWord),
              kura::NewFieldDescriptor(11, "Note", kura::edtString, 30)};
  auto index = [](const char* name, int16_t field, bool caseInsensitive = false,
                  bool descending = false) {
    kura::TIndexDescriptor i;
    i.name = name;
    i.fieldNumbers[0] = field;
    i.caseInsensitive = caseInsensitive ? 1 : 0;
    i.fieldDescending[0] = descending ? 1 : 0;
    i.descending = descending ? 1 : 0;
    return i;
  };
  d.indexes = {kura::TIndexDescriptor(),
               index("ByName", 1),
               index("ByNameCI", 1, true),
               index("ByQty", 2),
               index("ByPrice", 3, false, true),
               index("ByDay", 4),
               index("BySmall", 6),
               index("ByAt", 8),
               index("ByW", 10)};
  d.indexes.back().compression = kura::icDuplicateByte;
  d.fullTextIndex.fieldNumbers[0] = 11;
  d.textIndex.hasStopWords = true;
  d.textIndex.stopWords = {"the", "of"};
  return d;
}

// First day of the generated dates (2021-01-01).
inline int32_t GoodsFirstDay() { return kura::civil::DayNumberFromDate(2021, 1, 1); }

// One generated row: per field its value, or nothing for NULL.
struct TGoodsRow {
  std::optional<std::string> name;
  std::optional<int32_t> qty;
  std::optional<double> price;
  std::optional<int32_t> day;
  std::optional<bool> flag;
  std::optional<int16_t> small;
  std::optional<int64_t> big;
  std::optional<double> at;  // day number * 86,400,000 + milliseconds
  std::optional<int32_t> tm;
  std::optional<uint16_t> w;
  std::optional<std::string> note;
};

inline std::vector<TGoodsRow> GenerateGoods(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto present = [&] { return pick(1, 10) != 1; };
  std::vector<TGoodsRow> rows(count);
  const char letters[] = "abAB c";
  for (TGoodsRow& row : rows) {
    if (present()) {
      std::string name;
      const int length = pick(1, 6);
      for (int i = 0; i < length; ++i) name += letters[pick(0, 5)];
      // Stored texts lose their trailing blanks; keep the generated ones without them.
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (!name.empty()) row.name = name;
    }
    if (present()) row.qty = pick(-50, 50);
    if (present()) row.price = pick(-40, 40) * 0.5;
    if (present()) row.day = GoodsFirstDay() + pick(0, 59);
    if (present()) row.flag = pick(0, 1) == 1;
    if (present()) row.small = static_cast<int16_t>(pick(-100, 100));
    if (present()) row.big = int64_t{pick(-1000, 1000)} * 1000000007LL;
    if (present()) {
      row.at = (GoodsFirstDay() + pick(0, 9)) * 86400000.0 + pick(0, 23) * 3600000.0;
    }
    if (present()) row.tm = pick(0, 95) * 900000;
    if (present()) row.w = static_cast<uint16_t>(pick(0, 300));
    if (present()) {
      static const char* words[] = {"data", "database", "Base",  "bases", "the",
                                    "of",   "theory",   "alpha", "DATA",  "thin"};
      std::string note;
      for (int i = pick(1, 4); i > 0; --i)
        note += std::string(note.empty() ? "" : " ") + words[pick(0, 9)];
      row.note = note;
    }
  }
  return rows;
}

// Fills record (initialised by the caller) with row.
inline void PutGoodsRow(kura::TDataCursor& cursor, uint8_t* record, const TGoodsRow& row) {
  uint8_t value[16] = {};
  auto set = [&](int field, bool has) {
    cursor.SetFieldValue(field, record, false, false, has ? value : nullptr);
  };
  if (row.name) {
    std::vector<uint8_t> text(row.name->begin(), row.name->end());
    text.push_back(0);
    cursor.SetFieldValue(1, record, false, false, text.data());
  } else {
    set(1, false);
  }
  kura::EncodeFixed32(value, static_cast<uint32_t>(row.qty.value_or(0)));
  set(2, row.qty.has_value());
  kura::EncodeDouble(value, row.price.value_or(0));
  set(3, row.price.has_value());
  kura::EncodeFixed32(value, static_cast<uint32_t>(row.day.value_or(0)));
  set(4, row.day.has_value());
  kura::EncodeFixed16(value, row.flag.value_or(false) ? 1 : 0);
  set(5, row.flag.has_value());
  kura::EncodeFixed16(value, static_cast<uint16_t>(row.small.value_or(0)));
  set(6, row.small.has_value());
  kura::EncodeFixed64(value, static_cast<uint64_t>(row.big.value_or(0)));
  set(7, row.big.has_value());
  kura::EncodeDouble(value, row.at.value_or(0));
  set(8, row.at.has_value());
  kura::EncodeFixed32(value, static_cast<uint32_t>(row.tm.value_or(0)));
  set(9, row.tm.has_value());
  kura::EncodeFixed16(value, row.w.value_or(0));
  set(10, row.w.has_value());
  if (row.note) {
    std::vector<uint8_t> text(row.note->begin(), row.note->end());
    text.push_back(0);
    cursor.SetFieldValue(11, record, false, false, text.data());
  } else {
    cursor.SetFieldValue(11, record, false, false, nullptr);
  }
}

// Makes "goods" in database and appends rows (RecordID i + 1 for rows[i]).
inline void CreateGoods(kura::TDataDirectory& database, const std::vector<TGoodsRow>& rows) {
  kura::TDataCursor& cursor = database.CreateCursor();
  kura::TTableDefinition definition = GoodsDefinition();
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, true);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  for (const TGoodsRow& row : rows) {
    cursor.InitRecord(record.data());
    PutGoodsRow(cursor, record.data(), row);
    cursor.AppendRecord(record.data(), false);
  }
  database.FreeCursor(&cursor);
}

inline uint32_t RecordIdOf(const std::vector<uint8_t>& record) {
  return kura::DecodeFixed32(record.data() + kura::kRecordIDOffset);
}

// The RecordIDs of the rows (appended in this order by CreateGoods) that pred keeps, ascending.
template <typename Pred>
std::vector<uint32_t> IdsWhere(const std::vector<TGoodsRow>& rows, Pred pred) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (pred(rows[i])) ids.push_back(static_cast<uint32_t>(i + 1));
  }
  return ids;
}

// The RecordIDs met from the first record forward (or from the last backward).
inline std::vector<uint32_t> WalkIds(kura::TDataCursor& cursor, bool backward = false) {
  std::vector<uint32_t> ids;
  std::vector<uint8_t> record(cursor.RecordSize());
  if (backward) {
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(record.data()) == 0) ids.push_back(RecordIdOf(record));
  } else {
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) ids.push_back(RecordIdOf(record));
  }
  return ids;
}

}  // namespace kiwa_test
