// Feeds arbitrary text to the SQL statement parser on a database of the in-memory kind (parsing
// only: checking against tables would open databases in the folders a text names). Parsing
// may only ever fail with the text error 11949; any other error, crash or leak is a finding. The
// first byte chooses the line and column the statement starts at.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"

namespace {

kura::TDataDirectory& memoryDatabase() {
  static kura::TDataDirectory* database = [] {
    auto* engine = new kura::TDataEngine;
    engine->Startup("kura.lck");
    return &engine->CreateSession().OpenDatabase("Memory", "");
  }();
  return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto* statement = new kura::TQueryStatement(memoryDatabase());
  try {
    statement->Parse(text, 1 + data[0] % 4, 1 + data[0] / 4);
  } catch (const kura::EKuraEngineError& error) {
    if (error.ErrorCode() != kura::KURA_SQLPARSE) std::abort();
  }
  delete statement;
  return 0;
}
