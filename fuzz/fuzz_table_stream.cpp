// Feeds arbitrary bytes to the table stream loader in both modes, as a server receives them in a
// remote load request, into a table of the in-memory database with a field of every kind of
// storage (text, numbers, dates, bytes, a BLOB). A stream either loads or is refused with an
// engine error; nothing may be read or written out of bounds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"

namespace {

struct TTarget {
  kura::TDataEngine engine;
  kura::TDataDirectory* database = nullptr;
  kura::TDataCursor* cursor = nullptr;

  TTarget() {
    const auto root = std::filesystem::temp_directory_path() / "kiwa3-fuzz-table-stream";
    std::filesystem::create_directories(root);
    setenv("KIWA3_ROOT", root.c_str(), 1);
    engine.Startup("kura.lck");
    database = &engine.CreateSession().OpenDatabase("Memory", "");
    Reset();
  }
  // A fresh empty table, so that the table does not grow without end.
  void Reset() {
    if (cursor != nullptr) {
      database->FreeCursor(cursor);
      database->DeleteTable("fuzz");
    }
    kura::TDataCursor& maker = database->CreateCursor();
    maker.SetExclusive(true);
    kura::TTableDefinition d;
    d.tableName = "fuzz";
    d.blobBlockSize = 512;
    d.fields = {kura::NewFieldDescriptor(1, "S", kura::edtString, 12),
                kura::NewFieldDescriptor(2, "I", kura::edtInteger),
                kura::NewFieldDescriptor(3, "F", kura::edtFloat),
                kura::NewFieldDescriptor(4, "D", kura::edtDate),
                kura::NewFieldDescriptor(5, "Y", kura::edtBytes, 6),
                kura::NewFieldDescriptor(6, "B", kura::edtBlob),
                kura::NewFieldDescriptor(7, "C", kura::edtBcd)};
    d.fields[6].decimals = 2;
    d.indexes = {kura::TIndexDescriptor()};
    maker.CreateTable(d, false);
    database->FreeCursor(&maker);
    cursor = &database->CreateCursor();
    cursor->SetTableName("fuzz");
    cursor->OpenTable();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTarget target;
  // A copy of exactly size bytes, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t mode = size > 0 && (data[size - 1] & 1) != 0 ? 1 : 0;
  try {
    target.cursor->LoadFromStream(bytes.data(), bytes.size(), mode, false);
  } catch (const kura::EKuraEngineError&) {
  }
  if (target.cursor->GetTotalRecordCount() > 500) target.Reset();
  return 0;
}
