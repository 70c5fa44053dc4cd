#include "engine/library/data_bitmap.h"

#include <algorithm>
#include <bit>

namespace kura {

namespace {

// The set bits of word. Bitmaps of filters and visible sets are mostly sparse, and where the
// processor has no population count instruction each count is a library call: an empty word is
// answered without one.
uint32_t bitsIn(uint32_t word) {
  return word == 0 ? 0 : static_cast<uint32_t>(std::popcount(word));
}

// The set bits of word as a search for the remaining-th one needs them: for the next one alone
// (a cursor's step) a non-empty word holds it, which takes no count; otherwise bitsIn.
uint32_t foundFor(uint32_t word, uint32_t remaining) {
  if (remaining == 1) return word != 0 ? 1 : 0;
  return bitsIn(word);
}

// Mask of the valid bits of the last word of a bitmap of size bits.
uint32_t tailMask(uint32_t size) {
  uint32_t tailBits = size % 32;
  return tailBits == 0 ? ~0u : (1u << tailBits) - 1;
}

// Position (0..31) of the count-th set bit of word, counted from the low end. REQUIRES: word has at
// least count set bits, count >= 1.
uint32_t nthLowBit(uint32_t word, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) word &= word - 1;
  return static_cast<uint32_t>(std::countr_zero(word));
}

// Position of the count-th set bit of word, counted from the high end.
uint32_t nthHighBit(uint32_t word, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) word &= ~(0x80000000u >> std::countl_zero(word));
  return 31 - static_cast<uint32_t>(std::countl_zero(word));
}

}  // namespace

void TDataBitmap::swap(TDataBitmap& other) noexcept {
  using std::swap;
  swap(words_, other.words_);
  swap(capacity_, other.capacity_);
  swap(size_, other.size_);
  swap(low_, other.low_);
  swap(high_, other.high_);
  swap(blockCounts_, other.blockCounts_);
  swap(total_, other.total_);
  swap(countsValid_, other.countsValid_);
}

void TDataBitmap::Reserve(uint32_t count) {
  if (capacity_ >= count) return;
  // Half as much again: a bitmap that grows a bit at a time (a table gaining rows) moves its
  // words seldom. Only the stretch is worth keeping.
  const uint32_t grown = capacity_ == 0 ? count : std::max(count, capacity_ + capacity_ / 2);
  auto words = std::make_unique_for_overwrite<uint32_t[]>(grown);
  if (low_ < high_) std::copy(words_.get() + low_, words_.get() + high_, words.get() + low_);
  words_ = std::move(words);
  capacity_ = grown;
}

void TDataBitmap::Widen(uint32_t from, uint32_t to) {
  uint32_t* words = words_.get();
  if (low_ >= high_) {
    std::fill(words + from, words + to, 0u);
    low_ = from;
    high_ = to;
    return;
  }
  if (from < low_) {
    std::fill(words + from, words + low_, 0u);
    low_ = from;
  }
  if (to > high_) {
    std::fill(words + high_, words + to, 0u);
    high_ = to;
  }
}

void TDataBitmap::SetSize(uint32_t n) {
  if (n == size_) return;
  if (n == 0) {
    words_.reset();
    capacity_ = 0;
    size_ = 0;
    low_ = high_ = 0;
    dropCounts();
    return;
  }
  // Growing adds clear bits only (the new words lie outside the stretch): the counts stay, with
  // blocks for the new words.
  if (n < size_) {
    dropCounts();
  } else if (countsValid_) {
    blockCounts_.resize(((n + 31) / 32 + kBlockWords - 1) / kBlockWords, 0);
  }
  size_ = n;
  const uint32_t wordCount = WordCount();
  Reserve(wordCount);
  // Shrinking: the words above n leave the stretch, the bits above n in the last word are
  // cleared, so that growing again shows clear bits.
  high_ = std::min(high_, wordCount);
  if (low_ >= high_) low_ = high_ = 0;
  MaskTail();
}

