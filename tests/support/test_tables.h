// Test support: the creation values of a small table (two fields, the default primary index), for
// tests that need a table on disk without the table-definition checks.
#pragma once

#include "engine/storage/database/data_table.h"

namespace kiwa_test {

// Fields Title String(10) and Count Integer, offsets from 25.
inline kura::TTableCreateParams SmallTableParams() {
  kura::TTableCreateParams params;
  params.fields.resize(2);
  params.fields[0].number = 1;
  params.fields[0].name = "Title";
  params.fields[0].type = kura::edtString;
  params.fields[0].size = 10;
  params.fields[1].number = 2;
  params.fields[1].name = "Count";
  params.fields[1].type = kura::edtInteger;
  uint16_t offset = 25;
  for (auto& field : params.fields) {
    kura::ComputePhysicalSize(field);
    field.offset = offset;
    offset = static_cast<uint16_t>(offset + field.physicalSize + 1);
  }
  return params;
}

}  // namespace kiwa_test
