/*
 * Presents one engine record as a dataset by answering the framework's calls from a cursor and two
 * record pointers. Opening builds the field definitions from the cursor, notes the key fields of
 * its index and binds the fields. Reads and writes then pick a buffer through
 * GetActiveRecordBuffer and go to the cursor or to its field values, depending on the field mode.
 * The wrapper sets cursor, mode and buffers before it opens or refreshes the dataset, and brackets
 * changes with BeginEdit and EndEdit.
 */
#include "engine/components/kura_record_dataset.h"

#include <algorithm>

#include "engine/storage/cursor/data_cursor.h"

namespace kura {

// ---- TKuraRecordDataSet ----

bool TKuraRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  buffer = State() == dsOldValue ? oldRecordBuffer_ : recordBuffer_;
  return buffer != nullptr;
}

// Moves only position_; the buffer argument is ignored because AllocRecordBuffer hands out the
// caller's record itself. From 0, gmNext gives 1 and grOK, the next gives 2 and grEOF, and further
// calls stay at 2; gmPrior from there returns to 1 with grOK.
TGetResult TKuraRecordDataSet::GetRecord(TRecordBuffer, TGetMode mode, bool) {
  if (cursor_ == nullptr) return grError;
  switch (mode) {
    case gmCurrent:
      return position_ == 1 ? grOK : position_ == 2 ? grEOF : grBOF;
    case gmNext:
      position_ = std::min(position_ + 1, 2);
      return position_ == 1 ? grOK : grEOF;
    case gmPrior:
      position_ = std::max(position_ - 1, 0);
      return position_ < 1 ? grBOF : grOK;
  }
  return grError;
}

size_t TKuraRecordDataSet::GetRecordSize() {
  return cursor_ == nullptr ? 0 : cursor_->RecordSize();
}

void TKuraRecordDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (cursor_ == nullptr) return;
  TFieldValues& values = cursor_->FieldValues();
  const int count = tableFieldMode_ ? static_cast<int>(values.GetFieldCount())
                                    : static_cast<int>(cursor_->CursorFields().size());
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor* descriptor = tableFieldMode_ ? values.GetTableFieldDefinition(n)
                                                         : &values.GetFieldDefinitionByPosition(n);
    if (descriptor == nullptr || descriptor->hidden != 0) continue;
    TFieldDescription description = GetFieldDescriptor(*descriptor);
    // The number is the position in the cursor or table, not among the visible fields: with field
    // 2 of three hidden, the definitions carry 1 and 3. GetFieldData and SetFieldData pass it back
    // to the engine unchanged.
    description.fieldNo = n;
    AddFieldDesc(description);
  }
}

void TKuraRecordDataSet::InternalOpen() {
  if (cursor_ == nullptr) return;
  FieldDefs().SetUpdated(false);
  UpdateFieldDefs();
  const int slot = cursor_->CurrentIndex();
  // A current index outside the slots, such as -1, falls back to slot 0.
  const TIndexDescriptor& index =
      cursor_->GetIndexDefinition(slot >= 0 && slot < kIndexSlotCount ? slot : 0);
  indexFieldNumbers_.assign(index.fieldNumbers.begin(),
                            index.fieldNumbers.begin() + index.keyFieldCount);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  position_ = 0;
}

void TKuraRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  indexFieldNumbers_.clear();
}

bool TKuraRecordDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = nullptr;
  // Fields numbered below 1 have no place in the record and read as null, as does any field
  // without a cursor or buffer.
  if (cursor_ == nullptr || field->FieldNo() < 1 || !GetActiveRecordBuffer(record)) return false;
  bool isNull = true;
  auto* value = static_cast<uint8_t*>(buffer);
  if (tableFieldMode_) {
    cursor_->FieldValues().GetTableFieldValue(field->FieldNo(), record, isNull, value);
  } else {
    cursor_->GetFieldValue(field->FieldNo(), record, isNull, value);
  }
  return !isNull;
}

void TKuraRecordDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return;
  // A field numbered below 1 stores nothing here, but its change is still announced below.
  if (field->FieldNo() > 0) {
    const auto* value = static_cast<const uint8_t*>(buffer);
    if (tableFieldMode_) {
      cursor_->FieldValues().SetTableFieldValue(field->FieldNo(), record, false, value);
    } else {
      cursor_->SetFieldValue(field->FieldNo(), record, false, false, value);
    }
  }
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TKuraRecordDataSet::SetStateFieldValue(TDataSetState state, TField* field,
                                            const Variant& value) {
  // Old values are read-only: an attempt to set one is dropped without an error.
  if (state == dsOldValue) return;
  TDataSet::SetStateFieldValue(state, field, value);
}

bool TKuraRecordDataSet::GetIsIndexField(TField* field) {
  return std::find(indexFieldNumbers_.begin(), indexFieldNumbers_.end(), field->FieldNo()) !=
         indexFieldNumbers_.end();
}

// ---- TKuraRecord ----

TKuraRecord::TKuraRecord() : dataSet_(std::make_unique<TKuraRecordDataSet>(nullptr)) {}

TKuraRecord::~TKuraRecord() = default;

void TKuraRecord::Attach(TDataCursor* cursor, int32_t recordNumber, bool tableFieldMode,
                         TRecordBuffer oldRecord, TRecordBuffer record) {
  TKuraRecordDataSet& dataSet = *dataSet_;
  // Compared before the setters below overwrite the cursor and mode the dataset was opened with.
  const bool reopen = dataSet.Active() &&
                      (dataSet.Cursor() != cursor || dataSet.TableFieldMode() != tableFieldMode);
  // Another cursor or field mode means other fields: the dataset opens afresh on them.
  if (reopen) dataSet.Close();
  dataSet.SetCursor(cursor);
  dataSet.SetRecordNumber(recordNumber);
  dataSet.SetTableFieldMode(tableFieldMode);
  dataSet.SetOldRecordBuffer(oldRecord);
  dataSet.SetRecordBuffer(record);
  if (dataSet.Active()) {
    dataSet.Refresh();
  } else {
    dataSet.Open();
  }
}

void TKuraRecord::BeginEdit() { dataSet_->Edit(); }

// Cancel is reached only when no field was modified, so there is no written value it would have to
// take back.
void TKuraRecord::EndEdit() {
  if (dataSet_->State() != dsEdit) return;
  if (dataSet_->Modified()) {
    dataSet_->Post();
  } else {
    dataSet_->Cancel();
  }
}

bool TKuraRecord::IsEditing() const { return dataSet_->State() == dsEdit; }

}  // namespace kura
