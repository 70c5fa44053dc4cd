// TUnitStore: a page cache's copy of its file's bytes, in blocks of neighbouring units.
//
// A cached buffer costs its object and an entry in the unit table beside its bytes: for a record
// of a few dozen bytes that is more than half again. The store keeps the file's bytes of clean
// units instead, about 4 KB of neighbouring units to a block with one small header, so that a
// cache can keep most of what it holds here and few buffers. A block is read from the file whole
// and kept in a least-recently-used chain; the oldest blocks go when the store outgrows its limit.
//
// A full store takes a new block only on the second miss of that block within its recent misses,
// or when a walk through the file comes to it (Admit); any other miss reads the unit alone. Where
// the misses spread over a file larger than the store (lookups in random order, records read in
// the order of an unrelated index), a block read for a miss seldom serves another before it goes:
// reading and copying a whole block and dropping another for every miss costs more than it brings,
// and where each block comes back at even distances beyond the store's reach the store would serve
// no miss at all. Kept as they are, the blocks serve their share of the misses; a block in demand
// still comes in at its second miss.
//
// A block of an enciphered file may be put as the file holds it (Put, enciphered): each of its
// units is then deciphered the first time it is found, so that a miss that reads a block for a few
// of its units does not decipher the others for nothing.
//
// The store holds what the file holds: its owner passes every write to the unit area through
// Write (or Clear, when it cannot tell what changed) and clears it whenever the file may have
// changed behind it. A unit that has a buffer in the cache is read from the buffer, never from
// here.
//
// Thread-safety: none; used by one thread at a time with its buffered file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kura {

class TUnitStore {
 public:
  TUnitStore() = default;
  ~TUnitStore() { Clear(); }
  TUnitStore(const TUnitStore&) = delete;
  TUnitStore& operator=(const TUnitStore&) = delete;

  // Sets the geometry: units of unitSize bytes, numbered from 1, the first at dataOffset in the
  // file. Clears the store when it changes.
  void SetGeometry(uint32_t unitSize, int64_t dataOffset);
  // Units in a block (about 4 KB of them, at least 1), and the first unit of unit's block.
  uint32_t BlockUnits() const { return blockUnits_; }
  uint32_t BlockStart(uint32_t unit) const { return (unit - 1) / blockUnits_ * blockUnits_ + 1; }

  // The stored bytes of unit, or nullptr; a hit makes its block the newest. A unit of a block put
  // enciphered is deciphered in place first, the first time it is found (SetDecipher).
  const uint8_t* Find(uint32_t unit);
  // How units of blocks put enciphered are deciphered: decipher(context, unit's bytes), in place.
  using TDecipherUnit = void (*)(void* context, uint8_t* unit);
  void SetDecipher(TDecipherUnit decipher, void* context) {
    decipher_ = decipher;
    decipherContext_ = context;
  }
  // True when a block may be put enciphered: a decipher is set and a block holds at most
  // kMaxEncipheredUnits units.
  bool TakesEnciphered() const {
    return decipher_ != nullptr && blockUnits_ <= kMaxEncipheredUnits;
  }
  static constexpr uint32_t kMaxEncipheredUnits = 64;
  // True when a miss of unit should read and store the unit's block: the store has room for a
  // whole block within limit bytes, the block was missed lately, or it lies next to the block of
  // the miss before (a walk through the file). Otherwise remembers the miss and returns false: the
  // caller reads the unit alone and leaves the store as it is.
  bool Admit(uint32_t unit, int64_t limit);
  // Stores count units read from the file as one block, the first of them the first unit of its
  // block (BlockStart), in place of what the store held for that block, after dropping the oldest
  // blocks until it fits within limit bytes (all of them when it alone does not). A dropped block
  // of the same size lends the new one its memory.
  // enciphered: the bytes are the file's enciphered units, deciphered as they are found.
  // REQUIRES: 1 <= count <= BlockUnits(); TakesEnciphered() when enciphered.
  void Put(uint32_t first, const uint8_t* bytes, uint32_t count, int64_t limit,
           bool enciphered = false);
  // Drops the oldest blocks until the store fits within limit bytes.
  void Shrink(int64_t limit);
  // The bytes a block of count units costs (Bytes counts them).
  int64_t BlockCost(uint32_t count) const;
  // Takes count bytes written to the file at offset (clear): a stored unit that the write covers
  // whole takes its new bytes; a block that the write touches otherwise (part of a unit, or units
  // beyond those the block holds) is dropped.
  void Write(int64_t offset, const uint8_t* bytes, int64_t count);
  // Drops every block and forgets the misses.
  void Clear();
  // The bytes the blocks take, their headers and the record of misses included.
  int64_t Bytes() const {
    return bytes_ + static_cast<int64_t>(missed_.capacity() * sizeof(uint32_t));
  }

 private:
  struct TBlock;

  TBlock* blockOf(uint32_t unit) const;
  void drop(TBlock* block);
  void unlink(TBlock* block);
  void pushHead(TBlock* block);

  uint32_t unitSize_ = 0;
  int64_t dataOffset_ = 0;
  uint32_t blockUnits_ = 1;
  std::vector<TBlock*> blocks_;  // by block number, (unit - 1) / blockUnits_
  TBlock* head_ = nullptr;       // newest
  TBlock* tail_ = nullptr;       // oldest
  int64_t bytes_ = 0;
  // The blocks missed lately and not stored (block number + 1, 0 for none), a slot per hash of
  // the number: a later miss overwrites the slot, so only the recent misses stay.
  std::vector<uint32_t> missed_;
  int64_t lastMissed_ = -2;  // the block of the last miss
  TDecipherUnit decipher_ = nullptr;
  void* decipherContext_ = nullptr;
};

}  // namespace kura