void TDataBitmap::SetBit(uint32_t n) {
  const uint32_t i = (n - 1) / 32;
  const uint32_t bit = 1u << ((n - 1) % 32);
  if (!inStretch(i)) {
    Widen(i, i + 1);
  } else if ((words_[i] & bit) != 0) {
    return;
  }
  words_[i] |= bit;
  if (countsValid_) {
    ++blockCounts_[i / kBlockWords];
    ++total_;
  }
}

void TDataBitmap::ClearBit(uint32_t n) {
  const uint32_t i = (n - 1) / 32;
  const uint32_t bit = 1u << ((n - 1) % 32);
  if (!inStretch(i) || (words_[i] & bit) == 0) return;
  words_[i] &= ~bit;
  if (countsValid_) {
    --blockCounts_[i / kBlockWords];
    --total_;
  }
}

void TDataBitmap::buildCounts() const {
  blockCounts_.assign((WordCount() + kBlockWords - 1) / kBlockWords, 0);
  total_ = 0;
  for (uint32_t i = low_; i < high_; ++i) {
    const uint32_t bits = bitsIn(words_[i]);
    blockCounts_[i / kBlockWords] += bits;
    total_ += bits;
  }
  countsValid_ = true;
}

uint32_t TDataBitmap::CountSetBits() const {
  if (!countsValid_) buildCounts();
  return total_;
}

uint32_t TDataBitmap::CountSetBitsThrough(uint32_t n) const {
  n = std::min(n, size_);
  if (n == 0 || low_ >= high_) return 0;
  if (!countsValid_) buildCounts();
  // Whole blocks below the word of bit n, then the words of its block up to it.
  const uint32_t whole = n / 32;
  const uint32_t block = whole / kBlockWords;
  uint32_t count = 0;
  for (uint32_t b = low_ / kBlockWords; b < block; ++b) count += blockCounts_[b];
  for (uint32_t i = std::max(block * kBlockWords, low_), end = std::min(whole, high_); i < end;
       ++i) {
    count += bitsIn(words_[i]);
  }
  if (n % 32 != 0) count += bitsIn(wordOrZero(whole) & tailMask(n));
  return count;
}

uint32_t TDataBitmap::SearchWord(uint32_t i, bool set) const {
  uint32_t word = set ? wordOrZero(i) : ~wordOrZero(i);
  if (i + 1 == WordCount()) word &= tailMask(size_);
  return word;
}

bool TDataBitmap::FindForward(uint32_t& n, uint32_t count, bool set) const {
  if (count == 0 || n >= size_) return false;
  uint32_t index = n;  // 0-based position of bit n + 1
  uint32_t wordIndex = index / 32;
  // Set bits lie only in the stretch [low_, high_).
  const uint32_t wordCount = set ? high_ : WordCount();
  if (wordIndex >= wordCount) return false;
  uint32_t word = 0;
  if (set && wordIndex < low_) {
    wordIndex = low_;
    word = SearchWord(wordIndex, set);
  } else {
    word = SearchWord(wordIndex, set) & (~0u << (index % 32));
  }
  uint32_t remaining = count;
  for (;;) {
    const uint32_t found = foundFor(word, remaining);
    if (found >= remaining) {
      n = wordIndex * 32 + nthLowBit(word, remaining) + 1;
      return true;
    }
    remaining -= found;
    if (++wordIndex >= wordCount) return false;
    word = SearchWord(wordIndex, set);
  }
}

bool TDataBitmap::FindNextN(uint32_t& n, uint32_t count) const {
  return FindForward(n, count, true);
}

bool TDataBitmap::FindNextClearN(uint32_t& n, uint32_t count) const {
  return FindForward(n, count, false);
}

