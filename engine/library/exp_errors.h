// Error codes and the one raising routine of the expression engine. Every expression error
// carries its owner's code (SQL or filter), the owner's two context names, the message and the
// line and column of the offending token; the storage engine's error sink formats the code's
// message from them.
#pragma once

#include <cstdint>
#include <string>

namespace kura {

// "Filter error for the table '%s' - %s at line %u, column %u"
inline constexpr uint16_t KURA_INVALIDFILTER = 10051;
// "SQL parsing error - %s at line %u, column %u"
inline constexpr uint16_t KURA_SQLPARSE = 11949;

// Raises code with databaseName and tableName as the context names, message, line and column.
// Never returns.
[[noreturn]] void RaiseExpressionError(uint16_t code, const std::string& databaseName,
                                       const std::string& tableName, const std::string& message,
                                       int32_t line, int32_t column);

}  // namespace kura
