#include "engine/storage/engine_object/engine_errors.h"

#include "engine/library/engine_error_codes.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/engine_object/engine_errors_table.h"

namespace kura {

namespace {

// Appends the value of one context field: texts as they are, numbers as unsigned decimals.
void appendField(std::string& out, TErrorField field, const TErrorContext& context) {
  auto number = [&out](int32_t value) { out += std::to_string(static_cast<uint32_t>(value)); };
  switch (field) {
    case TErrorField::Server:
      out += context.serverName;
      break;
    case TErrorField::User:
      out += context.userName;
      break;
    case TErrorField::Database:
      out += context.databaseName;
      break;
    case TErrorField::Table:
      out += context.tableName;
      break;
    case TErrorField::Field:
      out += context.fieldName;
      break;
    case TErrorField::Index:
      out += context.indexName;
      break;
    case TErrorField::Message:
      out += context.message;
      break;
    case TErrorField::Procedure:
      out += context.procedureName;
      break;
    case TErrorField::Event:
      out += context.eventName;
      break;
    case TErrorField::Line:
      number(context.line);
      break;
    case TErrorField::Column:
      number(context.column);
      break;
    case TErrorField::SystemCode:
      number(context.osErrorCode);
      break;
    case TErrorField::SessionId:
      number(context.sessionId);
      break;
  }
}

}  // namespace

std::string FormatErrorMessage(uint16_t code, const TErrorContext& context) {
  const TErrorTableEntry* entry = FindErrorEntry(code);
  if (entry == nullptr || entry->format == nullptr) return kUnknownErrorText;
  // The table's placeholders are exactly %s and %u, one per field (checked where the table is
  // defined), so the format is filled here without printf and whatever the names hold.
  std::string text;
  size_t nextField = 0;
  for (const char* p = entry->format; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && nextField < entry->fieldCount) {
      appendField(text, entry->fields[nextField++], context);
      ++p;
    } else {
      text += *p;
    }
  }
  text.resize(Utf8CutLength(text, kMaxErrorMessageLength));
  return text;
}

std::string ErrorName(uint16_t code) {
  const TErrorTableEntry* entry = FindErrorEntry(code);
  return entry == nullptr ? std::string() : std::string(entry->name);
}

uint16_t ErrorCodeOf(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const EKuraEngineError*>(&error)) {
    return engineError->ErrorCode();
  }
  return KURA_OSUNKNOWN;
}

}  // namespace kura
