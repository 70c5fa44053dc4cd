// TBufferSlabs: the heap blocks of a page cache's small buffers, carved from slabs.
//
// A slab holds slots of one stride (the buffer object and its bytes). Slots freed go to their
// slab's free list and are handed out again first; a slab whose last slot is given back returns
// to the heap, so a cache trimmed after a burst gives its memory back. A slot costs its stride
// alone: no heap bookkeeping per buffer. New slabs grow with the pool (32 KiB up to 120 KiB) and
// take memory as their slots are first handed out.
//
// Thread-safety: none; used by one thread at a time with its buffered file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kura {

class TBufferSlabs {
 public:
  // Strides above this are not carved from slabs.
  static constexpr uint32_t kMaxStride = 4096;

  TBufferSlabs() = default;
  // REQUIRES: every slot was given back.
  ~TBufferSlabs() = default;
  TBufferSlabs(const TBufferSlabs&) = delete;
  TBufferSlabs& operator=(const TBufferSlabs&) = delete;

  // A slot of stride bytes (a multiple of 8, at most kMaxStride); slot receives its number in its
  // slab (1..65535), which Give needs back.
  void* Take(uint32_t stride, uint16_t& slot);
  // Gives back a slot that Take made with that stride and number.
  static void Give(void* block, uint16_t slot, uint32_t stride);

 public:
  struct TSlab;

 private:
  void link(TSlab* slab);
  void unlink(TSlab* slab);

  TSlab* avail_ = nullptr;  // slabs with a free or never used slot
  size_t slabBytes_ = 0;    // bytes of the pool's slabs, all strides
};

}  // namespace kura
