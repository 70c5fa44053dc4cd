// The data header check: each inconsistency between header, descriptors and file size.
#include "engine/storage/tables/data_header_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/library/engine_error_codes.h"

namespace kura {
namespace {

// Checks that CheckDataHeader accepts a well-formed table description and returns the expected
// error code for each way of spoiling it. goodTable builds a header, field descriptors and a file
// size that agree with one another. The test takes a fresh table for each case, so changes never
// add up, lets the case's function alter it and compares the returned code, where 0 means
// accepted. No file is opened: the size is only a number kept beside the header.
struct Table {
  TDataHeader header;
  std::vector<TFieldDescriptor> fields;
  int64_t fileSize = 0;
};

// A consistent table of three fields and two records.
Table goodTable() {
  Table t;
  // The number is taken before push_back, so the fields get 1, 2 and 3. ComputePhysicalSize has to
  // run here because the offsets below are built from physicalSize.
  auto add = [&](const char* name, TEngineDataType type, uint16_t size) {
    TFieldDescriptor d;
    d.number = static_cast<int16_t>(t.fields.size() + 1);
    d.name = name;
    d.type = type;
    d.size = size;
    ComputePhysicalSize(d);
    t.fields.push_back(d);
  };
  add("Title", edtString, 20);
  add("Day", edtDate, 0);
  add("Amount", edtBcd, 0);
  t.fields[2].decimals = 2;
  // The first field starts at byte 25 and each takes one byte more than its physicalSize, so the
  // next offset follows from the one before.
  uint16_t offset = 25;
  for (auto& d : t.fields) {
    d.offset = offset;
    offset += d.physicalSize + 1;
  }
  t.header.fieldCount = 3;
  t.header.recordSize = static_cast<uint16_t>(ExpectedRecordSize(t.fields.data(), 3));
  // A next number of 3 means two record slots, matching the file size: 512 + 768 * 3 = 2816 bytes,
  // then two records. A free head of 2 is the last slot; 3 is refused.
  t.header.nextRecordNumber = 3;
  t.header.freeRecordHead = 2;
  t.fileSize = 512 + 768 * 3 + 2 * t.header.recordSize;
  return t;
}

TEST(DataHeaderCheck, EachInconsistencyIsFound) {
  struct Case {
    const char* what;
    std::function<void(Table&)> spoil;
    uint16_t code;
  };
  // Some limits are tried from both sides: 2 active records in two slots pass and 3 do not.
  const std::vector<Case> cases = {
      {"consistent", [](Table&) {}, 0},
      {"locale not installed", [](Table& t) { t.header.localeId = 0x7FFF; }, KURA_CANNOTLOADLDDRV},
      {"blank name", [](Table& t) { t.fields[1].name = ""; }, KURA_HEADERCORRUPT},
      {"name starts with a digit", [](Table& t) { t.fields[1].name = "1Day"; }, KURA_HEADERCORRUPT},
      {"name too long", [](Table& t) { t.fields[0].name = std::string(61, 'a'); },
       KURA_HEADERCORRUPT},
      {"names differ only in case", [](Table& t) { t.fields[1].name = "TITLE"; },
       KURA_HEADERCORRUPT},
      {"type 0", [](Table& t) { t.fields[1].type = 0; }, KURA_HEADERCORRUPT},
      {"string too long", [](Table& t) { t.fields[0].size = 513; }, KURA_HEADERCORRUPT},
      {"date with a size", [](Table& t) { t.fields[1].size = 4; }, KURA_HEADERCORRUPT},
      {"bad default", [](Table& t) { t.fields[1].defaultText = "CURRENT_TIME"; },
       KURA_HEADERCORRUPT},
      {"good default", [](Table& t) { t.fields[1].defaultText = "current_date"; }, 0},
      {"bad maximum", [](Table& t) { t.fields[2].maximumText = "1,5"; }, KURA_HEADERCORRUPT},
      {"decimals on a date", [](Table& t) { t.fields[1].decimals = 1; }, KURA_HEADERCORRUPT},
      {"offset", [](Table& t) { t.fields[2].offset += 1; }, KURA_HEADERCORRUPT},
      {"field number", [](Table& t) { t.fields[2].number = 4; }, KURA_HEADERCORRUPT},
      {"record size", [](Table& t) { t.header.recordSize += 8; }, KURA_HEADERCORRUPT},
      {"partial record", [](Table& t) { t.fileSize += 10; }, KURA_HEADERCORRUPT},
      {"record count", [](Table& t) { t.header.nextRecordNumber = 2; }, KURA_HEADERCORRUPT},
      {"free head beyond the records", [](Table& t) { t.header.freeRecordHead = 3; },
       KURA_HEADERCORRUPT},
      {"every record slot active", [](Table& t) { t.header.activeRecordCount = 2; }, 0},
      {"more active records than slots", [](Table& t) { t.header.activeRecordCount = 3; },
       KURA_HEADERCORRUPT},
      {"active record count at its largest",
       [](Table& t) { t.header.activeRecordCount = 0x7FFFFFFF; }, KURA_HEADERCORRUPT},
  };
  for (const Case& c : cases) {
    Table t = goodTable();
    c.spoil(t);
    EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), c.code) << c.what;
  }
}

}  // namespace
}  // namespace kura
