/*
 * Pins down two lookups over the engine's type and subtype codes: the bytes a value takes in an
 * expression, and the SQL name of a column type. Both tests walk a table of cases.
 */
#include "engine/library/engine_types.h"

#include <gtest/gtest.h>

namespace kura {
namespace {

// The subtype can override the size of its base type: a plain string takes 513 bytes, a GUID 39.
// Codes that name no type, here 13 and 255, give size 0 rather than an error.
TEST(EngineTypes, ValueSizes) {
  struct {
    TEngineDataType type;
    TEngineSubType subType;
    uint16_t size;
  } cases[] = {
      {edtNull, 0, 0},
      {edtString, 0, 513},
      {edtString, estWideChar, 256},
      {edtString, estGuid, 39},
      {edtDate, 0, 4},
      {edtBlob, estMemo, 513},
      {edtBoolean, 0, 2},
      {edtSmallInt, 0, 2},
      {edtInteger, estAutoInc, 4},
      {edtFloat, estMoney, 8},
      {edtBcd, 0, 34},
      {edtBytes, 0, 513},
      {edtTime, 0, 4},
      {edtTimestamp, 0, 8},
      {edtWord, 0, 2},
      {13, 0, 0},
      {edtVarBytes, 0, 513},
      {edtLargeInt, 0, 8},
      {255, 0, 0},
  };
  // The casts to int make a failure print both codes as numbers.
  for (const auto& c : cases)
    EXPECT_EQ(ExprValueSize(c.type, c.subType), c.size) << int(c.type) << "/" << int(c.subType);
}

// For character types the size counts the terminator, so size 21 is named CHAR(20); for byte types
// it is the length itself, so 16 is named BYTES(16). An unknown code gives an empty name.
TEST(EngineTypes, SqlNames) {
  struct {
    TEngineDataType type;
    TEngineSubType subType;
    uint16_t size;
    uint16_t scale;
    const char* name;
  } cases[] = {
      {edtString, estFixedChar, 21, 0, "CHAR(20)"},
      {edtString, estWideChar, 11, 0, "WIDECHAR(10)"},
      {edtString, estGuid, 39, 0, "GUID"},
      {edtString, 0, 41, 0, "VARCHAR(40)"},
      {edtBcd, 0, 34, 0x0102, "DECIMAL(0,2)"},  // only the scale's low byte counts
      {edtBlob, estGraphic, 0, 0, "GRAPHIC"},
      {edtBlob, 0, 0, 0, "BLOB"},
      {edtInteger, estAutoInc, 4, 0, "AUTOINC"},
      {edtFloat, estMoney, 8, 0, "MONEY"},
      {edtBytes, 0, 16, 0, "BYTES(16)"},
      {edtVarBytes, 0, 300, 0, "VARBYTES(300)"},
      {edtTimestamp, 0, 8, 0, "TIMESTAMP"},
      {14, 0, 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLTypeName(c.type, c.subType, c.size, c.scale), c.name);
}

}  // namespace
}  // namespace kura
