// TFilter: one filter of a cursor, an expression tree or a callback of the cursor's owner, and
// TCursorFilters, the filter state a cursor keeps: its filters (at most 64, numbered by handle),
// their order of application and, on a local cursor, the list of the keys of the visible records
// in the current index's order through which filtered navigation moves.
//
// A local filter keeps one record bitmap (bit n set = physical record n passes and is not
// deleted); the cursor's visible set is the intersection of the bitmaps of its active filters. A
// remote filter only holds the server's handle of the filter the server keeps on its cursor.
//
// Thread-safety: used by one thread at a time, like the cursor that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_tree.h"
#include "engine/library/handle_objects.h"

namespace kura {

class TDataCursor;

// A callback filter: answers whether record n (recordSize bytes) passes.
using TFilterCallback = bool (*)(void* owner, uint32_t recordSize, const uint8_t* record,
                                 uint32_t n);

// Optimisation levels of a filter or of a term of one: answered by no index, partly (the rest is
// evaluated on the records the index left), or wholly from indexes.
inline constexpr uint8_t kOptimizeNone = 0;
inline constexpr uint8_t kOptimizePartial = 1;
inline constexpr uint8_t kOptimizeFull = 2;

// The most filters a cursor carries.
inline constexpr int32_t kMaxCursorFilters = 64;

class TFilter : public THandleObject {
 public:
  TFilter() = default;

  TDataCursor* Cursor = nullptr;
  std::string ExpressionText;  // as given; empty for trees and callbacks
  TExpressionPtr Expression;   // the prepared tree (expression filters)
  bool OwnsExpression = true;  // false: the tree belongs to the caller and is released unfreed
  void* CallbackOwner = nullptr;
  TFilterCallback Callback = nullptr;
  TDataBitmap Bitmap;  // local cursors: the records that pass
  bool IsActive = false;
  bool IsCallback = false;
  uint8_t OptimizeLevel = kOptimizeNone;
  bool ApplyAfterOthers = false;
  bool EstimateCosts = false;
  uint32_t ServerHandle = 0;  // remote: the server's handle of the filter
  bool Reordered = false;     // the AND terms of the expression were reordered
  // Local expression filters: the image of the tree's constants (AppendConstantsImage) that the
  // bitmap answers, as ReapplyFilter last saw them; emptied by every other build.
  std::vector<uint8_t> BuiltConstants;

  ~TFilter() override {
    // A tree the caller owns is handed back unfreed.
    if (!OwnsExpression) (void)Expression.release();
  }
};

// Appends to image the value of every constant of tree (nullness, type, size and bytes) in tree
// order: two images are equal when the constants hold the same values.
void AppendConstantsImage(const TExpToken* tree, std::vector<uint8_t>& image);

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
};

struct TCursorFilters {
  TCursorFilters() = default;
  TCursorFilters(const TCursorFilters&) = delete;
  TCursorFilters& operator=(const TCursorFilters&) = delete;
  ~TCursorFilters() {
    for (auto& filter : list) handles.Release(filter.get());
  }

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
};

}  // namespace kura
