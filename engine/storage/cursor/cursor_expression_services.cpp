/*
 * The calls that ask about a table cast the generic handle they are given to a data cursor and
 * forward to that cursor's own method. A handle that is null or of another type gets a neutral
 * answer (empty name, false or 0) instead of an error. The searches and the record count also need
 * the cursor open; the name and the last auto-increment value do not.
 */
#include "engine/storage/cursor/cursor_expression_services.h"

#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

// A null object casts to null as well, so callers need only one test for both cases.
TDataCursor* cursorOf(THandleObject* object) { return dynamic_cast<TDataCursor*>(object); }

// The column's text as long as the evaluator says it is (never past the text it gave).
std::string_view columnTextOf(std::string_view text, int32_t length) {
  // With a 10-byte text, length 4 gives the first 4 bytes, while 12 or -1 gives all 10. The view
  // still points into the caller's text.
  if (length >= 0 && static_cast<size_t>(length) < text.size()) return text.substr(0, length);
  return text;
}

}  // namespace

TCursorExpressionServices& TCursorExpressionServices::Instance() {
  static TCursorExpressionServices instance;
  return instance;
}

THandleObject* TCursorExpressionServices::AsCursor(THandleObject* object) {
  return cursorOf(object);
}

std::string TCursorExpressionServices::CursorTableName(THandleObject* cursor) {
  TDataCursor* found = cursorOf(cursor);
  return found != nullptr ? found->TableName() : std::string();
}

bool TCursorExpressionServices::TextSearch(THandleObject* cursor, int16_t /*fieldNo*/,
                                           const std::string& columnName, int32_t columnLength,
                                           std::string_view columnText,
                                           std::string_view searchText) {
  TDataCursor* found = cursorOf(cursor);
  // The null test must come first, as Open() is called through the pointer.
  if (found == nullptr || !found->Open()) return false;
  return found->TextSearch(columnName, columnTextOf(columnText, columnLength), searchText);
}

int32_t TCursorExpressionServices::TextOccurs(THandleObject* cursor, int16_t /*fieldNo*/,
                                              const std::string& columnName, int32_t columnLength,
                                              std::string_view columnText,
                                              std::string_view searchText) {
  TDataCursor* found = cursorOf(cursor);
  if (found == nullptr || !found->Open()) return 0;
  return found->TextOccurs(columnName, columnTextOf(columnText, columnLength), searchText);
}

int64_t TCursorExpressionServices::GetRecordCount(THandleObject* cursor) {
  TDataCursor* found = cursorOf(cursor);
  // && binds tighter than ?:, so both tests guard the count.
  return found != nullptr && found->Open() ? found->GetRecordCount() : 0;
}

int32_t TCursorExpressionServices::GetLastAutoIncValue(THandleObject* cursor) {
  TDataCursor* found = cursorOf(cursor);
  return found != nullptr ? static_cast<int32_t>(found->GetLastAutoIncValue()) : 0;
}

}  // namespace kura
