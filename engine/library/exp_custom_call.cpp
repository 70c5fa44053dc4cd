/*
 * Runs a call to an application function: it evaluates every argument token, adds up the slot
 * sizes, fills one byte record and a parallel list of field descriptions, calls the hook and
 * stores the returned bytes in the token. Arguments go through the general token walk, which comes
 * back here for a nested custom call. All slots are sized before the first is written, because
 * memo bytes are appended behind the last slot and the slot offsets must not move afterwards. A
 * failed call shows only as a NULL token.
 */
#include "engine/library/exp_custom_call.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/cstrings.h"
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_operators.h"
#include "engine/library/expression_services.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// An empty answer from the SQL services falls through to the cursor services, whose answer is
// final even when empty. The column's own TableName is used when there is no source table or when
// neither step returned.
std::string SourceTableName(const TExpToken& column) {
  if (column.SourceTable == nullptr) return column.TableName;
  if (ISqlExpressionServices* sql = SqlExpressionServices(); sql != nullptr) {
    std::string name = sql->SourceTableName(column.SourceTable);
    if (!name.empty()) return name;
  }
  if (IExpressionCursorServices* cursors = ExpressionCursorServices(); cursors != nullptr) {
    return cursors->CursorTableName(column.SourceTable);
  }
  return column.TableName;
}

std::string ArgumentName(const TExpToken& argument, int32_t number) {
  std::string name =
      argument.Kind == tkColumn
          ? SourceTableName(argument) + "_" + argument.ColumnName + "_" + std::to_string(number)
          : "Param_" + std::to_string(number);
  // The limit counts bytes, so the cut position comes from the UTF-8 helper; a plain resize to the
  // limit could split a character.
  name.resize(Utf8CutLength(name, MaxCustomArgumentNameLength));
  return name;
}

// Writes the argument's storage value at slot + 1 and answers its has-value flag. Memo
// references point at bytes appended to the record.
uint8_t WriteArgument(const TExpToken& argument, std::vector<uint8_t>& record, size_t slot) {
  const bool reference = argument.IsLongStorage() || argument.DataType == edtBlob;
  const size_t valueBytes =
      static_cast<size_t>(std::max(0, std::min(argument.Size, argument.DataSize())));
  if (reference) {
    // Bounded by the bytes the token holds as well as by its blob length, with a negative length
    // taken as 0, so the insert stays inside the value.
    const auto length = static_cast<uint32_t>(
        std::min<size_t>(std::max(argument.StorageBlobLength(), 0), valueBytes));
    const size_t at = record.size();
    record.insert(record.end(), argument.Value(), argument.Value() + length);
    // The slot is addressed through record.data() again because the insert may have moved the
    // buffer. For slot 5 with 3 bytes appended at 14, bytes 6 to 9 hold 3 and bytes 10 to 13 hold
    // 14.
    EncodeFixed32(record.data() + slot + 1, length);
    EncodeFixed32(record.data() + slot + 5, static_cast<uint32_t>(at));
  } else {
    std::memcpy(record.data() + slot + 1, argument.Value(),
                std::min(valueBytes, static_cast<size_t>(argument.StorageSize())));
  }
  if (argument.IsNull) return 0;
  if (argument.StorageType() != edtString) return 1;
  if (argument.SubType == estFixedChar) return TokenText(argument).empty() ? 0 : 1;
  // Trailing blanks are removed from the text in the record; a blank text has no value.
  std::string text(TokenText(argument));
  const size_t length = TrimCharRight(text.data(), " ");
  std::memset(record.data() + slot + 1 + length, 0, static_cast<size_t>(argument.Size) - length);
  return length == 0 ? 0 : 1;
}

// Puts the hook's result into the token as a value of its declared type; false when the bytes are
// not one (a fixed-width type needs its exact width; a BCD is rebuilt with the token's places).
bool TakeResult(TExpToken& token, const std::vector<uint8_t>& result) {
  // A width of 0 switches the length check off, which lets a BLOB result have any length.
  const uint16_t width = token.DataType == edtBlob ? 0 : FixedValueSize(token.DataType);
  if (width != 0 && result.size() != width) return false;
  token.SetSize(static_cast<int32_t>(result.size()));
  if (token.DataSize() < token.Size) token.SetDataSize(token.Size);
  if (token.DataType == edtBcd) {
    CurrencyToBcd(token.Scale, token.Value(), BcdToCurrency(result.data()));
  } else {
    std::memcpy(token.Value(), result.data(), result.size());
  }
  return true;
}

}  // namespace

void EvaluateCustomCall(TExpToken& token, const TEvaluationContext& c) {
  token.IsNull = false;
  IExpressionEngineServices* services = ExpressionEngineServices();
  // An unknown name leaves the token NULL before any argument is evaluated, and is looked up again
  // at the next evaluation because nothing is cached.
  if (token.CustomFunction == nullptr) {
    TCustomFunctionInfo info;
    if (!FindCustomFunction(token.Text, info)) {
      SetNullValue(token);
      return;
    }
    token.CustomFunction = info.definition;
  }
  const int32_t count = token.ArgumentCount();
  for (int32_t i = 0; i < count; ++i) EvaluateToken(token.GetArgument(i), c);

  // Each slot is a flag byte plus the storage size: an Integer and a memo reference take 5 + 9 =
  // 14 bytes, with slots at 0 and 5 and memo bytes from 14 on.
  size_t slots = 0;
  for (int32_t i = 0; i < count; ++i) {
    slots += static_cast<size_t>(std::max(token.GetArgument(i)->StorageSize(), 0)) + 1;
  }
  std::vector<uint8_t> record(slots, 0);
  std::vector<TCustomArgumentField> fields;
  size_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TExpToken& argument = *token.GetArgument(i);
    TCustomArgumentField field;
    field.number = static_cast<int16_t>(i + 1);
    field.name = ArgumentName(argument, i + 1);
    field.type = argument.StorageType();
    field.subType = argument.StorageSubType();
    field.size = argument.StorageSize();
    field.scale = argument.Scale;
    // Offset of the flag byte; the value itself starts one byte later.
    field.offset = static_cast<int32_t>(offset);
    // WriteArgument may reallocate record. C++17 evaluates the right side of an assignment first,
    // so record[offset] refers to the buffer as it is after the call.
    record[offset] = WriteArgument(argument, record, offset);
    // Must advance by the same formula as the sizing loop above, or slots would run into the memo
    // bytes.
    offset += static_cast<size_t>(std::max(field.size, 0)) + 1;
    fields.push_back(std::move(field));
  }

  std::optional<std::vector<uint8_t>> result;
  try {
    if (services != nullptr) {
      std::string upperName = token.Text;
      UpperCaseLocale(0, upperName);
      services->CallCustomFunction(upperName, fields, record, token.DataType, token.SubType,
                                   result);
    }
    // Without registered services result stays unset, so the token becomes NULL just as for an
    // empty result or one of the wrong width.
    if (!result || result->empty() || !TakeResult(token, *result)) SetNullValue(token);
  } catch (...) {
    // The application's function failed: its value is NULL and the evaluation goes on.
    SetNullValue(token);
  }
}

void EvaluateCustomFunction(TExpToken* token, const uint8_t* record, THandleObject* context,
                            const TColumnValueFunc& callback, uint32_t locale) {
  EvaluateCustomCall(*token, MakeEvaluationContext(record, context, callback, locale));
}

}  // namespace kura
