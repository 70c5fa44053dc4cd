#include "engine/storage/files/unit_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace kura {

namespace {
// A block holds the units of about this many bytes: one page of the operating system's cache.
constexpr uint32_t kBlockBytes = 4096;
}  // namespace

// A block's header; its units' bytes follow it in the same heap block.
struct TUnitStore::TBlock {
  uint32_t number;      // (first unit - 1) / blockUnits_
  uint32_t count;       // units held, from the block's first unit on
  uint64_t enciphered;  // bit i: unit i of the block is still held as the file holds it
  TBlock* older;
  TBlock* newer;

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

void TUnitStore::SetGeometry(uint32_t unitSize, int64_t dataOffset) {
  if (unitSize == unitSize_ && dataOffset == dataOffset_) return;
  Clear();
  unitSize_ = unitSize;
  dataOffset_ = dataOffset;
  blockUnits_ = std::max<uint32_t>(1, unitSize > 0 ? kBlockBytes / unitSize : 1);
}

TUnitStore::TBlock* TUnitStore::blockOf(uint32_t unit) const {
  if (unit == 0) return nullptr;
  const size_t number = (unit - 1) / blockUnits_;
  return number < blocks_.size() ? blocks_[number] : nullptr;
}

const uint8_t* TUnitStore::Find(uint32_t unit) {
  TBlock* block = blockOf(unit);
  if (block == nullptr) return nullptr;
  const uint32_t index = (unit - 1) % blockUnits_;
  if (index >= block->count) return nullptr;
  if (block != head_) {
    unlink(block);
    pushHead(block);
  }
  uint8_t* bytes = block->bytes() + size_t{index} * unitSize_;
  // Only a block of at most kMaxEncipheredUnits units is ever put enciphered.
  if (block->enciphered != 0 && (block->enciphered >> index & 1) != 0) {
    decipher_(decipherContext_, bytes);
    block->enciphered &= ~(uint64_t{1} << index);
  }
  return bytes;
}

int64_t TUnitStore::BlockCost(uint32_t count) const {
  // The heap keeps a size word per block and rounds it up to 16 bytes: 16 on average.
  return static_cast<int64_t>(sizeof(TBlock)) + int64_t{count} * unitSize_ + 16 +
         static_cast<int64_t>(sizeof(TBlock*));
}

bool TUnitStore::Admit(uint32_t unit, int64_t limit) {
  const int64_t cost = BlockCost(blockUnits_);
  const int64_t number = (unit - 1) / blockUnits_;
  // A walk through the file misses the blocks one after another: each comes whole.
  const bool walking = number == lastMissed_ + 1 || number == lastMissed_ - 1;
  lastMissed_ = number;
  if (walking || Bytes() + cost <= limit) return true;
  // A slot for about every fourth block the store can hold: a block missed again within a quarter
  // of the store's worth of other misses is in demand; misses spread over the whole file find
  // their block remembered seldom.
  const int64_t capacity = std::max<int64_t>(1, limit / cost);
  const size_t slots = std::bit_ceil(static_cast<size_t>(std::max<int64_t>(64, capacity / 4)));
  if (missed_.size() != slots) missed_.assign(slots, 0);
  const auto tag = static_cast<uint32_t>(number + 1);
  // The slot from a mix of all the number's bits, so that blocks at a regular distance (a walk in
  // the order of another index) do not crowd into few slots.
  uint32_t hash = tag;
  hash ^= hash >> 16;
  hash *= 0x7FEB352Du;
  hash ^= hash >> 15;
  hash *= 0x846CA68Bu;
  hash ^= hash >> 16;
  uint32_t& slot = missed_[hash & (slots - 1)];
  if (slot == tag) {
    slot = 0;
    return true;
  }
  slot = tag;
  return false;
}

void TUnitStore::Put(uint32_t first, const uint8_t* bytes, uint32_t count, int64_t limit,
                     bool enciphered) {
  const uint32_t number = (first - 1) / blockUnits_;
  const int64_t cost = BlockCost(count);
  // A block going that has the new one's size takes its bytes: a full store that reads a block
  // then allocates nothing.
  TBlock* reused = nullptr;
  const auto release = [&](TBlock* block) {
    if (reused == nullptr && block->count == count) {
      unlink(block);
      blocks_[block->number] = nullptr;
      bytes_ -= cost;
      reused = block;
    } else {
      drop(block);
    }
  };
  if (TBlock* old = blockOf(first)) release(old);
  while (tail_ != nullptr && Bytes() + cost > limit) release(tail_);
  TBlock* block = reused;
  if (block == nullptr) {
    void* memory = ::operator new (sizeof(TBlock) + size_t{count} * unitSize_);
    block = ::new (memory) TBlock{number, count, 0, nullptr, nullptr};
  }
  block->number = number;
  block->enciphered = enciphered && count > 0 ? ~uint64_t{0} >> (64 - count) : 0;
  std::memcpy(block->bytes(), bytes, size_t{count} * unitSize_);
  if (blocks_.size() <= number) blocks_.resize(size_t{number} + 1, nullptr);
  blocks_[number] = block;
  pushHead(block);
  bytes_ += cost;
}

void TUnitStore::Shrink(int64_t limit) {
  while (tail_ != nullptr && Bytes() > limit) drop(tail_);
}

void TUnitStore::Write(int64_t offset, const uint8_t* bytes, int64_t count) {
  if (head_ == nullptr || count <= 0 || unitSize_ == 0) return;
  const int64_t end = offset + count;
  if (end <= dataOffset_) return;
  // The units the write touches, whole or in part.
  const int64_t from = std::max<int64_t>(offset, dataOffset_) - dataOffset_;
  const uint64_t firstUnit = static_cast<uint64_t>(from / unitSize_) + 1;
  const uint64_t lastUnit = static_cast<uint64_t>((end - dataOffset_ - 1) / unitSize_) + 1;
  const uint64_t firstBlock = (firstUnit - 1) / blockUnits_;
  const uint64_t lastBlock = std::min<uint64_t>((lastUnit - 1) / blockUnits_, blocks_.size());
  for (uint64_t number = firstBlock; number <= lastBlock && number < blocks_.size(); ++number) {
    TBlock* block = blocks_[number];
    if (block == nullptr) continue;
    const int64_t blockStart = dataOffset_ + static_cast<int64_t>(number) * blockUnits_ * unitSize_;
    const int64_t heldEnd = blockStart + int64_t{block->count} * unitSize_;
    const int64_t blockEnd = blockStart + int64_t{blockUnits_} * unitSize_;
    const int64_t lo = std::max(offset, blockStart);
    const int64_t hi = std::min(end, blockEnd);
    // Parts of units, or units the block does not hold yet: what it holds no longer tells the
    // whole block.
    if (hi > heldEnd || (lo - blockStart) % unitSize_ != 0 || (hi - blockStart) % unitSize_ != 0) {
      drop(block);
      continue;
    }
    std::memcpy(block->bytes() + (lo - blockStart), bytes + (lo - offset),
                static_cast<size_t>(hi - lo));
    // The units written are held clear now (a block put enciphered has at most 64 units).
    if (block->enciphered != 0) {
      const auto firstIndex = static_cast<uint32_t>((lo - blockStart) / unitSize_);
      const auto endIndex = static_cast<uint32_t>((hi - blockStart) / unitSize_);
      for (uint32_t index = firstIndex; index < endIndex && index < 64; ++index) {
        block->enciphered &= ~(uint64_t{1} << index);
      }
    }
  }
}

void TUnitStore::Clear() {
  while (head_ != nullptr) drop(head_);
  blocks_.clear();
  blocks_.shrink_to_fit();
  missed_.clear();
  missed_.shrink_to_fit();
  lastMissed_ = -2;
  bytes_ = 0;
}

void TUnitStore::drop(TBlock* block) {
  unlink(block);
  blocks_[block->number] = nullptr;
  bytes_ -= BlockCost(block->count);
  block->~TBlock();
  ::operator delete(block);
}

void TUnitStore::unlink(TBlock* block) {
  (block->newer != nullptr ? block->newer->older : head_) = block->older;
  (block->older != nullptr ? block->older->newer : tail_) = block->newer;
  block->older = block->newer = nullptr;
}

void TUnitStore::pushHead(TBlock* block) {
  block->newer = nullptr;
  block->older = head_;
  (head_ != nullptr ? head_->newer : tail_) = block;
  head_ = block;
}

}  // namespace kura
