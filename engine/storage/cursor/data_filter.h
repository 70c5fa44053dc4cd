// TFilter: one filter of a cursor, an expression tree or a callback of the cursor's owner. The
// cursor keeps its filters in its visible set (visible_set.h).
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

}  // namespace kura
