#include "engine/storage/files/buffer_slabs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/os_memory.h"

namespace kura {

namespace {
// A pool's first slab holds as many slots as fit 32 KiB (at least 8); each further one as many as
// fit the pool's slabs so far, up to 120 KiB. The heap writes its bookkeeping right behind each
// block it hands out, on a page nobody wrote yet: a fault per slab, which on a virtualised host
// cost more than filling the slab's slots. Growing slabs make few of them for many buffers.
constexpr uint32_t kSlabBytes = 32768;
// Below the size from which the heap maps a block of its own: such a block goes back to the system
// when freed, and the memory taken next faults in anew.
constexpr size_t kMaxSlabBytes = 122880;
// A slab's pages are made resident this many bytes at a time as its slots are first handed out,
// so that a large slab whose later slots are never used takes no more memory than a small one.
constexpr size_t kResidentStep = 32768;
// A slab holds at least this many slots.
constexpr uint32_t kMinSlots = 8;
}  // namespace

TSlabPool::~TSlabPool() {
  while (kept_ != nullptr) {
    TKept* kept = kept_;
    kept_ = kept->next;
    kept->~TKept();
    ::operator delete(kept);
  }
}

TSlabPool& TSlabPool::Process() {
  static TSlabPool* const pool = new TSlabPool(kProcessCap);
  return *pool;
}

void* TSlabPool::Take(size_t minBytes, size_t wantBytes, size_t& bytes, size_t& resident) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The smallest block that holds what was wanted; failing that the largest that holds the least.
  TKept** best = nullptr;
  for (TKept** link = &kept_; *link != nullptr; link = &(*link)->next) {
    const size_t size = (*link)->bytes;
    if (size < minBytes) continue;
    if (size == wantBytes) {
      best = link;
      break;
    }
    if (best == nullptr) {
      best = link;
      continue;
    }
    const size_t bestSize = (*best)->bytes;
    const bool fits = size >= wantBytes;
    const bool bestFits = bestSize >= wantBytes;
    if (fits ? !bestFits || size < bestSize : !bestFits && size > bestSize) best = link;
  }
  if (best == nullptr) return nullptr;
  TKept* found = *best;
  *best = found->next;
  keptBytes_ -= found->bytes;
  bytes = found->bytes;
  resident = found->resident;
  found->~TKept();
  return found;
}

void TSlabPool::Give(void* block, size_t bytes, size_t resident) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keptBytes_ + bytes <= cap_) {
      kept_ = ::new (block) TKept{kept_, bytes, resident};
      keptBytes_ += bytes;
      return;
    }
  }
  ::operator delete(block);
}

size_t TSlabPool::keptBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keptBytes_;
}

struct TBufferSlabs::TSlab {
  TBufferSlabs* pool;
  TSlab* prev;  // in the pool's list of slabs with room
  TSlab* next;
  uint32_t stride;
  uint32_t capacity;
  uint32_t bytes;  // of the block, which may hold more than the slots
  uint32_t used = 0;
  uint32_t carved = 0;    // slots handed out at least once
  uint32_t freeHead = 0;  // number of the first freed slot, 0 for none
  uint32_t resident = 0;  // slots whose pages were made resident
  bool listed = false;

  uint8_t* slotAt(uint32_t number);
};

namespace {
// The slots start after the slab's header, 16-byte aligned.
constexpr size_t kSlabHeader = (sizeof(TBufferSlabs::TSlab) + 15) & ~size_t{15};
}  // namespace

uint8_t* TBufferSlabs::TSlab::slotAt(uint32_t number) {
  return reinterpret_cast<uint8_t*>(this) + kSlabHeader + size_t{number - 1} * stride;
}

void TBufferSlabs::link(TSlab* slab) {
  slab->prev = nullptr;
  slab->next = avail_;
  if (avail_ != nullptr) avail_->prev = slab;
  avail_ = slab;
  slab->listed = true;
}

void TBufferSlabs::unlink(TSlab* slab) {
  (slab->prev != nullptr ? slab->prev->next : avail_) = slab->next;
  if (slab->next != nullptr) slab->next->prev = slab->prev;
  slab->prev = slab->next = nullptr;
  slab->listed = false;
}

void* TBufferSlabs::Take(uint32_t stride, uint16_t& slot) {
  TSlab* slab = avail_;
  while (slab != nullptr && slab->stride != stride) slab = slab->next;
  if (slab == nullptr) {
    const size_t room = std::clamp<size_t>(slabBytes_, kSlabBytes, kMaxSlabBytes);
    const uint32_t want =
        static_cast<uint32_t>(std::clamp<size_t>(room / stride, kMinSlots, 65535));
    size_t bytes = 0;
    size_t resident = 0;
    void* memory = kept_.Take(kSlabHeader + size_t{kMinSlots} * stride,
                              kSlabHeader + size_t{want} * stride, bytes, resident);
    uint32_t capacity = want;
    uint32_t residentSlots = 0;
    if (memory != nullptr) {
      // A kept block is used whole; its resident pages need no populate again.
      capacity = static_cast<uint32_t>(std::min<size_t>((bytes - kSlabHeader) / stride, 65535));
      if (resident > kSlabHeader) {
        residentSlots =
            static_cast<uint32_t>(std::min<size_t>((resident - kSlabHeader) / stride, capacity));
      }
    } else {
      bytes = kSlabHeader + size_t{capacity} * stride;
      memory = ::operator new(bytes);
    }
    slab = ::new (memory)
        TSlab{this, nullptr, nullptr, stride, capacity, static_cast<uint32_t>(bytes)};
    slab->resident = residentSlots;
    slabBytes_ += bytes;
    link(slab);
  }
  uint32_t number;
  if (slab->freeHead != 0) {
    number = slab->freeHead;
    std::memcpy(&slab->freeHead, slab->slotAt(number), sizeof slab->freeHead);
  } else {
    number = ++slab->carved;
    // Slots never handed out are mostly fresh heap that the next slots fill soon: one call makes
    // the pages of a step of them resident instead of a page fault per 4 KiB.
    if (number > slab->resident) {
      uint8_t* from = slab->resident == 0 ? reinterpret_cast<uint8_t*>(slab) : slab->slotAt(number);
      const uint32_t step = std::max<uint32_t>(1, static_cast<uint32_t>(kResidentStep / stride));
      slab->resident = std::min(slab->capacity, number - 1 + step);
      const uint8_t* end = slab->slotAt(slab->resident) + stride;
      PrefaultMemory(from, static_cast<size_t>(end - from));
    }
  }
  if (++slab->used == slab->capacity) unlink(slab);
  slot = static_cast<uint16_t>(number);
  return slab->slotAt(number);
}

void TBufferSlabs::Give(void* block, uint16_t slot, uint32_t stride) {
  auto* slab = reinterpret_cast<TSlab*>(static_cast<uint8_t*>(block) - kSlabHeader -
                                        size_t{slot - 1u} * stride);
  TBufferSlabs* pool = slab->pool;
  std::memcpy(block, &slab->freeHead, sizeof slab->freeHead);
  slab->freeHead = slot;
  if (--slab->used == 0) {
    if (slab->listed) pool->unlink(slab);
    const size_t bytes = slab->bytes;
    // The prefault made whole slots resident from the block's start.
    const size_t resident = kSlabHeader + size_t{slab->resident} * slab->stride;
    pool->slabBytes_ -= bytes;
    slab->~TSlab();
    pool->kept_.Give(slab, bytes, resident);
    return;
  }
  if (!slab->listed) pool->link(slab);
}

}  // namespace kura
