// TCursorExpressionServices: the cursor operations behind the table functions of expressions
// (TEXTSEARCH, TEXTOCCURS, the record count, the last auto-increment value), answered by the
// storage engine's cursors. A column's source table is the cursor that evaluates the expression
// (computed fields now, filters and statements later); the engine registers the one instance at
// start-up.
//
// Thread-safety: holds no state; each call uses the cursor it is given, which belongs to the
// calling thread.
#pragma once

#include "engine/library/expression_services.h"

namespace kura {

class TCursorExpressionServices final : public IExpressionCursorServices {
 public:
  // The one instance that the engine registers.
  static TCursorExpressionServices& Instance();

  THandleObject* AsCursor(THandleObject* object) override;
  std::string CursorTableName(THandleObject* cursor) override;
  bool TextSearch(THandleObject* cursor, int16_t fieldNo, const std::string& columnName,
                  int32_t columnLength, std::string_view columnText,
                  std::string_view searchText) override;
  int32_t TextOccurs(THandleObject* cursor, int16_t fieldNo, const std::string& columnName,
                     int32_t columnLength, std::string_view columnText,
                     std::string_view searchText) override;
  int64_t GetRecordCount(THandleObject* cursor) override;
  int32_t GetLastAutoIncValue(THandleObject* cursor) override;
};

}  // namespace kura
