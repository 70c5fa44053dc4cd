// Benchmark support: the bare engine's reading of one cursor record as Variants, the work a
// dataset's fields do when a program reads Value: integers, booleans and texts from the record,
// a BLOB read whole. Other types read as Null.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/variant.h"

namespace kiwa_bench {

// Cursor field position (1-based) of record; value: a scratch buffer of the record size.
inline kura::Variant CursorFieldVariant(kura::TDataCursor& cursor, uint8_t* record,
                                        const kura::TFieldDescriptor& field, int position,
                                        std::vector<uint8_t>& value) {
  bool isNull = false;
  if (value.size() < size_t(field.physicalSize) + 1) value.resize(size_t(field.physicalSize) + 1);
  cursor.GetFieldValue(position, record, isNull, value.data());
  if (isNull) return kura::Variant::Null();
  switch (field.type) {
    case kura::edtInteger: {
      int32_t n = 0;
      std::memcpy(&n, value.data(), sizeof n);
      return kura::Variant(n);
    }
    case kura::edtBoolean: {
      int16_t b = 0;
      std::memcpy(&b, value.data(), sizeof b);
      return kura::Variant(b != 0);
    }
    case kura::edtString:
      value[field.physicalSize] = 0;
      return kura::Variant(std::string(reinterpret_cast<const char*>(value.data())));
    case kura::edtBlob: {
      const uint32_t size = cursor.OpenBlob(position, record, false, false, false, kura::boRead);
      std::string bytes(size, '\0');
      cursor.GetBlob(position, record, false, size, reinterpret_cast<uint8_t*>(bytes.data()), 0);
      cursor.FreeBlob(position, record, false);
      return kura::Variant(std::move(bytes));
    }
    default:
      return kura::Variant::Null();
  }
}

}  // namespace kiwa_bench
