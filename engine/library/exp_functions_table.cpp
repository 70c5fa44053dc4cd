// The table functions of expressions: TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT,
// answered by the cursor of the column's (or the token's) source table through the cursor
// services that the storage engine registers.
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_operators.h"
#include "engine/library/expression_services.h"
#include "engine/library/little_endian.h"

namespace kura {

namespace {

// The cursor behind source: a source table's cursor, or source itself when it is a cursor.
THandleObject* CursorOf(THandleObject* source) {
  if (source == nullptr) return nullptr;
  if (ISqlExpressionServices* sql = SqlExpressionServices(); sql != nullptr) {
    if (THandleObject* cursor = sql->SourceTableCursor(source); cursor != nullptr) return cursor;
  }
  IExpressionCursorServices* cursors = ExpressionCursorServices();
  return cursors != nullptr ? cursors->AsCursor(source) : nullptr;
}

}  // namespace

bool EvaluateTableFunction(TExpToken& token, const TEvaluationContext& c) {
  IExpressionCursorServices* cursors = ExpressionCursorServices();
  switch (token.Code) {
    case ecLastAutoInc:
    case ecIdentCurrent: {
      ISqlExpressionServices* sql = SqlExpressionServices();
      THandleObject* cursor = sql != nullptr ? sql->SourceTableCursor(token.SourceTable) : nullptr;
      const int32_t value =
          cursor != nullptr && cursors != nullptr ? cursors->GetLastAutoIncValue(cursor) : 0;
      EncodeFixed32(token.Value(), static_cast<uint32_t>(value));
      return true;
    }
    case ecTextSearch:
    case ecTextOccurs: {
      TExpToken* search = token.GetArgument(0);
      TExpToken* column = token.GetArgument(1);
      EvaluateToken(search, c);
      EvaluateToken(column, c);
      // Until the storage engine registers cursor services with a full-text index there is no
      // cursor to ask: TEXTSEARCH then answers FALSE and TEXTOCCURS 0.
      THandleObject* cursor = column != nullptr ? CursorOf(column->SourceTable) : nullptr;
      if (token.Code == ecTextSearch) {
        const bool found =
            cursor != nullptr && cursors != nullptr &&
            cursors->TextSearch(cursor, column->FieldNo, column->ColumnName, column->Size - 1,
                                TokenText(*column), TokenText(*search));
        SetBooleanValue(token, found);
      } else {
        const std::string_view text = cursor != nullptr ? TokenText(*column) : std::string_view();
        const int32_t count =
            cursor != nullptr && cursors != nullptr
                ? cursors->TextOccurs(cursor, column->FieldNo, column->ColumnName,
                                      static_cast<int32_t>(text.size()), text, TokenText(*search))
                : 0;
        EncodeFixed32(token.Value(), static_cast<uint32_t>(count));
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kura
