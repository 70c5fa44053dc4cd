#include "engine/library/recycled_block.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kura {
namespace {

// Each test uses its own kind, so no block kept by one test is seen by another.
struct TKindReuse {};
struct TKindThreads {};
struct TKindThreadEnd {};

TEST(RecycledBlock, AFreedBlockServesTheNextOfItsSizeAndOneBlockIsKept) {
  using TBlocks = TRecycledBlock<TKindReuse>;
  void* first = TBlocks::Allocate(1500);
  void* second = TBlocks::Allocate(1500);
  ASSERT_NE(first, second);
  TBlocks::Free(first, 1500);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_TRUE(__asan_address_is_poisoned(first));  // kept, but not to be touched
#endif
  TBlocks::Free(second, 1500);  // the slot is taken: this one goes back to the allocator

  void* other = TBlocks::Allocate(1600);  // another size never gets the kept block
  EXPECT_NE(other, first);
  void* again = TBlocks::Allocate(1500);
  EXPECT_EQ(again, first);
  static_cast<char*>(again)[1499] = 1;    // usable to its end
  void* fresh = TBlocks::Allocate(1500);  // the slot is empty now
  EXPECT_NE(fresh, first);
  TBlocks::Free(other, 1600);
  TBlocks::Free(again, 1500);
  TBlocks::Free(fresh, 1500);
  TBlocks::Free(nullptr, 1500);
}

TEST(RecycledBlock, EachThreadKeepsItsOwnBlockAndFreesItWhenItEnds) {
  using TBlocks = TRecycledBlock<TKindThreads>;
  void* mine = TBlocks::Allocate(1500);
  void* keptThere = nullptr;
  void* madeHere = TBlocks::Allocate(1500);
  std::thread([&] {
    TBlocks::Free(madeHere, 1500);  // kept by this thread, freed when it ends (or a leak shows)
    keptThere = TBlocks::Allocate(1500);
    TBlocks::Free(keptThere, 1500);
  }).join();
  EXPECT_EQ(keptThere, madeHere);
  TBlocks::Free(mine, 1500);
  EXPECT_EQ(TBlocks::Allocate(1500), mine);
  TBlocks::Free(mine, 1500);
}

// Frees its block from a thread-local destructor that runs after the slot's end.
struct TLateOwner {
  void* block = nullptr;
  ~TLateOwner() { TRecycledBlock<TKindThreadEnd>::Free(block, 1500); }
};

TEST(RecycledBlock, ABlockFreedAfterItsThreadsSlotEndedGoesBackToTheAllocator) {
  std::thread([] {
    // Made before the slot's end is registered, so destroyed after it: kept then, it would leak.
    thread_local TLateOwner late;
    late.block = TRecycledBlock<TKindThreadEnd>::Allocate(1500);
    TRecycledBlock<TKindThreadEnd>::Free(TRecycledBlock<TKindThreadEnd>::Allocate(1500), 1500);
  }).join();
}

}  // namespace
}  // namespace kura
