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

void TDataBitmap::SetSize(uint32_t n) {
  if (n == size_) return;
  if (n == 0) {
    words_.clear();
    words_.shrink_to_fit();
    size_ = 0;
    return;
  }
  uint32_t oldSize = size_;
  size_ = n;
  uint32_t wordCount = WordCount();
  if (words_.size() < wordCount) words_.resize(wordCount, 0);
  if (n < oldSize) {
    // Clear everything above n, so that growing again shows clear bits.
    uint32_t oldWordCount = (oldSize + 31) / 32;
    std::fill(words_.begin() + wordCount, words_.begin() + oldWordCount, 0u);
    MaskTail();
  }
}

bool TDataBitmap::GetBit(uint32_t n) const { return (words_[(n - 1) / 32] >> ((n - 1) % 32)) & 1u; }

void TDataBitmap::SetBit(uint32_t n) { words_[(n - 1) / 32] |= 1u << ((n - 1) % 32); }

void TDataBitmap::ClearBit(uint32_t n) { words_[(n - 1) / 32] &= ~(1u << ((n - 1) % 32)); }

uint32_t TDataBitmap::CountSetBits() const {
  uint32_t count = 0;
  for (uint32_t i = 0, n = WordCount(); i < n; ++i) count += bitsIn(words_[i]);
  return count;
}

uint32_t TDataBitmap::CountSetBitsThrough(uint32_t n) const {
  n = std::min(n, size_);
  uint32_t count = 0;
  const uint32_t whole = n / 32;
  for (uint32_t i = 0; i < whole; ++i) count += bitsIn(words_[i]);
  if (n % 32 != 0) count += bitsIn(words_[whole] & tailMask(n));
  return count;
}

uint32_t TDataBitmap::SearchWord(uint32_t i, bool set) const {
  uint32_t word = set ? words_[i] : ~words_[i];
  if (i + 1 == WordCount()) word &= tailMask(size_);
  return word;
}

bool TDataBitmap::FindForward(uint32_t& n, uint32_t count, bool set) const {
  if (count == 0 || n >= size_) return false;
  uint32_t index = n;  // 0-based position of bit n + 1
  uint32_t wordIndex = index / 32;
  uint32_t word = SearchWord(wordIndex, set) & (~0u << (index % 32));
  uint32_t remaining = count;
  for (uint32_t wordCount = WordCount();;) {
    uint32_t found = bitsIn(word);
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
  if (count == 0 || n <= 1 || size_ == 0) return false;
  uint32_t index = std::min(n - 1, size_) - 1;  // 0-based position of the first bit to look at
  uint32_t wordIndex = index / 32;
  uint32_t shift = 31 - index % 32;
  uint32_t word = SearchWord(wordIndex, true) & (~0u >> shift);
  uint32_t remaining = count;
  while (true) {
    uint32_t found = bitsIn(word);
    if (found >= remaining) {
      n = wordIndex * 32 + nthHighBit(word, remaining) + 1;
      return true;
    }
    remaining -= found;
    if (wordIndex == 0) return false;
    word = SearchWord(--wordIndex, true);
  }
}

void TDataBitmap::MaskTail() {
  if (size_ != 0) words_[WordCount() - 1] &= tailMask(size_);
}

void TDataBitmap::AndBitmap(const TDataBitmap& other) {
  uint32_t otherWords = other.WordCount();
  for (uint32_t i = 0, n = WordCount(); i < n; ++i) {
    words_[i] &= i < otherWords ? other.words_[i] : 0u;
  }
}

void TDataBitmap::OrBitmap(const TDataBitmap& other) {
  for (uint32_t i = 0, n = std::min(WordCount(), other.WordCount()); i < n; ++i) {
    words_[i] |= other.words_[i];
  }
  MaskTail();
}

void TDataBitmap::InvertBits() {
  for (uint32_t i = 0, n = WordCount(); i < n; ++i) words_[i] = ~words_[i];
  MaskTail();
}

void TDataBitmap::ClearAll() { std::fill(words_.begin(), words_.end(), 0u); }

void TDataBitmap::SetAll() {
  std::fill(words_.begin(), words_.begin() + WordCount(), ~0u);
  MaskTail();
}

void TDataBitmap::Assign(const TDataBitmap& other) {
  SetSize(other.size_);
  std::copy(other.words_.begin(), other.words_.begin() + other.WordCount(), words_.begin());
}

}  // namespace kura
