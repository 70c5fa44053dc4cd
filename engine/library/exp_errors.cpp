/*
 * Packs an expression error's code, context names, message and position into one TErrorContext for
 * the engine's raise routine; a reporter takes the code and names from its fields, so its owner
 * fills them before the first ErrorAt.
 */
#include "engine/library/exp_errors.h"

#include "engine/library/engine_error.h"

namespace kura {

void RaiseExpressionError(uint16_t code, const std::string& databaseName,
                          const std::string& tableName, const std::string& message, int32_t line,
                          int32_t column) {
  TErrorContext context;
  context.errorCode = code;
  context.databaseName = databaseName;
  context.tableName = tableName;
  context.message = message;
  context.line = line;
  context.column = column;
  EngineRaiseError(context);
}

// With a filter reporter, the message "X" is raised as "X in filter expression".
void TExpressionReporter::ErrorAt(int32_t line, int32_t column, const std::string& message) const {
  RaiseExpressionError(ErrorCode, ContextDatabase, ContextTable, message + " in " + ContextText,
                       line, column);
}

void ConfigureForFilter(TExpressionReporter& reporter, const std::string& tableName) {
  reporter.ErrorCode = KURA_INVALIDFILTER;
  // Keeps a reused reporter from carrying an earlier database name into filter errors.
  reporter.ContextDatabase.clear();
  reporter.ContextTable = tableName;
  reporter.ContextText = "filter expression";
}

}  // namespace kura
