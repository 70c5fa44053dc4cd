#include "engine/library/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kura {
namespace {

uint32_t zlibCrc(uint32_t crc, const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, bytes, length));
}

// Every length around the edges of the folded path (under 64 bytes, whole and partial 16-byte
// blocks, one and several 64-byte steps), at every alignment, continued from several values.
TEST(Crc32, MatchesZlibForEveryLengthAndAlignment) {
  std::mt19937 random(20261214);
  std::vector<uint8_t> bytes(4096 + 64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  const size_t lengths[] = {0,   1,   15,  16,  17,  63,  64,  65,   79,   80,  127,
                            128, 129, 191, 192, 255, 256, 257, 1000, 4095, 4096};
  for (uint32_t start : {0u, 1u, 0xffffffffu, 0x12345678u}) {
    for (size_t length : lengths) {
      for (size_t offset = 0; offset < 16; ++offset) {
        const uint8_t* at = bytes.data() + offset;
        EXPECT_EQ(Crc32(start, {at, length}), zlibCrc(start, at, length))
            << "length " << length << " offset " << offset << " start " << start;
      }
    }
  }
}

TEST(Crc32, ContinuesAcrossPiecesAsOneRun) {
  std::vector<uint8_t> bytes(300000);
  std::mt19937 random(7);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  const uint32_t whole = zlibCrc(0, bytes.data(), bytes.size());
  // Pieces of awkward sizes, as a journal sums its chunks one after another.
  uint32_t sum = 0;
  size_t at = 0;
  for (size_t piece : {size_t{13}, size_t{70000}, size_t{1}, size_t{262133}}) {
    piece = std::min(piece, bytes.size() - at);
    sum = Crc32(sum, {bytes.data() + at, piece});
    at += piece;
  }
  sum = Crc32(sum, {bytes.data() + at, bytes.size() - at});
  EXPECT_EQ(sum, whole);
  // Known value: the check value of CRC-32 for "123456789".
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(0, check), 0xCBF43926u);
  std::vector<uint8_t> zeros(1024, 0);
  EXPECT_EQ(Crc32(0, zeros), zlibCrc(0, zeros.data(), zeros.size()));
}

}  // namespace
}  // namespace kura
