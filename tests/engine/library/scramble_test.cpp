/*
 * Checks that ScrambleBuffer XORs bytes in place with two moving seeds, that the same call again
 * restores them, and how the length is treated.
 */
#include "engine/library/scramble.h"

#include <gtest/gtest.h>

#include <vector>

namespace kura {
namespace {

TEST(ScrambleBuffer, XorsWithMovingSeedsAndUndoesItself) {
  std::vector<uint8_t> buffer = {0x00, 0x00, 0xFF};
  ScrambleBuffer(buffer.data(), buffer.size(), 0x10, 0x01);
  // The first seed rises and the second falls from byte to byte, so the third meets 0x12 and 0xFF.
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x10 ^ 0x01, 0x11 ^ 0x00, 0xFF ^ 0x12 ^ 0xFF}));
  ScrambleBuffer(buffer.data(), buffer.size(), 0x10, 0x01);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x00, 0x00, 0xFF}));

  // The seeds wrap modulo 256.
  std::vector<uint8_t> wrap = {0, 0};
  ScrambleBuffer(wrap.data(), wrap.size(), 0xFF, 0x00);
  EXPECT_EQ(wrap, (std::vector<uint8_t>{0xFF, 0x00 ^ 0xFF}));
}

TEST(ScrambleBuffer, LengthWithZeroLow16BitsIsLeftUnchanged) {
  std::vector<uint8_t> buffer(65536, 0x42);
  ScrambleBuffer(buffer.data(), buffer.size(), 7, 9);
  EXPECT_EQ(buffer, std::vector<uint8_t>(65536, 0x42));
  // 65537 has 1 in its low 16 bits, so the first byte changes: 0x42 ^ 7 ^ 9 is 0x4C.
  std::vector<uint8_t> longer(65537, 0x42);
  ScrambleBuffer(longer.data(), longer.size(), 7, 9);
  EXPECT_NE(longer[0], 0x42);
}

}  // namespace
}  // namespace kura
