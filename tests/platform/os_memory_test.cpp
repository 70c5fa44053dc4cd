#include "platform/os_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// A range that starts and ends inside pages: the bytes around it, on the same pages, are
// someone else's and must come through as they were, like the range's own.
TEST(OsMemoryTest, PrefaultKeepsEveryByteOnTheTouchedPages) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<uint8_t> block(5 * page);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::vector<uint8_t> before = block;
  for (size_t size : {size_t{0}, size_t{1}, page - 1, 3 * page + 5}) {
    kura::PrefaultMemory(block.data() + page / 2 + 1, size);
    EXPECT_EQ(block, before) << "size " << size;
  }
}

// Fresh anonymous memory: the pages of the range become resident at once and read as zeros;
// the pages outside it stay untouched.
TEST(OsMemoryTest, PrefaultMakesFreshPagesResident) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 8;
  void* memory =
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  // A huge page would make the neighbours resident along with the range.
  madvise(memory, pages * page, MADV_NOHUGEPAGE);
  auto* bytes = static_cast<uint8_t*>(memory);
  // The populate call is a hint that a kernel before 5.14 does not know; there the pages stay as
  // they are and fault one by one.
  constexpr int kPopulateWrite = 23;
  if (madvise(bytes + (pages - 1) * page, page, kPopulateWrite) != 0) {
    munmap(memory, pages * page);
    GTEST_SKIP() << "this kernel cannot make pages resident on request";
  }
  // From the middle of page 2 to the first byte of page 5: pages 2 to 5.
  kura::PrefaultMemory(bytes + 2 * page + page / 2, 2 * page + page / 2 + 1);
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(mincore(memory, pages * page, resident.data()), 0);
  for (size_t i = 0; i < pages; ++i) {
    // The last page was made resident by the probe above.
    EXPECT_EQ(resident[i] & 1, (i >= 2 && i <= 5) || i == pages - 1 ? 1 : 0) << "page " << i;
  }
  for (size_t i = 0; i < pages * page; ++i) ASSERT_EQ(bytes[i], 0) << i;
  munmap(memory, pages * page);
}

}  // namespace
