// TRecycledBlock: the last freed block of one kind of large object, kept per thread for the next
// one, past the C library allocator's slow path for large sizes.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KURA_POISON_BLOCK(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define KURA_UNPOISON_BLOCK(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define KURA_POISON_BLOCK(block, size) ((void)(block), (void)(size))
#define KURA_UNPOISON_BLOCK(block, size) ((void)(block), (void)(size))
#endif

namespace kura {

// Keeps the last freed block of one kind of object per thread for that thread's next object of
// the same size. For objects that a thread makes and frees once per statement and that are larger
// than the C library's allocator keeps in its per-thread cache: such a size takes the allocator's
// slow path, which first merges every small freed block back into its lists, at each allocation.
// Kind is a tag type, one per class, so classes do not trade blocks.
//
// Safe to use from any thread: each thread has its own slot, and a block freed on another thread
// than the one that made it is simply kept there. A thread's kept block is freed when the thread
// ends; an object freed after that (by a static destructor) goes straight back to the allocator.
// Under AddressSanitizer the kept block is poisoned, so a use after free is still reported.
template <typename Kind>
class TRecycledBlock {
 public:
  // A block of size bytes: the kept one when it has that size, else a new one.
  static void* Allocate(std::size_t size) {
    if (slot_.block != nullptr && slot_.size == size) {
      void* block = slot_.block;
      slot_.block = nullptr;
      KURA_UNPOISON_BLOCK(block, size);
      return block;
    }
    return ::operator new(size);
  }

  // Keeps block (size bytes, from Allocate) when the slot is empty and the thread still runs,
  // else frees it.
  static void Free(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (slot_.block != nullptr || slot_.ended) {
      ::operator delete(block);
      return;
    }
    // Its destructor, registered at the first pass, frees the kept block when the thread ends.
    thread_local TSlotEnd end;
    (void)end;
    KURA_POISON_BLOCK(block, size);
    slot_.block = block;
    slot_.size = size;
  }

 private:
  // Trivially destructible, so it stays readable while the thread's other objects are destroyed.
  struct TSlot {
    void* block;
    std::size_t size;
    bool ended;
  };
  struct TSlotEnd {
    ~TSlotEnd() {
      slot_.ended = true;
      if (slot_.block == nullptr) return;
      KURA_UNPOISON_BLOCK(slot_.block, slot_.size);
      ::operator delete(slot_.block);
      slot_.block = nullptr;
    }
  };
  static thread_local TSlot slot_;
};

template <typename Kind>
thread_local typename TRecycledBlock<Kind>::TSlot TRecycledBlock<Kind>::slot_{nullptr, 0, false};

}  // namespace kura
