/*
 * Fills, empties and walks the two-level table while keeping its counters true: a block's used and
 * the table's count_ change only when a slot turns from empty to filled or back. Insert makes the
 * blocks that Erase later frees.
 */
#include "engine/storage/files/unit_table.h"

namespace kura {

void TUnitTable::Insert(uint32_t unit, TBuffer* buffer) {
  const size_t top = unit >> kBlockBits;
  if (top >= blocks_.size()) blocks_.resize(top + 1);
  std::unique_ptr<TSlotBlock>& block = blocks_[top];
  if (block == nullptr) block = std::make_unique<TSlotBlock>();
  TBuffer*& slot = block->slots[unit & kBlockMask];
  if (slot == nullptr) {
    ++block->used;
    ++count_;
  }
  slot = buffer;
}

void TUnitTable::Erase(uint32_t unit) {
  const size_t top = unit >> kBlockBits;
  if (top >= blocks_.size() || blocks_[top] == nullptr) return;
  std::unique_ptr<TSlotBlock>& block = blocks_[top];
  TBuffer*& slot = block->slots[unit & kBlockMask];
  if (slot == nullptr) return;
  slot = nullptr;
  --count_;
  if (--block->used == 0) {
    // With trailing empty entries removed as well, blocks_ ends at the highest block in use, where
    // NextCached can stop.
    block.reset();
    while (!blocks_.empty() && blocks_.back() == nullptr) blocks_.pop_back();
  }
}

uint64_t TUnitTable::NextCached(uint64_t from, uint64_t end) const {
  uint64_t unit = from;
  while (unit < end) {
    const uint64_t top = unit >> kBlockBits;
    if (top >= blocks_.size()) return end;
    const TSlotBlock* block = blocks_[top].get();
    // In 64 bits the end of the last block, 4294967296, does not wrap to 0. From unit 5, a missing
    // block 0 leads straight to unit 256.
    const uint64_t blockEnd = (top + 1) << kBlockBits;
    if (block == nullptr) {
      unit = blockEnd;
      continue;
    }
    for (; unit < end && unit < blockEnd; ++unit) {
      if (block->slots[unit & kBlockMask] != nullptr) return unit;
    }
  }
  return end;
}

void TUnitTable::Clear() {
  blocks_.clear();
  count_ = 0;
}

}  // namespace kura
