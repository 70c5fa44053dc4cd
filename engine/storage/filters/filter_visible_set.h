// TFilterVisibleSet: the visible set of a local cursor as its filters keep it: the bitmaps rebuilt
// and intersected, the key list rebuilt and kept up to date as the cursor writes, and a record read
// tested against the filters while their bitmaps are stale. TDataCursor::filterState makes it; the
// cursor's navigation reaches it through TVisibleSet.
//
// Thread-safety: used by one thread at a time, like the cursor that owns it.
#pragma once

#include <cstdint>

#include "engine/storage/cursor/visible_set.h"

namespace kura {

class TDataCursor;

class TFilterVisibleSet final : public TVisibleSet {
 public:
  // A set with no filters for cursor, which owns it.
  explicit TFilterVisibleSet(TDataCursor& cursor) : cursor_(cursor) {}

  void Refresh(bool rebuild) override;
  void RecordWritten(uint32_t n, bool present) override;
  bool IsRecordVisible(uint32_t n, const uint8_t* record, bool deleted) override;

 private:
  TDataCursor& cursor_;
};

}  // namespace kura
