/*
 * Hands a dataset's BLOB values out as streams or as whole copies, and turns engine field
 * descriptions into framework field definitions. Reading and closing a BLOB first ask the
 * descendant's GetActiveRecordBuffer which record is meant, and do nothing without a cursor or a
 * record. GetBlobFieldData pairs its OpenBlob with a FreeBlob on both the normal and the failing
 * path.
 */
#include "engine/components/kura_base_dataset.h"

#include <cstring>

#include "engine/components/kura_blob_stream.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/field_kinds.h"

namespace kura {

void TKuraBaseDataSet::AddFieldDesc(const TFieldDescription& description) {
  if (description.dataType == ftUnknown) return;
  TFieldDef* def = FieldDefs().Add(description.name, description.dataType, description.size,
                                   description.required && description.dataType != ftAutoInc);
  def->SetFieldNo(description.fieldNo);
}

std::unique_ptr<TStream> TKuraBaseDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (blob == nullptr) throw EInvalidCast();
  return std::make_unique<TKuraBlobStream>(blob, mode);
}

size_t TKuraBaseDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return 0;
  const bool tableFields = TableFieldMode();
  const uint32_t size = cursor_->OpenBlob(fieldNo, record, false, false, tableFields, boRead);
  uint32_t copied = 0;
  try {
    // The buffer grows but does not shrink: a 100-byte buffer stays at 100 for a 40-byte BLOB, so
    // callers must go by the returned count, not by buffer.size().
    if (buffer.size() < size) buffer.resize(size);
    copied = cursor_->GetBlob(fieldNo, record, tableFields, size, buffer.data(), 0);
  } catch (...) {
    cursor_->FreeBlob(fieldNo, record, tableFields);
    throw;
  }
  cursor_->FreeBlob(fieldNo, record, tableFields);
  return copied;
}

void TKuraBaseDataSet::CloseBlob(TField* field) {
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return;
  cursor_->FreeBlob(field->FieldNo(), record, TableFieldMode());
}

void TKuraBaseDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  // dest must have room for BcdNativeSize bytes, because the clearing happens before the inherited
  // conversion writes its result.
  if (toNative && field->DataType() == ftBCD) std::memset(dest, 0, BcdNativeSize);
  TDataSet::DataConvert(field, source, dest, toNative);
}

}  // namespace kura
