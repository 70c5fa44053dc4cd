/*
 * Resizes zero-filled heap blocks through the C allocator, keeping pointer and size in step, and
 * rounds integers up to multiples.
 */
#include "engine/library/memory.h"

#include <cstdlib>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"

namespace kura {

void ResizeBuffer(int64_t newSize, uint8_t*& buffer, int64_t& size, bool shrink) {
  if (newSize <= 0) {
    FreeMemAndNil(buffer);
    size = 0;
    return;
  }
  if (newSize == size || (newSize < size && !shrink)) return;
  // Held in block until checked: a failed realloc keeps the old block, which buffer must still
  // own.
  void* block = size == 0 ? std::calloc(static_cast<size_t>(newSize), 1)
                          : std::realloc(buffer, static_cast<size_t>(newSize));
  if (block == nullptr) EngineRaiseError(KURA_OSENOMEM);
  buffer = static_cast<uint8_t*>(block);
  // A first block comes zeroed from calloc; realloc leaves added bytes indeterminate.
  if (size > 0 && newSize > size) {
    std::memset(buffer + size, 0, static_cast<size_t>(newSize - size));
  }
  size = newSize;
}

void FreeMemAndNil(uint8_t*& p) {
  std::free(p);
  p = nullptr;
}

void FreeAndNilBuffer(uint8_t*& p) { FreeMemAndNil(p); }

int64_t RoundUpToMultiple(int64_t n, int64_t step) {
  if (step <= 0) return n;
  const int64_t rest = n % step;
  if (rest == 0) return n;
  // The remainder takes n's sign: with step 8, 13 gives 13 - 5 + 8 = 16, and -13 gives -13 + 5 =
  // -8.
  return rest > 0 ? n - rest + step : n - rest;
}

}  // namespace kura
