// Heap blocks of the engine's record and work buffers, and small counter helpers.
//
// ResizeBuffer manages a plain heap block (malloc family) together with its size, as record and
// key buffers that are handed around by pointer need. Not thread-safe for the same block; the
// counter helpers are pure functions.
#pragma once

#include <cstdint>
#include <vector>

namespace kura {

// Makes buffer a block of newSize bytes:
// - newSize > size: grows the block (allocating one when size is 0) and zero-fills the new part;
// - newSize < size, newSize > 0: shrinks the block only when shrink is set;
// - newSize ≤ 0: frees the block (when there is one) and sets buffer to nullptr.
// size always ends equal to the length of the block. On allocation failure raises engine error
// 11016 (out of memory) and leaves buffer and size as they were.
// REQUIRES: buffer is nullptr with size 0, or a block of size bytes from this routine.
void ResizeBuffer(int64_t newSize, uint8_t*& buffer, int64_t& size, bool shrink);

// Frees the block (when there is one) and sets p to nullptr. FreeAndNilBuffer is the same: the
// C heap cannot fail to free, so both always leave p nullptr.
void FreeMemAndNil(uint8_t*& p);
void FreeAndNilBuffer(uint8_t*& p);

// n when it is a multiple of step, else the next multiple above it (toward +∞). A step ≤ 0
// leaves n unchanged.
int64_t RoundUpToMultiple(int64_t n, int64_t step);

// n + 1, except that 2147483647 is followed by 1: counters that must stay positive.
constexpr int32_t IncrementWrapped(int32_t n) { return n == INT32_MAX ? 1 : n + 1; }

// Makes destination a copy of source: the same item pointers in the same order, with at least
// the capacity of source.
template <typename T>
void CopyList(const std::vector<T*>& source, std::vector<T*>& destination) {
  destination.reserve(source.capacity());
  destination.assign(source.begin(), source.end());
}

}  // namespace kura
