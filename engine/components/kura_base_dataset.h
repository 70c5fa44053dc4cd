// TKuraBaseDataSet: the common base of the engine's framework datasets. It holds the engine cursor
// a dataset works on (none while closed) and gives its descendants what they share: the record
// buffer that field access uses now (GetActiveRecordBuffer), field definitions made from the
// engine's field descriptions (AddFieldDesc), and the BLOB access of a field in that buffer
// (streams, whole values, closing).
//
// Not thread-safe: one thread uses a dataset at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/kura_field_types.h"
#include "platform/dataset/dataset.h"

namespace kura {

class TDataCursor;

class TKuraBaseDataSet : public TDataSet {
 public:
  explicit TKuraBaseDataSet(TComponent* owner) : TDataSet(owner) {}

  // The engine cursor while open, else nullptr.
  TDataCursor* Cursor() const { return cursor_; }

  // The record buffer that field access uses in the current state; false when there is none.
  virtual bool GetActiveRecordBuffer(TRecordBuffer& buffer) = 0;
  // Adds a field definition of description's name, type, size and field number, required unless
  // the field is an auto-increment one; nothing for an unknown type.
  virtual void AddFieldDesc(const TFieldDescription& description);
  // Whether BLOB fields are reached as the table's own fields rather than the cursor's.
  virtual bool TableFieldMode() const { return false; }
  // Whether a BLOB stream for writing outside the edit states raises (true) or quietly becomes a
  // read stream (false).
  virtual bool RefusesBlobWritesOutsideEdits() const { return false; }

  // A BLOB field's value as a BLOB stream (kura_blob_stream.h); a field that is not a BLOB field
  // raises EInvalidCast.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // The whole BLOB of field fieldNo in the active buffer, read at once; buffer grows to hold it.
  // Answers its size (0 without an active buffer).
  size_t GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) override;
  // Drops this dataset's use of the field's BLOB in the active buffer.
  void CloseBlob(TField* field) override;
  // The BCD native form is written whole: its 34 bytes are zeroed before the conversion.
  void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;

 protected:
  TDataCursor* cursor_ = nullptr;
};

}  // namespace kura
