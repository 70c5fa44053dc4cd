// Slab slots: distinct, reused after being given back, slabs of mixed strides side by side; empty
// slabs kept by a pool up to its cap and handed to the next slabs, also across threads.
#include "engine/storage/files/buffer_slabs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

struct TTaken {
  void* block;
  uint16_t slot;
  uint32_t stride;
};

TEST(BufferSlabsTest, SlotsStayApartAndComeBackAcrossSlabsOfTwoStrides) {
  kura::TSlabPool pool(0);
  kura::TBufferSlabs slabs(pool);
  std::vector<TTaken> taken;
  // Enough slots of each stride for several slabs; every slot filled with its own byte.
  for (int i = 0; i < 1500; ++i) {
    TTaken t{nullptr, 0, i % 3 == 0 ? 4096u : 136u};
    t.block = slabs.Take(t.stride, t.slot);
    ASSERT_NE(t.slot, 0);
    std::memset(t.block, i & 0xFF, t.stride);
    taken.push_back(t);
  }
  for (size_t i = 0; i < taken.size(); ++i) {
    const auto* bytes = static_cast<const uint8_t*>(taken[i].block);
    ASSERT_EQ(bytes[0], i & 0xFF);
    ASSERT_EQ(bytes[taken[i].stride - 1], i & 0xFF);
  }
  // Give back every other slot, take as many again: the freed slots are the ones handed out.
  std::set<void*> freed;
  for (size_t i = 0; i < taken.size(); i += 2) {
    freed.insert(taken[i].block);
    kura::TBufferSlabs::Give(taken[i].block, taken[i].slot, taken[i].stride);
  }
  for (size_t i = 0; i < taken.size(); i += 2) {
    taken[i].block = slabs.Take(taken[i].stride, taken[i].slot);
    EXPECT_EQ(freed.count(taken[i].block), 1u);
  }
  // Giving back everything frees every slab (checked by the address sanitizer's leak check).
  for (const TTaken& t : taken) kura::TBufferSlabs::Give(t.block, t.slot, t.stride);
  EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(BufferSlabsTest, EmptySlabsAreKeptUpToTheCapAndReusedBeforeNewMemory) {
  // Slots of 4096 bytes: slabs of 8, 8 and 16 slots (32 KiB, 32 KiB, 64 KiB and a header each).
  // The cap holds the two small ones but not the third as well.
  constexpr uint32_t kStride = 4096;
  constexpr size_t kSmallSlab = 8 * kStride;
  kura::TSlabPool pool(2 * kSmallSlab + 4 * kStride);
  std::set<void*> first;
  {
    kura::TBufferSlabs slabs(pool);
    std::vector<TTaken> taken;
    for (int i = 0; i < 32; ++i) {
      TTaken t{nullptr, 0, kStride};
      t.block = slabs.Take(kStride, t.slot);
      std::memset(t.block, i, kStride);
      first.insert(t.block);
      taken.push_back(t);
    }
    EXPECT_EQ(pool.keptBytes(), 0u);
    for (const TTaken& t : taken) kura::TBufferSlabs::Give(t.block, t.slot, t.stride);
  }
  // The two small slabs were kept, the large one went back.
  const size_t kept = pool.keptBytes();
  EXPECT_GT(kept, 2 * kSmallSlab);
  EXPECT_LT(kept, 2 * kSmallSlab + 4 * kStride);

  // A new cache's first slots lie in the kept slabs until the pool is empty; a smaller stride
  // carves the same memory into more slots.
  kura::TBufferSlabs slabs(pool);
  std::vector<TTaken> taken;
  for (int i = 0; i < 16; ++i) {
    TTaken t{nullptr, 0, kStride};
    t.block = slabs.Take(kStride, t.slot);
    EXPECT_EQ(first.count(t.block), 1u) << i;
    taken.push_back(t);
  }
  EXPECT_EQ(pool.keptBytes(), 0u);
  for (const TTaken& t : taken) kura::TBufferSlabs::Give(t.block, t.slot, t.stride);
  EXPECT_EQ(pool.keptBytes(), kept);
  taken.clear();
  const auto* low = static_cast<const uint8_t*>(*first.begin());
  const auto* high = static_cast<const uint8_t*>(*first.rbegin()) + kStride;
  for (int i = 0; i < 200; ++i) {
    TTaken t{nullptr, 0, 120};
    t.block = slabs.Take(t.stride, t.slot);
    std::memset(t.block, 0xA5, t.stride);
    taken.push_back(t);
  }
  EXPECT_GE(static_cast<const uint8_t*>(taken.front().block), low);
  EXPECT_LE(static_cast<const uint8_t*>(taken.front().block) + 120, high);
  EXPECT_LT(pool.keptBytes(), kept);
  for (const TTaken& t : taken) kura::TBufferSlabs::Give(t.block, t.slot, t.stride);
  EXPECT_LE(pool.keptBytes(), 2 * kSmallSlab + 4 * kStride);
}

TEST(BufferSlabsTest, ThreadsSharingAPoolNeverShareASlot) {
  // Each thread fills and checks its slots with its own byte while the others take and give back
  // slabs through the same small pool; the leak check finds any slab the pool lost.
  constexpr size_t kCap = 256 * 1024;
  kura::TSlabPool pool(kCap);
  std::vector<std::thread> threads;
  std::vector<int> faults(6, 0);
  for (int n = 0; n < 6; ++n) {
    threads.emplace_back([&pool, &faults, n] {
      for (int round = 0; round < 60; ++round) {
        kura::TBufferSlabs slabs(pool);
        std::vector<TTaken> taken;
        const int count = 20 + (round * 37 + n * 11) % 300;
        for (int i = 0; i < count; ++i) {
          TTaken t{nullptr, 0, (i + n + round) % 4 == 0 ? 4096u : 8u * (1 + (i + round) % 40)};
          t.block = slabs.Take(t.stride, t.slot);
          std::memset(t.block, n + 1, t.stride);
          taken.push_back(t);
        }
        for (const TTaken& t : taken) {
          const auto* bytes = static_cast<const uint8_t*>(t.block);
          for (uint32_t b = 0; b < t.stride; ++b) faults[n] += bytes[b] != n + 1;
        }
        for (const TTaken& t : taken) kura::TBufferSlabs::Give(t.block, t.slot, t.stride);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int n = 0; n < 6; ++n) EXPECT_EQ(faults[n], 0) << n;
  EXPECT_LE(pool.keptBytes(), kCap);
}

}  // namespace
