// TKeptBlocks: heap blocks of one size that a thread keeps after their objects are freed, to make
// its next objects of that size in them. Every statement makes and frees the same small objects
// (expression tokens, select-list items, clause records) by the dozen; taking a kept block costs a
// few instructions where the heap costs a few hundred.
//
// A class uses it through its own operator new and delete (TKeptBlocksOf below). Blocks come from
// ::operator new(kSize) and go back to ::operator delete. A kept block is poisoned for the address
// sanitizer, which thus still sees a use of a freed object.
//
// Thread-safety: each thread has its own blocks. A block freed by another thread than the one that
// made it is kept by the freeing thread; as a thread ends its blocks go back to the heap, and a
// block freed after that (by an object destroyed later) goes to the heap at once.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace kura {

template <size_t kSize, uint32_t kCapacity>
class TKeptBlocks {
 public:
  // A kept block of kSize bytes, or nullptr when the thread keeps none.
  static void* Take() {
    TList& list = list_;
    if (list.count == 0) return nullptr;
    void* block = list.blocks[--list.count];
    ASAN_UNPOISON_MEMORY_REGION(block, kSize);
    return block;
  }
  // Keeps block (of kSize bytes, from ::operator new) for a next request; false when the thread
  // keeps no more (the caller frees it).
  static bool Keep(void* block) {
    TList& list = list_;
    if (list.closed || list.count == kCapacity) return false;
    if (list.count == 0) reaper_.armed = true;
    list.blocks[list.count++] = block;
    ASAN_POISON_MEMORY_REGION(block, kSize);
    return true;
  }
  // A block of kSize bytes: a kept one or a new one.
  static void* New() {
    if (void* kept = Take()) return kept;
    return ::operator new(kSize);
  }
  // Keeps block or gives it back to the heap; nullptr is ignored.
  static void Delete(void* block) {
    if (block != nullptr && !Keep(block)) ::operator delete(block);
  }

 private:
  // Plain data, so that it stays valid until the thread ends and after its reaper ran.
  struct TList {
    void* blocks[kCapacity];
    uint32_t count;
    bool closed;
  };
  // Made (and so destroyed as the thread ends) when the thread keeps its first block.
  struct TReaper {
    bool armed = false;
    ~TReaper() {
      TList& list = list_;
      list.closed = true;
      while (list.count > 0) ::operator delete(Take());
    }
  };
  static thread_local TList list_;
  static thread_local TReaper reaper_;
};

template <size_t kSize, uint32_t kCapacity>
thread_local typename TKeptBlocks<kSize, kCapacity>::TList TKeptBlocks<kSize, kCapacity>::list_;
template <size_t kSize, uint32_t kCapacity>
thread_local typename TKeptBlocks<kSize, kCapacity>::TReaper TKeptBlocks<kSize, kCapacity>::reaper_;

// Gives class T (derive from TKeptBlocksOf<T, kCapacity>) an operator new and delete that keep
// up to kCapacity blocks per thread. A derived class of another size takes the heap's blocks.
template <typename T, uint32_t kCapacity>
class TKeptBlocksOf {
 public:
  static void* operator new(size_t size) {
    if (size == sizeof(T)) return TKeptBlocks<sizeof(T), kCapacity>::New();
    return ::operator new(size);
  }
  static void operator delete(void* block, size_t size) {
    if (size == sizeof(T)) {
      TKeptBlocks<sizeof(T), kCapacity>::Delete(block);
    } else if (block != nullptr) {
      ::operator delete(block);
    }
  }
};

}  // namespace kura
