// TBufferSlabs: the heap blocks of a page cache's small buffers, carved from slabs.
//
// A slab holds slots of one stride (the buffer object and its bytes). Slots freed go to their
// slab's free list and are handed out again first; a slab whose last slot is given back returns
// to the heap, so a cache trimmed after a burst gives its memory back. A slot costs its stride
// alone: no heap bookkeeping per buffer. New slabs grow with the pool (32 KiB up to 120 KiB) and
// take memory as their slots are first handed out. A slab that empties goes to a TSlabPool, which
// keeps it resident for the next slab any pool needs, so that a cache that is dropped and built
// again (a result per statement) does not fault its memory in anew each time.
//
// Thread-safety: TBufferSlabs none, used by one thread at a time with its buffered file;
// TSlabPool is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kura {

// Empty slabs' blocks kept for reuse, up to a cap of bytes; blocks beyond it go back to the heap.
// Many threads' slabs share the process-wide pool; it holds at most the cap, and memory a thread
// takes from it is counted by that thread's caches as any other slab.
class TSlabPool {
 public:
  // The cap of the process-wide pool.
  static constexpr size_t kProcessCap = size_t{4} << 20;

  explicit TSlabPool(size_t capBytes) : cap_(capBytes) {}
  // Frees the blocks kept.
  ~TSlabPool();
  TSlabPool(const TSlabPool&) = delete;
  TSlabPool& operator=(const TSlabPool&) = delete;

  // The process-wide pool; never destroyed, so slabs given back late at exit still find it.
  static TSlabPool& Process();

  // A kept block of at least minBytes: the smallest of at least wantBytes, else the largest; null
  // when none is that large. bytes receives its size, resident how many of its first bytes were
  // made resident.
  void* Take(size_t minBytes, size_t wantBytes, size_t& bytes, size_t& resident);
  // Keeps a block of operator new (bytes long, at least 32 bytes; its first resident bytes
  // resident) while the cap allows, else frees it.
  void Give(void* block, size_t bytes, size_t resident);
  // Bytes of the blocks kept now.
  size_t keptBytes() const;

 private:
  // Written at the start of each kept block, which links them without taking memory of its own.
  struct TKept {
    TKept* next;
    size_t bytes;
    size_t resident;
  };

  mutable std::mutex mutex_;
  TKept* kept_ = nullptr;  // guarded by mutex_
  size_t keptBytes_ = 0;   // guarded by mutex_
  const size_t cap_;
};

class TBufferSlabs {
 public:
  // Strides above this are not carved from slabs.
  static constexpr uint32_t kMaxStride = 4096;

  // Empty slabs go to, and new ones come first from, pool.
  explicit TBufferSlabs(TSlabPool& pool = TSlabPool::Process()) : kept_(pool) {}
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

  TSlabPool& kept_;
  TSlab* avail_ = nullptr;  // slabs with a free or never used slot
  size_t slabBytes_ = 0;    // bytes of the pool's slabs, all strides
};

}  // namespace kura
