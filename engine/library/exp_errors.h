// Error codes and the one raising routine of the expression engine. Every expression error
// carries its owner's code (SQL or filter), the owner's two context names, the message and the
// line and column of the offending token; the storage engine's error sink formats the code's
// message from them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/library/engine_error_codes.h"

namespace kura {

// Raises code with databaseName and tableName as the context names, message, line and column.
// Never returns.
// The owner's error settings shared by the parser and the verifier: every report raises ErrorCode
// with ContextDatabase and ContextTable as the context names and " in " + ContextText appended to
// the message.
class TExpressionReporter {
 public:
  // message + " in " + ContextText, at line and column. Never returns.
  [[noreturn]] void ErrorAt(int32_t line, int32_t column, const std::string& message) const;

  uint16_t ErrorCode = 0;
  std::string ContextDatabase;
  std::string ContextTable;
  std::string ContextText;
};

// Sets reporter up for a filter of the table: KURA_INVALIDFILTER, the table as context name and
// "filter expression" as context text.
void ConfigureForFilter(TExpressionReporter& reporter, const std::string& tableName);

[[noreturn]] void RaiseExpressionError(uint16_t code, const std::string& databaseName,
                                       const std::string& tableName, const std::string& message,
                                       int32_t line, int32_t column);

}  // namespace kura
