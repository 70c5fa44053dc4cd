// TDataCursor: how many records the data file's cache reads in one run on a miss. A walk in
// physical order reads the visible records ahead; a walk in index order reads ahead while the
// current leaf's entries (or, under a filter, the visible key list's entries) point at
// consecutive records (a table filled in key order). The answer only sizes the run: the bytes
// always come from the file, so a stale guess costs a read, never a wrong record.
#include <algorithm>

#include "engine/storage/btree/btree.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/visible_set.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_page.h"

namespace kura {

uint32_t TDataCursor::GetRecordReadAhead(uint32_t limit, int direction, int* runDirection) {
  uint32_t count = 1;
  if (runDirection != nullptr) *runDirection = direction;
  if (limit > 1 && visibleWalkRecord_ != 0) {
    count = CountVisibleAheadFrom(visibleWalkRecord_, limit, direction);
  } else if (limit > 1 && physicalRecord_ != 0 && table_ != nullptr) {
    if (IsPhysicalOrder()) {
      count = CountVisibleAhead(limit, direction);
    } else if (keyListInUse()) {
      count = countListAhead(limit, direction);
    } else if (keptSlot_ == currentIndex_ && keptPosition_.record == physicalRecord_ &&
               tree_ != nullptr) {
      // The leaf the cursor took its position from, unchanged since and still cached: reading it
      // again costs no file access.
      TIndexFile& index = *table_->IndexFile();
      const uint32_t leaf = keptPosition_.page;
      if (index.TreeEditCount(currentIndex_) == keptEdits_ && leaf != 0 && index.Holds(leaf)) {
        TPage* page = nullptr;
        if (tree_->ReadPage(leaf, page)) {
          const int slot = keptPosition_.slot;
          if (slot >= 1 && slot <= page->GetKeyCount() &&
              page->GetPointer(slot) == physicalRecord_) {
            const int limitSlots = static_cast<int>(std::min<uint32_t>(limit, 0x7FFFFFFF));
            const bool forward = direction != 2;
            count = static_cast<uint32_t>(
                std::max(1, tree_->CountConsecutiveRecords(*page, limitSlots, slot, forward)));
            if (count == 1 && runDirection != nullptr) {
              // A tree filled in descending key order (a result sorted DESC) points at its
              // records backward: the run is read the other way through the file.
              const int reversed =
                  tree_->CountConsecutiveRecords(*page, limitSlots, slot, forward, true);
              if (reversed > 1) {
                count = static_cast<uint32_t>(reversed);
                *runDirection = forward ? 2 : 1;
              }
            }
          }
          tree_->ReleasePage(page);
        }
      }
    }
  }
  count = std::max(count, readAheadMinimum_);
  ++readAheadCalls_;
  readAheadRecords_ += count;
  return count;
}

bool TDataCursor::KnowsWalkAhead() const {
  if (visibleWalkRecord_ != 0 || keyListInUse()) return true;
  if (readingWalkRecord_ && IsPhysicalOrder() && !rangeSet_) return true;
  return !filtersActive() && !rangeSet_;
}

uint32_t TDataCursor::countListAhead(uint32_t limit, int direction) const {
  const TVisibleKeyList& list = filters_->keyList;
  const size_t position = list.position;
  if (list.index != currentIndex_ || position >= list.Count() ||
      list.records[position] != physicalRecord_) {
    return 1;
  }
  // The entries ahead in the walk's direction whose records follow the current one by one in the
  // same direction, as the run the file reads goes.
  const int64_t step = direction == 2 ? -1 : 1;
  uint32_t count = 1;
  for (int64_t i = static_cast<int64_t>(position) + step;
       i >= 0 && i < static_cast<int64_t>(list.Count()) && count < limit; i += step, ++count) {
    if (int64_t{list.records[static_cast<size_t>(i)]} != int64_t{physicalRecord_} + step * count)
      break;
  }
  return count;
}

uint32_t TDataCursor::CountVisibleAhead(uint32_t limit, int direction) const {
  return CountVisibleAheadFrom(physicalRecord_, limit, direction);
}

uint32_t TDataCursor::CountVisibleAheadFrom(uint32_t from, uint32_t limit, int direction) const {
  uint32_t count = 1;
  const uint32_t maxGap = limit / 4 + 2;
  uint32_t at = from;
  while (count < limit) {
    uint32_t next = at;
    if (direction == 2 ? !visible_.FindPrior(next) : !visible_.FindNext(next)) break;
    const uint32_t gap = (direction == 2 ? at - next : next - at) - 1;
    if (gap > maxGap) break;
    ++count;
    at = next;
  }
  return count;
}

}  // namespace kura
