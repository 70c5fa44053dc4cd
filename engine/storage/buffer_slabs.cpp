#include "engine/storage/buffer_slabs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/os_memory.h"

namespace kura {

namespace {
// Slots of a slab: as many as fit 32 KiB, at least 8.
constexpr uint32_t kSlabBytes = 32768;
}  // namespace

struct TBufferSlabs::TSlab {
  TBufferSlabs* pool;
  TSlab* prev;  // in the pool's list of slabs with room
  TSlab* next;
  uint32_t stride;
  uint32_t capacity;
  uint32_t used = 0;
  uint32_t carved = 0;    // slots handed out at least once
  uint32_t freeHead = 0;  // number of the first freed slot, 0 for none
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
    uint32_t capacity = std::clamp<uint32_t>(kSlabBytes / stride, 8, 65535);
    const size_t bytes = kSlabHeader + size_t{capacity} * stride;
    void* memory = ::operator new(bytes);
    // A new slab is mostly fresh heap that its slots will fill soon: one call makes its pages
    // resident instead of a page fault per 4 KiB as the slots are carved.
    PrefaultMemory(memory, bytes);
    slab = ::new (memory) TSlab{this, nullptr, nullptr, stride, capacity};
    link(slab);
  }
  uint32_t number;
  if (slab->freeHead != 0) {
    number = slab->freeHead;
    std::memcpy(&slab->freeHead, slab->slotAt(number), sizeof slab->freeHead);
  } else {
    number = ++slab->carved;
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
    slab->~TSlab();
    ::operator delete(slab);
    return;
  }
  if (!slab->listed) pool->link(slab);
}

}  // namespace kura
