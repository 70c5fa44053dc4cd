#include "engine/library/data_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kura {
namespace {

TEST(DataBitmapTest, ShrinkClearsBitsAbove) {
  TDataBitmap bitmap;
  bitmap.SetSize(40);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountSetBits(), 40u);
  uint32_t n = 0;
  EXPECT_FALSE(bitmap.FindNextClear(n));
  EXPECT_EQ(n, 0u);
  bitmap.SetSize(33);
  EXPECT_EQ(bitmap.CountSetBits(), 33u);
  bitmap.SetSize(40);
  for (uint32_t bit = 34; bit <= 40; ++bit) EXPECT_FALSE(bitmap.GetBit(bit)) << bit;
  n = 0;
  EXPECT_TRUE(bitmap.FindNextClear(n));
  EXPECT_EQ(n, 34u);

  TDataBitmap hundred;
  hundred.SetSize(100);
  hundred.SetAll();
  n = 0;
  EXPECT_TRUE(hundred.FindNextN(n, 70));
  EXPECT_EQ(n, 70u);
  n = 1;
  EXPECT_FALSE(hundred.FindPrior(n));
  EXPECT_EQ(n, 1u);
  n = 500;  // far beyond the size
  EXPECT_TRUE(hundred.FindPrior(n));
  EXPECT_EQ(n, 100u);
}

// Every operation against std::vector<bool>, at sizes around word boundaries.
class Reference {
 public:
  explicit Reference(uint32_t size) : bits_(size + 1, false) {}
  uint32_t Size() const { return static_cast<uint32_t>(bits_.size() - 1); }
  void SetSize(uint32_t n) { bits_.resize(n + 1, false); }
  std::vector<bool> bits_;  // index 0 unused

  bool Find(uint32_t& n, uint32_t count, bool set, int step) const {
    int64_t at = n;
    uint32_t left = count;
    if (count == 0) return false;
    while (true) {
      at += step;
      if (at < 1 || at > Size()) return false;
      if (bits_[at] == set && --left == 0) {
        n = static_cast<uint32_t>(at);
        return true;
      }
    }
  }
};

void expectSame(const TDataBitmap& bitmap, const Reference& reference) {
  ASSERT_EQ(bitmap.Size(), reference.Size());
  uint32_t count = 0;
  ASSERT_EQ(bitmap.CountSetBitsThrough(0), 0u);
  for (uint32_t i = 1; i <= reference.Size(); ++i) {
    ASSERT_EQ(bitmap.GetBit(i), reference.bits_[i]) << "bit " << i;
    count += reference.bits_[i];
    ASSERT_EQ(bitmap.CountSetBitsThrough(i), count) << "through " << i;
  }
  ASSERT_EQ(bitmap.CountSetBits(), count);
  ASSERT_EQ(bitmap.CountSetBitsThrough(reference.Size() + 40), count);
  for (uint32_t start = 0; start <= reference.Size() + 2; ++start) {
    for (uint32_t wanted : {0u, 1u, 2u, 5u, 33u}) {
      uint32_t a = start, b = start;
      ASSERT_EQ(bitmap.FindNextN(a, wanted), reference.Find(b, wanted, true, 1)) << start;
      ASSERT_EQ(a, b) << "next " << start << " " << wanted;
      a = b = start;
      ASSERT_EQ(bitmap.FindNextClearN(a, wanted), reference.Find(b, wanted, false, 1)) << start;
      ASSERT_EQ(a, b) << "next clear " << start << " " << wanted;
      a = b = start;
      uint32_t clamped = std::min(start, reference.Size() + 1);
      uint32_t c = clamped;
      bool found = reference.Find(c, wanted, true, -1);
      ASSERT_EQ(bitmap.FindPriorN(a, wanted), found) << start;
      ASSERT_EQ(a, found ? c : start) << "prior " << start << " " << wanted;
    }
  }
}

TEST(DataBitmapTest, AgreesWithVectorOfBool) {
  std::mt19937 random(7);
  for (uint32_t size : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 97u}) {
    SCOPED_TRACE(size);
    TDataBitmap bitmap;
    bitmap.SetSize(size);
    Reference reference(size);
    for (int step = 0; step < 60; ++step) {
      uint32_t n = reference.Size();
      int operation = std::uniform_int_distribution<int>(0, 9)(random);
      auto anyBit = [&] { return std::uniform_int_distribution<uint32_t>(1, n)(random); };
      if (operation <= 2 && n > 0) {
        for (int k = 0; k < 8; ++k) {
          uint32_t bit = anyBit();
          bitmap.SetBit(bit);
          reference.bits_[bit] = true;
        }
      } else if (operation == 3 && n > 0) {
        uint32_t bit = anyBit();
        bitmap.ClearBit(bit);
        reference.bits_[bit] = false;
      } else if (operation == 4) {
        bitmap.InvertBits();
        for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = !reference.bits_[i];
      } else if (operation == 5) {
        bool set = random() % 2;
        set ? bitmap.SetAll() : bitmap.ClearAll();
        for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = set;
      } else if (operation == 6) {
        uint32_t newSize =
            std::uniform_int_distribution<uint32_t>(size > 33 ? size - 33 : 0, size + 33)(random);
        bitmap.SetSize(newSize);
        reference.SetSize(newSize);
      } else if (operation <= 8) {
        TDataBitmap other;
        other.SetSize(n);
        Reference otherReference(n);
        for (uint32_t i = 1; i <= n; ++i) {
          if (random() % 3 == 0) {
            other.SetBit(i);
            otherReference.bits_[i] = true;
          }
        }
        if (operation == 7) {
          bitmap.AndBitmap(other);
          for (uint32_t i = 1; i <= n; ++i)
            reference.bits_[i] = reference.bits_[i] && otherReference.bits_[i];
        } else {
          bitmap.OrBitmap(other);
          for (uint32_t i = 1; i <= n; ++i)
            reference.bits_[i] = reference.bits_[i] || otherReference.bits_[i];
        }
      } else {
        TDataBitmap copy;
        copy.SetSize(200);
        copy.SetAll();
        copy.Assign(bitmap);
        bitmap.ClearAll();
        bitmap.Assign(copy);
      }
      expectSame(bitmap, reference);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kura
