// TKuraDataSet: Locate and Lookup through the cursor's search.
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "engine/library/engine_error.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

constexpr std::string_view SNoLocateFields = "No fields specified for locate";
constexpr std::string_view STooManyLocateFields = "Too many fields for locate";
constexpr std::string_view SLocateBlobField = "Blob field '%s' not allowed in locate or lookup";
constexpr std::string_view SLocateValueCount = "Locate was given %s values for %s fields";

}  // namespace

// Shared search of Locate and Lookup. It leaves the found record in TempBuffer() and does not
// resync the dataset's window; that is up to the caller.
bool TKuraDataSet::LocateRecord(std::string_view keyFields, const Variant& keyValues,
                                TLocateOptions options) {
  CheckBrowseMode();
  // The search moves the cursor away from the dataset's current record, so the position is
  // declared stale beforehand, whatever the outcome.
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) DatabaseError(std::string(SNoLocateFields), this);
  if (fields.size() > kMaxLocateFields) DatabaseError(std::string(STooManyLocateFields), this);
  // One value for each field: a value left over, or a field without one, would search for
  // something else than the caller asked for.
  const size_t valueCount = keyValues.IsArray() ? keyValues.ArrayCount() : 1;
  // A single value that is not an array counts as one. Three fields with an array of two values
  // end here with an error.
  if (valueCount != fields.size()) {
    DatabaseErrorFmt(SLocateValueCount, {std::to_string(valueCount), std::to_string(fields.size())},
                     this);
  }

  // The values are put into a record of their own through the fields, in dsFilter.
  std::vector<uint8_t> values(BufferSize(), 0);
  std::vector<int16_t> numbers;
  int partialLength = 0;
  {
    // While filterRecordBuffer_ points at the local record, field writes go there and not into the
    // current row. The old pointer must come back on both ways out, because the local record dies
    // with this call.
    const TRecordBuffer saved = filterRecordBuffer_;
    TTempStateScope filling(*this, dsFilter);
    filterRecordBuffer_ = values.data();
    try {
      cursor_->ClearRecordBuffer(values.data());
      for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        const Variant& value = keyValues.IsArray() ? keyValues[i] : keyValues;
        if (field->IsBlob()) DatabaseErrorFmt(SLocateBlobField, {field->DisplayName()}, this);
        // A null or empty value clears its field, so the search compares with a null column.
        if (value.IsNull() || value.IsEmpty()) {
          field->Clear();
        } else if (field->DataType() == ftLargeint) {
          field->SetValue(Variant(value.AsInt64()));
        } else {
          field->SetValue(value);
        }
      }
      TField* last = fields.back();
      if (options.Contains(loPartialKey) &&
          (last->DataType() == ftString || last->DataType() == ftWideString)) {
        // Only the last field can match partially, and only if it is a string. The length is in
        // characters, not bytes: "café" gives 4 although UTF-8 stores it in 5 bytes. The text is
        // read back through the field, so this must happen before filterRecordBuffer_ is restored.
        partialLength = static_cast<int>(Utf8CharCount(last->AsString()));
      }
    } catch (...) {
      filterRecordBuffer_ = saved;
      throw;
    }
    filterRecordBuffer_ = saved;
  }
  // The cursor wants its own column numbers, looked up by name and kept in the order of the
  // caller's fields. A field without a positive FieldNo() has no table column to search and raises
  // the field-not-found error.
  for (TField* field : fields) {
    const TFieldDescriptor* table =
        field->FieldNo() > 0 ? cursor_->FieldValues().FindTableFieldDefinition(field->FieldName())
                             : nullptr;
    if (table == nullptr) DatabaseErrorFmt(SFieldNotFound, {field->FieldName()}, this);
    numbers.push_back(table->number);
  }
  return cursor_->Locate(static_cast<int>(numbers.size()), numbers.data(), TempBuffer(),
                         partialLength, options.Contains(loCaseInsensitive), values.data());
}

bool TKuraDataSet::Locate(std::string_view keyFields, const Variant& keyValues,
                          TLocateOptions options) {
  // The before-scroll event fires even if nothing is found; the after-scroll event follows only a
  // successful move.
  DoBeforeScroll();
  if (!LocateRecord(keyFields, keyValues, options)) return false;
  try {
    Resync(TResyncMode{rmExact, rmCenter});
  } catch (const EKuraEngineError& error) {
    // The record can be found and yet not be available to the resync. That counts as not found;
    // other engine errors go on to the caller.
    if (error.ErrorCode() != KURA_NOCURRREC) throw;
    CursorPosChanged();
    return false;
  }
  DoAfterScroll();
  return true;
}

// Runs without scroll events and with no locate options, so neither partial nor case-insensitive
// matching applies. Nothing found gives a Null variant.
Variant TKuraDataSet::Lookup(std::string_view keyFields, const Variant& keyValues,
                             std::string_view resultFields) {
  if (!LocateRecord(keyFields, keyValues, TLocateOptions())) return Variant::Null();
  // The found record is in the spare buffer; the dataset's window stays where it was.
  TTempStateScope reading(*this, dsCalcFields);
  // Calculated fields have to be worked out for the found record before the result is read, since
  // resultFields may name one of them.
  CalculateFields(TempBuffer());
  return FieldValues(resultFields);
}

}  // namespace kura
