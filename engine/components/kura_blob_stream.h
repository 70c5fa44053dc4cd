// TKuraBlobStream: the stream an engine dataset hands out for a BLOB field of its active record
// buffer. It opens the field's BLOB in the cursor (sharing a BLOB already open in that buffer) and
// reads and writes the cursor's copy of the value; the copy reaches the table when the record is
// posted.
//
// A stream made while the dataset has no active buffer stays closed: it reads and writes nothing.
// A write stream outside the edit states raises "Dataset is not in edit or insert mode" on a
// cursor dataset; on a record dataset it becomes a read stream, whose writes answer 0 (so that
// WriteBuffer raises instead of losing the bytes). Positions and sizes above 2,147,483,647, the
// longest BLOB, raise EStreamError before the cursor is asked. A stream that changed the BLOB
// marks its field modified; the BLOB then stays open until the record is posted or cancelled.
//
// Not thread-safe: used with its dataset by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dataset/db_types.h"
#include "platform/dataset/memory_stream.h"

namespace kura {

class TBlobField;
class TKuraBaseDataSet;

// The longest BLOB, and so the largest position and size of a BLOB stream.
inline constexpr int64_t kMaxBlobStreamSize = 2147483647;

class TKuraBlobStream : public TStream {
 public:
  // Opens field's BLOB in its dataset's active buffer for mode. Raises EInvalidCast when the
  // field's dataset is not an engine dataset, and the errors above.
  TKuraBlobStream(TBlobField* field, TBlobStreamMode mode);
  // Drops the stream's use of the BLOB unless it changed it; a change is told to the dataset's
  // controls. Errors go to the dataset's InternalHandleException.
  ~TKuraBlobStream() override;
  TKuraBlobStream(const TKuraBlobStream&) = delete;
  TKuraBlobStream& operator=(const TKuraBlobStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  // The new position, which may lie past the end of the BLOB.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Grows the BLOB with zeros or cuts it.
  void SetSize(int64_t size) override;

  bool Opened() const { return opened_; }

 private:
  // Raises EStreamError unless 0 <= value <= kMaxBlobStreamSize.
  static void checkRange(int64_t value);

  TBlobField* field_;
  TKuraBaseDataSet* dataSet_;
  TRecordBuffer record_ = nullptr;
  int fieldNo_ = 0;
  bool opened_ = false;
  bool writable_ = false;
  bool modified_ = false;
  int64_t position_ = 0;
};

}  // namespace kura
