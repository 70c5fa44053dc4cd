// TDataBitmap: a bit set numbered from 1, the storage behind record sets (filters, ranges,
// optimised conditions) and the free-handle map of THandleObjects.
//
// Bits live in 32-bit words: bit n is bit (n - 1) mod 32 of word (n - 1) div 32, bit 0 of a word
// being its least significant. Every bit above Size() is kept clear. Searches and counts take whole
// words at a time, so walking an empty or full stretch costs one word test per 32 bits.
//
// The bitmap also keeps the stretch of words that may hold set bits: every word outside it reads
// as zero, whatever its storage holds. Searches, counts, AND and Assign work inside that stretch
// only, so a bitmap of a large table with a few set bits close together (the rows a key search
// found) costs in proportion to that stretch, not to the table; ClearAll and growth write no
// word at all, and a word is zeroed only when the stretch takes it in.
//
// Counts come from the number of set bits of each block of 64 words, made at the first count
// after a whole-word operation and kept up to date by single-bit changes and growth: a cursor that
// counts its visible rows after every row it writes pays a block sum, not a walk of the bitmap.
//
// Thread-safety: none; the owner serialises access.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kura {

class TDataBitmap {
 public:
  TDataBitmap() = default;
  TDataBitmap(const TDataBitmap& other) { Assign(other); }
  TDataBitmap& operator=(const TDataBitmap& other) {
    Assign(other);
    return *this;
  }
  TDataBitmap(TDataBitmap&& other) noexcept { swap(other); }
  TDataBitmap& operator=(TDataBitmap&& other) noexcept {
    if (&other != this) {
      TDataBitmap().swap(*this);
      swap(other);
    }
    return *this;
  }

  uint32_t Size() const { return size_; }
  // Sets the number of bits. New bits are clear; when n is smaller than the size, the bits above n
  // are cleared. The storage only grows, except that size 0 frees it.
  void SetSize(uint32_t n);

  // REQUIRES: 1 <= n <= Size().
  bool GetBit(uint32_t n) const { return (wordOrZero((n - 1) / 32) >> ((n - 1) % 32)) & 1u; }
  void SetBit(uint32_t n);
  void ClearBit(uint32_t n);

  uint32_t CountSetBits() const;
  // The number of set bits among bits 1..n (n beyond Size(): up to the last one).
  uint32_t CountSetBitsThrough(uint32_t n) const;

  // Moves n to the count-th set bit after n (start with n = 0 to include bit 1) and answers true;
  // answers false with n unchanged when fewer follow within Size(). count 0 answers false.
  bool FindNext(uint32_t& n) const {
    // The bit right after n set (a walk over consecutive members): found without a search.
    if (n < size_ && GetBit(n + 1)) {
      ++n;
      return true;
    }
    return FindNextN(n, 1);
  }
  bool FindNextN(uint32_t& n, uint32_t count) const;
  // Moves n to the count-th set bit before n; false with n unchanged when fewer precede (always
  // for n <= 1). n may exceed Size() by any amount.
  bool FindPrior(uint32_t& n) const {
    if (n >= 2 && n - 1 <= size_ && GetBit(n - 1)) {
      --n;
      return true;
    }
    return FindPriorN(n, 1);
  }
  bool FindPriorN(uint32_t& n, uint32_t count) const;
  // The same for clear bits, never beyond Size().
  bool FindNextClear(uint32_t& n) const { return FindNextClearN(n, 1); }
  bool FindNextClearN(uint32_t& n, uint32_t count) const;

  // Combine in place with a bitmap of the same size (bits beyond the other's size count as clear).
  void AndBitmap(const TDataBitmap& other);
  void OrBitmap(const TDataBitmap& other);
  // Clears every bit that is set in other (of any size), a word at a time.
  void ClearBitsOf(const TDataBitmap& other);
  // Appends to out, in ascending order, the number of every bit that is set here, set in within
  // (when given) and clear in except (when given); bits beyond another bitmap's size count as
  // clear. A word at a time: costs the stretch of words that may hold set bits, and one step per
  // bit appended.
  void AppendSetBits(std::vector<uint32_t>& out, const TDataBitmap* within = nullptr,
                     const TDataBitmap* except = nullptr) const;
  // Inverts, clears or sets every bit within Size().
  void InvertBits();
  void ClearAll();
  void SetAll();
  // Takes the size and the bits of other.
  void Assign(const TDataBitmap& other);

 private:
  static constexpr uint32_t kBlockWords = 64;

  uint32_t WordCount() const { return (size_ + 31) / 32; }
  // Makes the block counts from the words; dropCounts forgets them after a whole-word change.
  void buildCounts() const;
  void dropCounts() { countsValid_ = false; }
  // Word i as the search sees it: inverted for clear bits, with the bits above Size() masked off.
  uint32_t SearchWord(uint32_t i, bool set) const;
  // Keeps the invariant after a whole-word operation on the last word.
  void MaskTail();
  bool FindForward(uint32_t& n, uint32_t count, bool set) const;
  // Takes words [from, to) into the stretch of words that may hold set bits; the words it takes
  // in are zeroed (with those between it and the stretch). REQUIRES: from < to <= WordCount().
  void Widen(uint32_t from, uint32_t to);
  bool inStretch(uint32_t i) const { return i >= low_ && i < high_; }
  // Word i, zero outside the stretch (also beyond the storage).
  uint32_t wordOrZero(uint32_t i) const { return inStretch(i) ? words_[i] : 0; }
  void WidenToAll() {
    low_ = 0;
    high_ = WordCount();
  }
  // Makes the storage hold at least count words, keeping those of the stretch.
  void Reserve(uint32_t count);
  void swap(TDataBitmap& other) noexcept;

  // The storage: capacity_ words, of which only those in the stretch are meaningful.
  std::unique_ptr<uint32_t[]> words_;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  // Words [low_, high_) may hold set bits; every other word reads as zero. Empty when
  // low_ >= high_; high_ <= WordCount() always. The bits above Size() in the last word are clear
  // when it lies in the stretch.
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  // While countsValid_: blockCounts_[b] is the number of set bits in words
  // [b * kBlockWords, (b + 1) * kBlockWords), total_ their sum.
  mutable std::vector<uint32_t> blockCounts_;
  mutable uint32_t total_ = 0;
  mutable bool countsValid_ = false;
};

}  // namespace kura
