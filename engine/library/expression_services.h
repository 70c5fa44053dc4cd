// The services that the expression engine needs from the layers above it: the storage engine's
// custom-function definitions and table data extension, and the SQL engine's sub-queries,
// parameter markers and source tables. The higher layer implements these interfaces and registers
// them at start-up, so nothing in the library includes a higher layer. Without a registration
// the expression engine finds no custom functions, uses ".dat" as data extension, and refuses
// sub-queries.
//
// Register before the engine is used; the registration itself is not synchronised against
// concurrent parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_types.h"

namespace kura {

class THandleObject;
class TExpToken;
class TExpressionParser;

// What the parser and the verifier need to know of one custom function.
struct TCustomFunctionInfo {
  struct Parameter {
    TEngineDataType dataType = edtNull;
    TEngineSubType subType = estNone;
  };
  TEngineDataType resultType = edtNull;
  TEngineSubType resultSubType = estNone;
  std::vector<Parameter> parameters;
  // The engine's own definition, kept in the token's CustomFunction for the evaluator.
  const void* definition = nullptr;
};

// Implemented by the storage engine.
class IExpressionEngineServices {
 public:
  virtual ~IExpressionEngineServices() = default;
  // The custom function whose name equals name case-insensitively: fills info and answers true;
  // false when there is none.
  virtual bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const = 0;
  // The extension of table data files, with its dot (".dat").
  virtual std::string TableDataExtension() const = 0;
};

// Implemented by the SQL engine. Objects travel as THandleObject pointers; the SQL engine tells
// its own classes apart.
class ISqlExpressionServices {
 public:
  virtual ~ISqlExpressionServices() = default;
  // A new empty query of the owner statement, marked as nested and as an IN sub-query, and added
  // to parentQuery's sub-queries (which free it). Never nullptr.
  virtual THandleObject* CreateSubQuery(THandleObject* ownerStatement,
                                        THandleObject* parentQuery) = 0;
  // Parses one SELECT statement of subQuery with parser, starting at the current token and
  // leaving it on the first token after the statement; answers the statement's SQL text. Syntax
  // errors raise through the parser.
  virtual std::string ParseSubQuery(THandleObject* subQuery, THandleObject* parentQuery,
                                    TExpressionParser& parser) = 0;
  // When owner is a statement: appends the "?" token to its parameter tokens (the statement fills
  // their values before execution).
  virtual void AddParameterToken(THandleObject* owner, TExpToken* token) = 0;
  // When columnContext is a query: a new source table of that query (the query frees it) for
  // tableName; nullptr for any other context.
  virtual THandleObject* CreateSourceTable(THandleObject* columnContext,
                                           std::string_view tableName) = 0;
};

// Registration (nullptr removes the implementation).
void RegisterExpressionEngineServices(IExpressionEngineServices* services);
void RegisterSqlExpressionServices(ISqlExpressionServices* services);

// The registered implementations, or nullptr.
IExpressionEngineServices* ExpressionEngineServices();
ISqlExpressionServices* SqlExpressionServices();

// FindCustomFunction of the registered engine services; false without them.
bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info);
// TableDataExtension of the registered engine services; ".dat" without them.
std::string ExpressionTableDataExtension();

}  // namespace kura
