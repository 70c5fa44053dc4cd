// TIndexKeeper: makes a cursor's current index current again when a scope ends, on every path,
// for the record operations that switch between a table's indexes while they work.
//
// Thread-safety: as the cursor.
#pragma once

#include "engine/storage/cursor/data_cursor.h"

namespace kura {

struct TIndexKeeper {
  TDataCursor& cursor;
  int slot;
  ~TIndexKeeper() {
    try {
      if (slot != kNoIndexChosen && cursor.CurrentIndex() != slot) cursor.SetCurrentIndex(slot);
    } catch (...) {
      // The slot was current before: setting it again cannot fail for a definition reason.
    }
  }
};

}  // namespace kura
