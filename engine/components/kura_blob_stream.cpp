/*
 * Gives stream access to one BLOB of a dataset's active record buffer by passing reads, writes and
 * size changes on to the cursor. The constructor decides whether to open the BLOB or join the one
 * the current edit already holds open, and whether writing is allowed. The stream keeps its own
 * position and hands it to the cursor with each transfer, after checkRange has made sure it fits
 * 32 bits. The destructor mirrors the constructor: it frees the BLOB unless the field now counts
 * as modified, then announces the change.
 */
#include "engine/components/kura_blob_stream.h"

#include <algorithm>
#include <string>

#include "engine/components/kura_base_dataset.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

constexpr std::string_view SBlobStreamTooFar =
    "BLOB の位置または大きさ %s は上限の 2147483647 バイトを超えています";

bool editsRecord(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

}  // namespace

void TKuraBlobStream::checkRange(int64_t value) {
  if (value < 0) throw EStreamError(std::string(SNegativePosition));
  if (value > kMaxBlobStreamSize) {
    throw EStreamError(FormatText(SBlobStreamTooFar, {std::to_string(value)}));
  }
}

TKuraBlobStream::TKuraBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field),
      dataSet_(dynamic_cast<TKuraBaseDataSet*>(field->DataSet())),
      fieldNo_(field->FieldNo()) {
  // The cast ran in the initializer list, so it is tested before dataSet_ is first used; field
  // itself must not be null.
  if (dataSet_ == nullptr) throw EInvalidCast();
  TDataCursor* cursor = dataSet_->Cursor();
  if (cursor == nullptr || !dataSet_->GetActiveRecordBuffer(record_) || record_ == nullptr) return;
  const TDataSetState state = dataSet_->State();
  // In these two states the active buffer is not the one being edited, so the field's Modified
  // flag says nothing about its BLOB and the stream opens a use of its own.
  const bool apart = state == dsFilter || state == dsOldValue;
  if (apart || !field_->Modified()) {
    uint8_t openMode = boRead;
    if (mode != bmRead) {
      // Tested before the state, so a read-only field raises even where the stream would otherwise
      // just become a read stream.
      if (field_->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field_->DisplayName()}, dataSet_);
      if (editsRecord(state)) {
        openMode = boReadWrite;
      } else if (dataSet_->RefusesBlobWritesOutsideEdits()) {
        DatabaseError(std::string(SNotEditing), dataSet_);
      } else {
        // Changing mode also keeps the truncation below from running on a BLOB opened for reading.
        mode = bmRead;
      }
    }
    cursor->OpenBlob(fieldNo_, record_, false, false, dataSet_->TableFieldMode(), openMode);
    writable_ = openMode == boReadWrite;
  } else {
    // The BLOB this edit changed is still open for writing: the stream works on it.
    writable_ = true;
  }
  opened_ = true;
  if (mode == bmWrite) {
    try {
      cursor->TruncateBlob(fieldNo_, record_, dataSet_->TableFieldMode(), 0);
    } catch (...) {
      // No destructor runs for an object whose constructor throws, so a use taken above is given
      // back here. A BLOB joined from the current edit is left open.
      if (apart || !field_->Modified()) {
        cursor->FreeBlob(fieldNo_, record_, dataSet_->TableFieldMode());
      }
      throw;
    }
    modified_ = true;
  }
}

TKuraBlobStream::~TKuraBlobStream() {
  if (!opened_) return;
  try {
    // Must come before the test below: a changed BLOB then counts as modified and stays open for
    // the post.
    if (modified_) field_->SetModified(true);
    const TDataSetState state = dataSet_->State();
    if (state == dsFilter || state == dsOldValue || !field_->Modified()) {
      dataSet_->Cursor()->FreeBlob(fieldNo_, record_, dataSet_->TableFieldMode());
    }
    if (modified_) dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (const std::exception& error) {
    // An exception that left a destructor would end the program, so it is handed to the dataset
    // instead.
    dataSet_->InternalHandleException(error);
  }
}

size_t TKuraBlobStream::Read(void* buffer, size_t count) {
  if (!opened_ || count == 0) return 0;
  checkRange(position_);
  // A larger request is cut to the limit, so callers must go by the returned count.
  const auto n = static_cast<uint32_t>(std::min<size_t>(count, kMaxBlobStreamSize));
  const uint32_t copied =
      dataSet_->Cursor()->GetBlob(fieldNo_, record_, dataSet_->TableFieldMode(), n,
                                  static_cast<uint8_t*>(buffer), static_cast<uint32_t>(position_));
  position_ += copied;
  return copied;
}

size_t TKuraBlobStream::Write(const void* buffer, size_t count) {
  if (!opened_ || !writable_) return 0;
  checkRange(position_);
  // The subtraction cannot go negative because position_ was just checked. At position 2147483640
  // there is room for 7 bytes; a write of 8 raises before the cursor is touched.
  if (count > static_cast<size_t>(kMaxBlobStreamSize - position_)) {
    checkRange(kMaxBlobStreamSize + 1);
  }
  dataSet_->Cursor()->PutBlob(fieldNo_, record_, dataSet_->TableFieldMode(),
                              static_cast<uint32_t>(count), static_cast<const uint8_t*>(buffer),
                              static_cast<uint32_t>(position_));
  position_ += static_cast<int64_t>(count);
  modified_ = true;
  return count;
}

int64_t TKuraBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = Size();
  // Both terms lie within 64 bits only while the offset stays far from the limits.
  if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) {
    checkRange(offset < 0 ? -1 : kMaxBlobStreamSize + 1);
  }
  const int64_t position = base + offset;
  // position_ changes only after this check: from position 5, an offset of -8 gives -3 and raises,
  // and the stream stays at 5.
  checkRange(position);
  position_ = position;
  return position_;
}

int64_t TKuraBlobStream::Size() {
  if (!opened_) return 0;
  return dataSet_->Cursor()->GetBlobSize(fieldNo_, record_, dataSet_->TableFieldMode());
}

void TKuraBlobStream::SetSize(int64_t size) {
  checkRange(size);
  if (!opened_ || !writable_) return;
  const int64_t current = Size();
  TDataCursor* cursor = dataSet_->Cursor();
  if (size > current) {
    // Writing no bytes at the new end is what grows the BLOB: going from 10 to 25 puts 0 bytes at
    // offset 25. position_ is not moved by growing or cutting.
    cursor->PutBlob(fieldNo_, record_, dataSet_->TableFieldMode(), 0, nullptr,
                    static_cast<uint32_t>(size));
  } else if (size < current) {
    cursor->TruncateBlob(fieldNo_, record_, dataSet_->TableFieldMode(),
                         static_cast<uint32_t>(size));
  } else {
    return;
  }
  modified_ = true;
}

}  // namespace kura
