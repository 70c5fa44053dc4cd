// The services that the expression engine needs from the layers above it: the storage engine's
// custom-function definitions, custom-function calls, table data extension and cursor
// operations, and the SQL engine's sub-queries,
// parameter markers and source tables. The higher layer implements these interfaces and registers
// them at start-up, so nothing in the library includes a higher layer. Without a registration
// the expression engine finds no custom functions, uses ".dat" as data extension, and refuses
// sub-queries.
//
// Register before the engine is used; the registration itself is not synchronised against
// concurrent parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_types.h"

namespace kura {

class THandleObject;
class TExpToken;
class TExpressionParser;

// What the parser and the verifier need to know of one custom function.
// The decimal places of a custom function's BCD result: the application gives a currency, which
// holds four. The result token is declared with them and the returned BCD is built to them.
inline constexpr uint8_t CustomFunctionBcdScale = 4;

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

// One argument of a custom-function call as the hook sees it: the field that describes the
// argument's slot in the parameter record.
struct TCustomArgumentField {
  int16_t number = 0;  // 1-based argument number
  std::string name;    // "table_column_i" for a column, "Param_i" otherwise; at most 60 bytes
  TEngineDataType type = edtNull;
  TEngineSubType subType = estNone;
  int32_t size = 0;  // storage size of the value
  uint8_t scale = 0;
  int32_t offset = 0;  // the argument's has-value byte in the parameter record
};

// Implemented by the storage engine.
class IExpressionEngineServices {
 public:
  virtual ~IExpressionEngineServices() = default;
  // The custom function whose name equals name case-insensitively: fills info and answers true;
  // false when there is none.
  virtual bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const = 0;
  // Whether FindCustomFunction may find any function at all: false lets a parser pass over the
  // lookup for every name. The default answers true (every name is looked up).
  virtual bool HasCustomFunctions() const { return true; }
  // The extension of table data files, with its dot (".dat").
  virtual std::string TableDataExtension() const = 0;
  // Calls the application's custom function upperName (upper case) with the argument fields and
  // the parameter record (per argument its has-value byte, then its storage value). result arrives
  // empty and receives the result bytes, or stays empty for NULL. The hook's errors pass to the
  // caller. Without an implementation (this default) there is never a result.
  virtual void CallCustomFunction(const std::string& upperName,
                                  const std::vector<TCustomArgumentField>& fields,
                                  const std::vector<uint8_t>& parameters,
                                  TEngineDataType resultType, TEngineSubType resultSubType,
                                  std::optional<std::vector<uint8_t>>& result) const {
    (void)upperName, (void)fields, (void)parameters, (void)resultType, (void)resultSubType;
    result.reset();
  }
};

// Implemented by the storage engine: the cursor operations behind the table functions of
// expressions (TEXTSEARCH, TEXTOCCURS, LASTAUTOINC) and IN sub-queries. Objects travel as
// THandleObject pointers; the storage engine tells its cursors apart.
class IExpressionCursorServices {
 public:
  virtual ~IExpressionCursorServices() = default;
  // object itself when it is a cursor of the storage engine, else nullptr.
  virtual THandleObject* AsCursor(THandleObject* object) = 0;
  // The name of the table of a cursor (empty for an object that is not a cursor).
  virtual std::string CursorTableName(THandleObject* cursor) = 0;
  // Whether the cursor's full-text index finds searchText in the column's text of the current
  // record (field fieldNo, column columnName, columnLength the field's length).
  virtual bool TextSearch(THandleObject* cursor, int16_t fieldNo, const std::string& columnName,
                          int32_t columnLength, std::string_view columnText,
                          std::string_view searchText) = 0;
  // How often the words of searchText occur in the column's text (columnLength the text's length).
  virtual int32_t TextOccurs(THandleObject* cursor, int16_t fieldNo, const std::string& columnName,
                             int32_t columnLength, std::string_view columnText,
                             std::string_view searchText) = 0;
  // The number of records the cursor sees.
  virtual int64_t GetRecordCount(THandleObject* cursor) = 0;
  // The last auto-increment value the cursor assigned.
  virtual int32_t GetLastAutoIncValue(THandleObject* cursor) = 0;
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
  // The cursor of object when it is a source table of a query, else nullptr.
  virtual THandleObject* SourceTableCursor(THandleObject* object) {
    (void)object;
    return nullptr;
  }
  // The table name of object when it is a source table of a query, else empty.
  virtual std::string SourceTableName(THandleObject* object) {
    (void)object;
    return {};
  }
  // Filters the result of the IN sub-query query by its condition against the outer value and
  // answers the result cursor (whose record count says whether the value is in the result).
  // Errors of the SQL engine pass to the caller. Without an implementation: nullptr (no rows).
  virtual THandleObject* ApplySubQueryFilter(THandleObject* query, const TExpToken& value) {
    (void)query, (void)value;
    return nullptr;
  }
};

// Registration (nullptr removes the implementation).
void RegisterExpressionEngineServices(IExpressionEngineServices* services);
void RegisterSqlExpressionServices(ISqlExpressionServices* services);
void RegisterExpressionCursorServices(IExpressionCursorServices* services);

// The registered implementations, or nullptr.
IExpressionEngineServices* ExpressionEngineServices();
ISqlExpressionServices* SqlExpressionServices();
IExpressionCursorServices* ExpressionCursorServices();

// FindCustomFunction of the registered engine services; false without them.
bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info);
// HasCustomFunctions of the registered engine services; false without them.
bool AnyCustomFunction();
// TableDataExtension of the registered engine services; ".dat" without them.
std::string ExpressionTableDataExtension();

}  // namespace kura
