/*
 * Prepares and executes one SQL statement, with optional parameters, and turns its cursor into row
 * texts; the statement object stays with the database after the return.
 */
#include "tests/engine/components/statement_runner.h"

#include "engine/sql/query_statement.h"
#include "tests/engine/sql/result_rows.h"

namespace kiwa_test {

std::vector<std::string> RunStatement(kura::TDataDirectory& database, const std::string& text,
                                      int32_t paramCount, const kura::TFieldDescriptor* descriptors,
                                      const uint8_t* buffer) {
  // The database frees its statements when it closes.
  auto* statement = new kura::TQueryStatement(database);
  statement->Prepare(text);
  // ResultRows gets whatever Execute leaves here, null included.
  kura::TDataCursor* result = nullptr;
  std::string plan;
  statement->Execute(result, paramCount, descriptors, buffer, false, plan);
  return kura::ResultRows(result);
}

}  // namespace kiwa_test
