// Memory about to be filled: making its pages resident in one call.
//
// A page of fresh heap memory costs a page fault the first time it is written. On a loaded or
// virtualised host one fault can take tens of microseconds, so filling a freshly grown heap
// 4 KiB at a time costs far more than asking the system for the same pages at once.
//
// Thread-safety: safe to call from any thread.
#pragma once

#include <cstddef>

namespace kura {

// Makes the pages that hold [address, address + size) resident and writable, as a first write to
// each would. Only a hint: where the system cannot (an older kernel), nothing happens and the
// pages fault one by one as before. The contents are unchanged.
// REQUIRES: the range lies inside memory the caller owns and may write.
void PrefaultMemory(void* address, size_t size);

}  // namespace kura
