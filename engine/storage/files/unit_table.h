// TUnitTable: the page cache's index from unit number to cached buffer.
//
// A two-level table: unit numbers are split into blocks of 256; a block of buffer pointers is
// made when the first unit of its range is cached and freed when its last one leaves. Lookup,
// insertion and removal take constant time; the top level holds one pointer per 256 units up to
// the highest unit cached. The table does not own the buffers. A block is 2 KB: a file that
// caches a few units (a small result table, made and dropped for each statement) clears no more.
//
// Thread-safety: none; used by one thread at a time with its buffered file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kura {

class TBuffer;

class TUnitTable {
 public:
  // The buffer of unit, or nullptr.
  TBuffer* Find(uint32_t unit) const {
    const size_t top = unit >> kBlockBits;
    if (top >= blocks_.size() || blocks_[top] == nullptr) return nullptr;
    return blocks_[top]->slots[unit & kBlockMask];
  }
  // REQUIRES: no buffer stands for unit.
  void Insert(uint32_t unit, TBuffer* buffer);
  // Removes unit's buffer; nothing when there is none.
  void Erase(uint32_t unit);
  // The first cached unit in [from, end), or end when none is.
  uint64_t NextCached(uint64_t from, uint64_t end) const;
  size_t Size() const { return count_; }
  void Clear();

 private:
  static constexpr uint32_t kBlockBits = 8;
  static constexpr uint32_t kBlockSize = 1u << kBlockBits;
  static constexpr uint32_t kBlockMask = kBlockSize - 1;

  struct TSlotBlock {
    std::array<TBuffer*, kBlockSize> slots{};
    uint32_t used = 0;
  };

  std::vector<std::unique_ptr<TSlotBlock>> blocks_;
  size_t count_ = 0;
};

}  // namespace kura
