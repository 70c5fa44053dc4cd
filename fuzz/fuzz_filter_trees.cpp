// Feeds random filters to a cursor of a small in-memory table, as the server receives them: an
// input whose first byte is even is an expression stream (loaded, checked against the table,
// then used as a filter), an odd one is the text of a filter. Each accepted filter is activated,
// walked in an index order and dropped.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/library/exp_stream.h"
#include "engine/library/exp_tree.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/filter_table.h"

namespace {

kura::TDataCursor& goodsCursor() {
  static kura::TDataEngine engine;
  static kura::TDataCursor* cursor = [] {
    engine.Startup("kura.lck");
    kura::TDataDirectory& database = engine.CreateSession().OpenDatabase("Memory", "");
    kiwa_test::CreateGoods(database, kiwa_test::GenerateGoods(40, 1));
    kura::TDataCursor* c = &database.CreateCursor();
    c->SetTableName("goods");
    c->OpenTable();
    c->SetIndexName("ByName");
    return c;
  }();
  return *cursor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  kura::TDataCursor& cursor = goodsCursor();
  uint32_t handle = 0;
  try {
    if ((data[0] & 1) == 0) {
      kura::TExpToken* loaded = nullptr;
      kura::LoadExpression(data + 1, size - 1, loaded);
      kura::TExpressionPtr tree(loaded);
      if (!tree) return 0;
      cursor.VerifyReceivedFilter(tree.get());
      cursor.AddFilter(nullptr, "", handle, false, false, true, false, nullptr, true,
                       tree.release());
    } else {
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      cursor.AddFilter(nullptr, text, handle, false, (data[0] & 2) != 0, (data[0] & 4) != 0, false,
                       nullptr, true, nullptr);
    }
    cursor.ActivateFilter(handle);
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
    }
  } catch (const std::exception&) {
    // Refused filters and evaluation errors are answers, not faults.
  }
  if (handle != 0) {
    try {
      cursor.DropFilter(handle);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
