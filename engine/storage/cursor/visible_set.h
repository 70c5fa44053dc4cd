// TVisibleSet: the filter state a cursor keeps: its filters (at most 64, numbered by handle), their
// order of application and, on a local cursor, the list of the keys of the visible records in the
// current index's order through which filtered navigation moves.
//
// The cursor's navigation (cursor/) reads and moves through the key list itself. Building the
// filter bitmaps and testing records against the filters belong to the filters (filters/): they
// make a cursor's set (TDataCursor::filterState) as a subclass that answers the three operations
// declared abstract here, so that navigation never calls into the layer above it.
//
// Thread-safety: used by one thread at a time, like the cursor that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/library/handle_objects.h"
#include "engine/storage/cursor/data_filter.h"

namespace kura {

// The keys of the visible records in the order of one index, each with its record number.
struct TVisibleKeyList {
  int index = -1;  // the slot the list was built for; -1 none
  uint16_t keySize = 0;
  std::vector<uint8_t> keys;  // keySize bytes per entry
  std::vector<uint32_t> records;
  size_t position = 0;  // the entry the cursor stands on, when it still holds the current key

  size_t Count() const { return records.size(); }
  const uint8_t* Key(size_t i) const { return keys.data() + i * keySize; }
  void Clear() {
    index = -1;
    keys.clear();
    records.clear();
    position = 0;
  }
  // Takes record n's entry out of the list (nothing when it has none); the position keeps to its
  // entry.
  void RemoveRecord(uint32_t n);
};

class TVisibleSet {
 public:
  TVisibleSet(const TVisibleSet&) = delete;
  TVisibleSet& operator=(const TVisibleSet&) = delete;
  // Releases the handles of the filters.
  virtual ~TVisibleSet();

  THandleObjects handles{kMaxCursorFilters};
  // Application order: filters without ApplyAfterOthers before those with it.
  std::vector<std::unique_ptr<TFilter>> list;
  TVisibleKeyList keyList;
  // The filter bitmaps no longer describe the table (another session or process changed it).
  bool stale = false;
  // Seconds the last activation took to build the bitmaps.
  double filterTime = 0;
  // Off: every term is evaluated record by record (the index path can be compared with it).
  bool useIndexes = true;
  // ReapplyFilter's image of a filter's constants, kept so that a reapply allocates nothing.
  std::vector<uint8_t> constantsScratch;

  bool AnyActive() const {
    for (const auto& filter : list) {
      if (filter->IsActive) return true;
    }
    return false;
  }
  bool AnyActiveCallback() const;
  // Frees every filter and empties the key list.
  void FreeAll();
  // FreeAll, and the set as a new one starts: not stale, no filter time, indexes used.
  void Restart() {
    FreeAll();
    stale = false;
    filterTime = 0;
    useIndexes = true;
  }

  // Answered by the filters. REQUIRES for the three: a local cursor with an active filter.
  //
  // The visible set anew after a change of filters, index, range or table: the filter bitmaps
  // rebuilt when stale (or rebuild), their intersection, the key list of an index order, the
  // cursor's counts and range.
  virtual void Refresh(bool rebuild) = 0;
  // After the cursor wrote record n (present: appended or modified; else deleted): its bits, its
  // key list entry and the cursor's counts.
  virtual void RecordWritten(uint32_t n, bool present) = 0;
  // Whether record n (record: its contents; deleted: its status says so) is visible; clears its
  // bits when it is not. While the bitmaps are stale the record is tested as read now.
  virtual bool IsRecordVisible(uint32_t n, const uint8_t* record, bool deleted) = 0;

 protected:
  TVisibleSet() = default;
};

}  // namespace kura
