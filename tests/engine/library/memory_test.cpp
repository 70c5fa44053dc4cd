/*
 * Exercises a buffer resizing helper, two integer helpers and the character classes at their edge
 * values. The buffer test is one sequence in which every resize works on the pointer and size left
 * by the one before, so its steps can't be reordered.
 */
#include "engine/library/memory.h"

#include <gtest/gtest.h>

#include "engine/library/char_classes.h"

namespace kura {
namespace {

TEST(Memory, ResizeBufferGrowsZeroedAndShrinksOnlyWhenAsked) {
  uint8_t* buffer = nullptr;
  int64_t size = 0;
  ResizeBuffer(16, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 0);
  // The nonzero fill tells bytes kept by the next growth from bytes newly zeroed by it.
  for (int i = 0; i < 16; ++i) buffer[i] = 0xAB;

  ResizeBuffer(40, buffer, size, false);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(buffer[15], 0xAB);
  for (int i = 16; i < 40; ++i) EXPECT_EQ(buffer[i], 0) << i;

  // Without the shrink flag a smaller request leaves the size at 40. A request for 0 further down
  // releases the buffer even without the flag.
  ResizeBuffer(8, buffer, size, false);
  EXPECT_EQ(size, 40);
  ResizeBuffer(8, buffer, size, true);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(buffer[7], 0xAB);

  ResizeBuffer(0, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
  FreeAndNilBuffer(buffer);  // nothing to free
  EXPECT_EQ(buffer, nullptr);
}

TEST(Memory, Counters) {
  // Rounding goes towards positive infinity, so -5 with step 4 gives -4, and step 0 returns the
  // number unchanged.
  const struct {
    int64_t n, step, result;
  } cases[] = {{0, 8, 0}, {1, 8, 8}, {8, 8, 8}, {9, 8, 16}, {-5, 4, -4}, {-8, 4, -8}, {5, 0, 5}};
  for (const auto& c : cases) EXPECT_EQ(RoundUpToMultiple(c.n, c.step), c.result) << c.n;
  // The counter wraps from the int32 maximum to 1, skipping 0.
  EXPECT_EQ(IncrementWrapped(2147483647), 1);
  EXPECT_EQ(IncrementWrapped(0), 1);
  EXPECT_EQ(IncrementWrapped(41), 42);
}

TEST(CharClasses, EdgesOfTheIdentifierRanges) {
  EXPECT_TRUE(IsIdentStartChar('_'));
  // Bytes from 0x80 up are negative where char is signed, so the range test must hold for them
  // too.
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  EXPECT_TRUE(IsIdentStartChar('\xFE'));
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_FALSE(IsIdentChar('$'));
  EXPECT_TRUE(IsSpecialIdentChar('$'));
  EXPECT_TRUE(IsOperatorChar('`'));
  EXPECT_TRUE(IsOperatorChar('\\'));
  EXPECT_FALSE(IsOperatorChar('('));
}

}  // namespace
}  // namespace kura
