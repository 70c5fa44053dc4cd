/*
 * Writes expression values into record fields and turns stored fields into byte strings that can
 * be compared. StoreResultValue looks up the field's descriptor and then takes the way for NULL, a
 * BLOB, a String, or another type, which is copied or converted. AppendResultValueImage reads a
 * field back and adds its image to a string that the caller can build up column by column;
 * ResultValueImage does this for one field alone.
 */
#include "engine/sql/result_values.h"

#include <cstring>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/scratch_bytes.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

[[noreturn]] void raiseStore(TDataCursor& cursor, const std::string& message) {
  TErrorContext context;
  context.errorCode = KURA_SQLEXEC;
  context.message = message;
  context.databaseName = cursor.GetDatabaseName();
  EngineRaiseError(context);
}

// The number of bytes of a value that a BLOB receives: a text ends at its terminator.
size_t blobLength(const TExpToken& token) {
  size_t length = token.Size > 0 ? static_cast<size_t>(token.Size) : 0;
  const bool text =
      token.DataType == edtString || (token.DataType == edtBlob && token.SubType == estMemo);
  // The search for the terminator is bounded by the token's size, so a text that fills it without
  // one is not read past its end. A size of 10 holding "abc" and a zero gives 3.
  if (text && length > 0) length = strnlen(reinterpret_cast<const char*>(token.Value()), length);
  return length;
}

// The bytes of a value as a BLOB receives them.
std::vector<uint8_t> blobBytes(const TExpToken& token) {
  const uint8_t* value = token.Value();
  return std::vector<uint8_t>(value, value + blobLength(token));
}

}  // namespace

void StoreResultValue(TDataCursor& cursor, int16_t field, uint8_t* record, const TExpToken& token) {
  const TFieldDescriptor* d = cursor.FieldValues().GetTableFieldDefinition(field);
  // raiseStore does not return, so d can be used without a check from here on.
  if (d == nullptr) raiseStore(cursor, "Internal error: result column " + std::to_string(field));
  if (token.IsNull) {
    cursor.SetFieldValue(field, record, true, false, nullptr);
    return;
  }
  if (d->type == edtBlob) {
    std::vector<uint8_t> bytes;
    if (token.DataType == edtBlob || token.DataType == edtString) {
      bytes = blobBytes(token);
    } else {
      // Any other type is stored as its text, so the BLOB holds readable characters and not the
      // value's binary form.
      std::string text = token.StringValue();
      bytes.assign(text.begin(), text.end());
    }
    cursor.OpenBlob(field, record, true, false, true, boReadWrite);
    // Old contents are cut to nothing first, since a shorter value would otherwise leave their
    // tail behind. An empty value thus ends as an empty BLOB, not as NULL.
    cursor.TruncateBlob(field, record, true, 0);
    if (!bytes.empty())
      cursor.PutBlob(field, record, true, static_cast<uint32_t>(bytes.size()), bytes.data(), 0);
    uint8_t reference[4];
    // The reference to the open BLOB lies one byte past the field's offset. It is handed back
    // through SetFieldValue so that the field counts as not null.
    std::memcpy(reference, record + d->offset + 1, sizeof reference);
    cursor.SetFieldValue(field, record, false, false, reference);
    return;
  }
  TScratchBytes value(static_cast<size_t>(d->physicalSize) + 64);
  if (d->type == edtString) {
    // Cut to the column's size; the terminator stays.
    const size_t keep = std::min(blobLength(token), static_cast<size_t>(d->physicalSize - 1));
    if (keep > 0) std::memcpy(value.data(), token.Value(), keep);
  } else if (token.DataType == d->type) {
    // The count is held between 0 and the column's size, whatever size the token carries.
    std::memcpy(value.data(), token.Value(),
                std::min<size_t>(static_cast<size_t>(std::max(token.Size, 0)), d->physicalSize));
  } else {
    bool truncated = false;
    if (!ConvertTokenValue(token.DataType, token.Value(), d->type, d->physicalScale, value.data(),
                           truncated)) {
      raiseStore(cursor, "The value of result column " + d->name + " cannot be stored");
    }
  }
  cursor.SetFieldValue(field, record, false, false, value.data());
}

void AppendResultValueImage(TDataCursor& cursor, int16_t field, uint8_t* record,
                            std::string& image) {
  const TFieldDescriptor* d = cursor.FieldValues().GetTableFieldDefinition(field);
  if (d == nullptr) return;
  bool isNull = false;
  // Grouping calls this for every row: the value goes through a buffer on the stack.
  TScratchBytes buffer(static_cast<size_t>(d->physicalSize) + 1);
  uint8_t* value = buffer.data();
  cursor.GetFieldValue(field, record, isNull, value);
  if (isNull) {
    // A NULL is this single byte, without the end mark; any other value starts with 1, so an empty
    // String and NULL stay different.
    image += '\0';
    return;
  }
  image += '\1';
  if (d->type == edtBlob) {
    int32_t reference;
    std::memcpy(&reference, value, sizeof reference);
    // A stored BLOB is opened for the read; a copy the row holds open already is read as it is.
    const bool open = reference >= 0;
    const uint32_t size =
        open ? cursor.OpenBlob(field, record) : cursor.GetBlobSize(field, record, true);
    std::vector<uint8_t> bytes(size);
    try {
      if (size > 0) cursor.GetBlob(field, record, true, size, bytes.data(), 0);
    } catch (...) {
      // The BLOB opened above is freed on failure too, before the error goes on.
      if (open) cursor.FreeBlob(field, record);
      throw;
    }
    if (open) cursor.FreeBlob(field, record);
    // The length goes first because the contents may hold any byte, the end mark included: "abc"
    // becomes 3:abc.
    image += std::to_string(size) + ':';
    image.append(bytes.begin(), bytes.end());
  } else if (d->type == edtString) {
    image.append(reinterpret_cast<const char*>(value),
                 strnlen(reinterpret_cast<const char*>(value), d->physicalSize));
  } else {
    image.append(reinterpret_cast<const char*>(value), d->physicalSize);
  }
  image += '\xff';  // ends the column, so that two columns cannot run into each other
}

std::string ResultValueImage(TDataCursor& cursor, int16_t field, uint8_t* record) {
  std::string image;
  AppendResultValueImage(cursor, field, record, image);
  return image;
}

}  // namespace kura
