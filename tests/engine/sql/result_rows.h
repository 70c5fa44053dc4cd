// The rows of a SELECT's result as texts, for comparisons in tests: visible columns joined by
// "|", NULL as "NULL", Floats with 6 significant digits, BCDs with every decimal they hold.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

inline std::string ResultValueText(TDataCursor& cursor, const TFieldDescriptor& d,
                                   const uint8_t* record) {
  bool isNull = false;
  // The 8 extra zero bytes keep the fixed-size copies below inside the buffer and end a string
  // that fills its whole physical size.
  std::vector<uint8_t> value(static_cast<size_t>(d.physicalSize) + 8, 0);
  cursor.GetFieldValue(d.number, record, isNull, value.data());
  // Tested before the type, so a NULL of any type gives the same text.
  if (isNull) return "NULL";
  switch (d.type) {
    case edtSmallInt: {
      int16_t x;
      std::memcpy(&x, value.data(), 2);
      return std::to_string(x);
    }
    case edtInteger: {
      int32_t x;
      std::memcpy(&x, value.data(), 4);
      return std::to_string(x);
    }
    case edtLargeInt: {
      int64_t x;
      std::memcpy(&x, value.data(), 8);
      return std::to_string(x);
    }
    case edtFloat: {
      double x;
      std::memcpy(&x, value.data(), 8);
      char text[32];
      // For example 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
      std::snprintf(text, sizeof text, "%.6g", x);
      return text;
    }
    case edtString:
      return std::string(reinterpret_cast<const char*>(value.data()));
    case edtBcd:
      return BcdToDecimalText(value.data());
    case edtBlob: {
      // OpenBlob and FreeBlob take a writable record, while the caller passes a const one.
      // FreeBlob must follow the read, also when the length is 0 and nothing is fetched.
      auto* writable = const_cast<uint8_t*>(record);
      const uint32_t length = cursor.OpenBlob(d.number, writable);
      std::string text(length, '\0');
      if (length > 0)
        cursor.GetBlob(d.number, record, true, length, reinterpret_cast<uint8_t*>(text.data()), 0);
      cursor.FreeBlob(d.number, writable);
      return text;
    }
    default:
      // A type without a case shows up as a mismatch in the comparison.
      return "?";
  }
}

// The rows of cursor in its order (none for nullptr).
inline std::vector<std::string> ResultRows(TDataCursor* cursor) {
  std::vector<std::string> rows;
  if (cursor == nullptr) return rows;
  // One buffer serves all rows; each is turned into text before the next overwrites it.
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  // The result does not depend on where the cursor stood, but the call moves it through to the
  // end.
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    std::string row;
    for (const TFieldDescriptor& d : cursor->CursorFields()) {
      if (d.hidden != 0) continue;
      if (!row.empty()) row += "|";
      row += ResultValueText(*cursor, d, record.data());
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kura
