// Slab slots: distinct, reused after being given back, slabs of mixed strides side by side.
#include "engine/storage/buffer_slabs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

struct TTaken {
  void* block;
  uint16_t slot;
  uint32_t stride;
};

TEST(BufferSlabsTest, SlotsStayApartAndComeBackAcrossSlabsOfTwoStrides) {
  kura::TBufferSlabs slabs;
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
}

}  // namespace
