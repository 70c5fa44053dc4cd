// WithTableOpen: one piece of statement work on a cursor's table opened for it alone.
#pragma once

#include "engine/storage/cursor/data_cursor.h"

namespace kura {

// Runs work with cursor's table open (exclusive as asked), closing it afterwards also on failure;
// work's exception passes on.
template <typename Work>
void WithTableOpen(TDataCursor& cursor, bool exclusive, Work&& work) {
  cursor.SetExclusive(exclusive);
  cursor.OpenTable();
  try {
    work();
  } catch (...) {
    cursor.CloseTable();
    throw;
  }
  cursor.CloseTable();
}

}  // namespace kura
