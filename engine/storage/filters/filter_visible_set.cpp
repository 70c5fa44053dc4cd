/*
 * Keeps three things in step for a filtered cursor: one bitmap for each filter, the cursor's
 * combined visible_ bitmap, and the key list when the cursor uses one. Refresh recomputes the
 * whole set, while RecordWritten updates it for a single record without rebuilding.
 * IsRecordVisible checks a record as it is read and can only take it out of the set. The stale
 * flag links them: while it is set, reads test records again, until a Refresh rebuilds the filters
 * and clears it.
 */
#include "engine/storage/filters/filter_visible_set.h"

#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/tables/data_file.h"

namespace kura {

void TFilterVisibleSet::Refresh(bool rebuild) {
  if (!AnyActive()) return;
  TDataCursor& cursor = cursor_;
  if (rebuild || stale) {
    stale = false;
    for (auto& f : list) cursor.buildFilter(*f);
  }
  cursor.computeVisibleSet();
  if (cursor.keyListInUse()) {
    cursor.buildKeyList();
    cursor.filteredCount_ = static_cast<uint32_t>(keyList.Count());
  } else {
    keyList.Clear();
    cursor.filteredCount_ = cursor.visible_.CountSetBits();
  }
  // The range covers the whole filtered set, counted from 1. With no visible record it becomes 1
  // to 0, which is empty.
  cursor.rangeStart_ = 1;
  cursor.rangeEnd_ = cursor.filteredCount_;
}

void TFilterVisibleSet::RecordWritten(uint32_t n, bool present) {
  TDataCursor& cursor = cursor_;
  const uint32_t slots = cursor.table_->DataFile()->GetUnitCount();
  std::vector<uint8_t> stored;
  if (present) cursor.readStoredRecord(n, stored);
  const bool exists = present && !stored.empty() && stored[kRecordStatusOffset] == 0;
  TFilterBuilder builder(cursor, useIndexes);
  bool visible = exists;
  for (auto& f : list) {
    if (!f->IsActive) continue;
    // The bitmap is resized before n is checked, so it follows the table's growth even when n lies
    // outside it.
    f->Bitmap.SetSize(slots);
    if (n < 1 || n > slots) continue;
    // A filter applied after others tests only records that passed those.
    bool passes = exists && (!f->ApplyAfterOthers || visible) &&
                  builder.TestRecord(stored.data(), n, f->Expression.get(),
                                     f->IsCallback ? f.get() : nullptr);
    passes ? f->Bitmap.SetBit(n) : f->Bitmap.ClearBit(n);
    visible = visible && passes;
  }
  cursor.visible_.SetSize(slots);
  if (n >= 1 && n <= slots) visible ? cursor.visible_.SetBit(n) : cursor.visible_.ClearBit(n);
  if (cursor.keyListInUse()) {
    // The old entry goes first in every case, so a rewritten record whose key changed is not
    // listed twice.
    keyList.RemoveRecord(n);
    if (visible) cursor.listInsertRecord(n, stored.data());
    cursor.filteredCount_ = static_cast<uint32_t>(keyList.Count());
  } else {
    cursor.filteredCount_ = cursor.visible_.CountSetBits();
  }
  cursor.rangeStart_ = 1;
  cursor.rangeEnd_ = cursor.filteredCount_;
}

bool TFilterVisibleSet::IsRecordVisible(uint32_t n, const uint8_t* record, bool deleted) {
  TDataCursor& cursor = cursor_;
  bool visible = !deleted && cursor.isVisible(n);
  if (visible && stale) {
    // The table changed under the bitmaps: the record is tested as read now, so that a change
    // another session made shows before the next rebuild. Callback filters are asked at the read
    // brackets instead.
    TFilterBuilder builder(cursor, useIndexes);
    for (auto& f : list) {
      if (!f->IsActive || f->IsCallback) continue;
      if (!builder.TestRecord(record, n, f->Expression.get(), nullptr)) {
        if (n <= f->Bitmap.Size()) f->Bitmap.ClearBit(n);
        visible = false;
      }
    }
  }
  if (!visible) {
    for (auto& f : list) {
      // Only a deleted record loses its bit in every active filter. A record that merely failed
      // keeps the bits of the filters it passed.
      if (deleted && f->IsActive && n >= 1 && n <= f->Bitmap.Size()) f->Bitmap.ClearBit(n);
    }
    if (n >= 1 && n <= cursor.visible_.Size()) cursor.visible_.ClearBit(n);
  }
  return visible;
}

}  // namespace kura