bool TDataBitmap::FindPriorN(uint32_t& n, uint32_t count) const {
  if (count == 0 || n <= 1 || size_ == 0 || low_ >= high_) return false;
  uint32_t index = std::min(n - 1, size_) - 1;  // 0-based position of the first bit to look at
  uint32_t wordIndex = index / 32;
  if (wordIndex < low_) return false;
  uint32_t word = 0;
  if (wordIndex >= high_) {
    wordIndex = high_ - 1;
    word = SearchWord(wordIndex, true);
  } else {
    uint32_t shift = 31 - index % 32;
    word = SearchWord(wordIndex, true) & (~0u >> shift);
  }
  uint32_t remaining = count;
  while (true) {
    const uint32_t found = foundFor(word, remaining);
    if (found >= remaining) {
      n = wordIndex * 32 + nthHighBit(word, remaining) + 1;
      return true;
    }
    remaining -= found;
    if (wordIndex <= low_) return false;
    word = SearchWord(--wordIndex, true);
  }
}

void TDataBitmap::MaskTail() {
  if (size_ != 0 && high_ == WordCount()) words_[high_ - 1] &= tailMask(size_);
}

void TDataBitmap::AndBitmap(const TDataBitmap& other) {
  if (&other == this) return;
  dropCounts();
  // Only the words where both stretches meet can stay non-zero.
  const uint32_t low = std::max(low_, other.low_);
  const uint32_t high = std::min(high_, other.high_);
  // The words outside that leave the stretch: they read as zero from now on.
  if (low >= high) {
    low_ = high_ = 0;
    return;
  }
  for (uint32_t i = low; i < high; ++i) words_[i] &= other.words_[i];
  low_ = low;
  high_ = high;
}

void TDataBitmap::OrBitmap(const TDataBitmap& other) {
  dropCounts();
  const uint32_t high = std::min(WordCount(), other.high_);
  if (other.low_ >= high) return;
  Widen(other.low_, high);
  for (uint32_t i = other.low_; i < high; ++i) words_[i] |= other.words_[i];
  MaskTail();
}

void TDataBitmap::ClearBitsOf(const TDataBitmap& other) {
  if (&other == this) {
    ClearAll();
    return;
  }
  dropCounts();
  // Outside both stretches one side is zero; the stretch kept may now hold zero words only.
  const uint32_t high = std::min(high_, other.high_);
  for (uint32_t i = std::max(low_, other.low_); i < high; ++i) words_[i] &= ~other.words_[i];
}

void TDataBitmap::AppendSetBits(std::vector<uint32_t>& out, const TDataBitmap* within,
                                const TDataBitmap* except) const {
  for (uint32_t i = low_; i < high_; ++i) {
    uint32_t word = words_[i];
    if (within != nullptr) word &= within->wordOrZero(i);
    if (except != nullptr) word &= ~except->wordOrZero(i);
    for (; word != 0; word &= word - 1) {
      out.push_back(i * 32 + static_cast<uint32_t>(std::countr_zero(word)) + 1);
    }
  }
}

void TDataBitmap::InvertBits() {
  dropCounts();
  for (uint32_t i = 0, n = WordCount(); i < n; ++i) words_[i] = inStretch(i) ? ~words_[i] : ~0u;
  WidenToAll();
  MaskTail();
}

void TDataBitmap::ClearAll() {
  dropCounts();
  low_ = high_ = 0;
}

void TDataBitmap::SetAll() {
  dropCounts();
  std::fill(words_.get(), words_.get() + WordCount(), ~0u);
  WidenToAll();
  MaskTail();
}

void TDataBitmap::Assign(const TDataBitmap& other) {
  if (&other == this) return;
  dropCounts();
  SetSize(other.size_);
  low_ = high_ = 0;
  if (other.low_ >= other.high_) return;
  std::copy(other.words_.get() + other.low_, other.words_.get() + other.high_,
            words_.get() + other.low_);
  low_ = other.low_;
  high_ = other.high_;
}

}  // namespace kura
