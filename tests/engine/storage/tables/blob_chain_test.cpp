// BLOB block chains: values written as chains of several blocks and read back from the file,
// compressed and not; reuse of a chain's own blocks and of freed chains; damaged chains refused.
#include "engine/storage/tables/blob_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Drives TBlobChains over a BLOB file with very small blocks, so that values of a few hundred
// bytes already form chains of several blocks. Tests write, free or damage chains through the
// cache and then look at block headers, at pin counts and at the file header's nextNewBlock and
// freeBlock, which show whether blocks were reused or the file grew. In a new file the first block
// handed out is 1, and 0 stands for no block, both as a link and as the head of the free chain.
// Calling reopen() between writing and reading makes a test read what reached the disk.
constexpr uint32_t kBlockSize = 64;  // 46 data bytes per block
// The other 18 bytes of a block are not available for data: 64 - 18 = 46.
constexpr uint32_t kData = kBlockSize - 18;

// The same seed gives the same bytes on every run, so block counts and failures can be repeated.
std::vector<uint8_t> randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

class BlobChainTest : public ::testing::Test {
 protected:
  BlobChainTest() {
    std::filesystem::create_directories(temp_.DriveC());
    file_ =
        std::make_unique<TBlobFile>(services_, "c:\\t.blb", false, nullptr, settings_, kBlockSize);
    file_->CreateFile();
    chains_ = std::make_unique<TBlobChains>(*file_, services_.compression);
  }

  // Writes the cache and header to disk and opens the file again with an empty cache.
  void reopen() {
    // Changed blocks and the header exist only in memory until these two calls; dropping the file
    // object without them would lose what the test wrote.
    file_->WriteBack();
    file_->WriteHeader(false);
    // The chains object refers to the file, so it goes before the file object is replaced.
    chains_.reset();
    file_ =
        std::make_unique<TBlobFile>(services_, "c:\\t.blb", false, nullptr, settings_, kBlockSize);
    file_->Open();
    chains_ = std::make_unique<TBlobChains>(*file_, services_.compression);
  }

  // A result other than Done fails the test but does not stop it; the caller still gets whatever
  // contents holds.
  std::vector<uint8_t> read(uint32_t first, uint32_t blobId, int level = 0) {
    std::vector<uint8_t> contents;
    EXPECT_EQ(chains_->ReadBlobChain(first, blobId, level, contents), TBlobChainRead::Done);
    return contents;
  }

  // Changes the header of block n through the cache.
  // Runs use on block n, fetched through the cache (changes stay in the cache).
  void withBlock(uint32_t n, const std::function<void(TBlock&)>& use) {
    TBlock* block = nullptr;
    // ASSERT_TRUE leaves only this function, so when the fetch fails use is not run: headerOf then
    // returns a default header and pinCountOf returns 0.
    ASSERT_TRUE(chains_->FetchBlobBlock(n, false, block, 1));
    use(*block);
    chains_->ReleaseBlobBlock(block);
  }
  void damage(uint32_t n, const std::function<void(TBlock&)>& change) { withBlock(n, change); }
  TBlockHeader headerOf(uint32_t n) {
    TBlockHeader header;
    withBlock(n, [&](TBlock& block) { header = block.Header(); });
    return header;
  }
  // The pin count of block n while this fetch holds it: 1 when nobody else does.
  int pinCountOf(uint32_t n) {
    int count = 0;
    withBlock(n, [&](TBlock& block) { count = block.PinCount(); });
    return count;
  }

  uint32_t nextNewBlock() const { return file_->Header().nextNewBlock; }

  kiwa_test::TempFolder temp_;
  TFileServices services_;
  TTableFileSettings settings_;
  std::unique_ptr<TBlobFile> file_;
  std::unique_ptr<TBlobChains> chains_;
};

TEST_F(BlobChainTest, ValuesRoundTripThroughTheFile) {
  struct Case {
    size_t size;
    int level;
  };
  const Case cases[] = {{1, 0}, {kData, 0}, {kData + 1, 0}, {300, 0}, {300, 6}, {5000, 9}};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
  unsigned seed = 1;
  for (const Case& c : cases) {
    // Random bytes do not shrink: compressed values span several blocks as well.
    std::vector<uint8_t> value = randomBytes(c.size, seed++);
    const std::vector<uint8_t> copy = value;
    const uint32_t before = nextNewBlock();
    // The seed was already incremented when the bytes were made, so the first value comes from
    // seed 1 and has BLOB id 2. The loop after reopen() counts up before reading to arrive at the
    // same ids.
    uint32_t first = chains_->WriteBlobChain(0, seed, c.level, value);
    EXPECT_EQ(value, copy) << "the caller's contents stay uncompressed";
    const uint32_t stored = headerOf(first).totalLength;
    // Only uncompressed values have a stored length known beforehand; for the others the block
    // count below is checked against the length in the header.
    if (c.level == 0) {
      EXPECT_EQ(stored, c.size);
    }
    // Rounds up to whole blocks: 46 bytes take (46 + 45) / 46 = 1 block, 47 take 2 and 300 take 7.
    EXPECT_EQ(nextNewBlock() - before, (stored + kData - 1) / kData) << c.size;
    written.emplace_back(first, value);
  }
  reopen();
  seed = 1;
  for (size_t i = 0; i < written.size(); ++i) {
    ++seed;
    EXPECT_EQ(read(written[i].first, seed, cases[i].level), written[i].second) << i;
  }
}

TEST_F(BlobChainTest, CompressibleValueIsStoredShort) {
  std::vector<uint8_t> value(4000, 'k');
  uint32_t first = chains_->WriteBlobChain(0, 3, 6, value);
  // 4000 equal bytes compress to less than one block's data, so only block 1 is used and the next
  // new block is 2.
  EXPECT_LT(headerOf(first).totalLength, kData);
  EXPECT_EQ(nextNewBlock(), 2u);
  reopen();
  EXPECT_EQ(read(first, 3, 6), value);
}

TEST_F(BlobChainTest, RewritesReuseTheChainsOwnBlocks) {
  const std::vector<uint8_t> longValue = randomBytes(200, 7);  // 5 blocks
  uint32_t first = chains_->WriteBlobChain(0, 1, 0, longValue);
  ASSERT_EQ(nextNewBlock(), 6u);
  // Passing the old first block rewrites the chain in place. The first block's number has to stay
  // the same, and 10 bytes need only that block.
  EXPECT_EQ(chains_->WriteBlobChain(first, 2, 0, std::vector<uint8_t>(10, 'a')), first);
  TBlockHeader header = headerOf(first);
  EXPECT_EQ(header.totalLength, 10u);
  EXPECT_EQ(header.usedLength, 10);
  EXPECT_EQ(header.blobId, 2u);
  EXPECT_NE(header.nextBlock, 0u) << "the rest of the chain stays linked";
  EXPECT_EQ(read(first, 2), std::vector<uint8_t>(10, 'a'));
  EXPECT_EQ(chains_->WriteBlobChain(first, 3, 0, longValue), first);
  // The long value again takes the four blocks that stayed linked behind the first, so the file
  // does not grow.
  EXPECT_EQ(nextNewBlock(), 6u);
  // Emptying a BLOB sets its length to 0 but keeps its blocks: after the reopen the five-block
  // value fits without a new one.
  chains_->WriteEmptyBlob(first, 4);
  EXPECT_TRUE(read(first, 4).empty());
  reopen();
  EXPECT_EQ(headerOf(first).totalLength, 0u);
  EXPECT_EQ(chains_->WriteBlobChain(first, 5, 0, longValue), first);
  EXPECT_EQ(read(first, 5), longValue);
  EXPECT_EQ(nextNewBlock(), 6u);
}

TEST_F(BlobChainTest, FreedChainIsReusedByTheNextWrite) {
  uint32_t a = chains_->WriteBlobChain(0, 1, 0, randomBytes(200, 1));  // blocks 1-5
  const std::vector<uint8_t> b = randomBytes(60, 2);
  uint32_t bFirst = chains_->WriteBlobChain(0, 2, 0, b);  // blocks 6-7
  chains_->FreeBlobChain(a);
  EXPECT_EQ(file_->Header().freeBlock, 1);
  std::vector<uint8_t> ignored;
  // Reading a freed chain by its old block and id is answered with Stale, not with an exception as
  // for a damaged chain.
  EXPECT_EQ(chains_->ReadBlobChain(a, 1, 0, ignored), TBlobChainRead::Stale);
  reopen();
  const std::vector<uint8_t> c = randomBytes(120, 3);  // 3 blocks
  uint32_t cFirst = chains_->WriteBlobChain(0, 3, 0, c);
  EXPECT_EQ(cFirst, 1u);
  // The three blocks come off the front of the free chain 1 to 5, which leaves 4 as its head.
  EXPECT_EQ(file_->Header().freeBlock, 4);
  EXPECT_EQ(nextNewBlock(), 8u);
  // Two more blocks of the free chain, then the file grows.
  chains_->WriteBlobChain(0, 4, 0, randomBytes(130, 4));
  // 130 bytes need three blocks: 4 and 5 empty the free chain, and new block 8 moves nextNewBlock
  // to 9.
  EXPECT_EQ(file_->Header().freeBlock, 0);
  EXPECT_EQ(nextNewBlock(), 9u);
  reopen();
  EXPECT_EQ(read(cFirst, 3), c);
  EXPECT_EQ(read(bFirst, 2), b);
}

TEST_F(BlobChainTest, DamagedChainsAreRefused) {
  struct Case {
    const char* what;
    uint32_t block;
    std::function<void(TBlock&)> change;
    uint16_t code;
  };
  const Case cases[] = {
      {"link beyond the file", 2, [](TBlock& b) { b.SetNextBlock(99); }, KURA_MEMOCORRUPT},
      {"loop", 2, [](TBlock& b) { b.SetNextBlock(1); }, KURA_MEMOCORRUPT},
      {"used length past the block", 2, [](TBlock& b) { b.SetUsedLength(kData + 4); },
       KURA_MEMOCORRUPT},
      {"stored length beyond the file", 1, [](TBlock& b) { b.SetTotalLength(100000); },
       KURA_MEMOCORRUPT},
      {"chain ends early", 2, [](TBlock& b) { b.SetNextBlock(0); }, KURA_ENDOFBLOB},
      {"short block", 2, [](TBlock& b) { b.SetUsedLength(3); }, KURA_ENDOFBLOB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts every case with an empty file and no cached blocks of the case before, so the chain
    // is again blocks 1, 2 and 3, as the block numbers in the table expect.
    file_->Truncate();
    file_->FreeAllBuffers();
    // Three full blocks hold 138 bytes. Ending the chain at block 2 leaves 92 of them, and a used
    // length of 3 in block 2 leaves 46 + 3 + 46 = 95; both fall short of the stored length.
    uint32_t first = chains_->WriteBlobChain(0, 1, 0, randomBytes(3 * kData, 5));
    ASSERT_EQ(first, 1u);
    damage(c.block, c.change);
    std::vector<uint8_t> contents;
    EXPECT_EQ(ErrorCodeOf([&] { chains_->ReadBlobChain(first, 1, 0, contents); }), c.code);
    // A refused read must not hand the caller the part it had gathered before the damage.
    EXPECT_TRUE(contents.empty());
    EXPECT_EQ(pinCountOf(first), 1) << "no block stays pinned after the refusal";
  }
  std::vector<uint8_t> contents;
  EXPECT_EQ(ErrorCodeOf([&] { chains_->ReadBlobChain(50, 1, 0, contents); }), KURA_MEMOCORRUPT);
}

TEST_F(BlobChainTest, DamagedChainsAreNotWrittenOrFreed) {
  uint32_t first = chains_->WriteBlobChain(0, 1, 0, randomBytes(3 * kData, 5));
  damage(3, [](TBlock& b) { b.SetNextBlock(2); });  // 1 -> 2 -> 3 -> 2
  EXPECT_EQ(ErrorCodeOf([&] { chains_->FreeBlobChain(first); }), KURA_MEMOCORRUPT);
  // The chain has to be checked as a whole before its first block is freed; otherwise block 1
  // would already be in the free chain when the loop is found.
  EXPECT_EQ(file_->Header().freeBlock, 0) << "nothing reached the free chain";
  EXPECT_EQ(headerOf(first).blobId, 1u);
  // Five blocks are more than the chain has, so the write has to follow the link of block 3 back
  // to block 2.
  EXPECT_EQ(ErrorCodeOf([&] { chains_->WriteBlobChain(first, 2, 0, randomBytes(5 * kData, 6)); }),
            KURA_MEMOCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { chains_->WriteBlobChain(77, 2, 0, randomBytes(5, 6)); }),
            KURA_MEMOCORRUPT);
  for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(pinCountOf(n), 1) << n;
}

TEST_F(BlobChainTest, DamagedFreeChainIsRefused) {
  uint32_t first = chains_->WriteBlobChain(0, 1, 0, randomBytes(2 * kData, 5));
  // The file has only two blocks, so a free chain starting at 40 points outside it. Both taking a
  // block from that chain and adding one to it are refused.
  chains_->SetFreeBlobBlock(40);
  TBlock* block = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { chains_->AllocateBlobBlock(block); }), KURA_MEMOCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { chains_->FreeBlobChain(first); }), KURA_MEMOCORRUPT);
  chains_->SetFreeBlobBlock(0);
  // A free block that names itself as the next one would be handed out twice.
  chains_->FreeBlobChain(first);
  // The free chain is now 1 -> 2 -> 2. Block 1 can still be handed out, unlinked and with its
  // length cleared; the next allocation reaches block 2 and is refused.
  damage(2, [](TBlock& b) { b.SetNextBlock(2); });
  chains_->AllocateBlobBlock(block);
  EXPECT_EQ(block->UnitNumber(), 1u);
  EXPECT_EQ(block->Header().nextBlock, 0u);
  EXPECT_EQ(block->Header().totalLength, 0u);
  chains_->ReleaseBlobBlock(block);
  EXPECT_EQ(ErrorCodeOf([&] { chains_->AllocateBlobBlock(block); }), KURA_MEMOCORRUPT);
}

TEST_F(BlobChainTest, FreeHeadIntoALiveChainIsRefused) {
  const std::vector<uint8_t> value = randomBytes(3 * kData, 7);
  const uint32_t first = chains_->WriteBlobChain(0, 1, 0, value);  // blocks 1-3
  // The head of the chain (its BLOB id and length) and a block inside it (its previous block).
  for (int32_t head : {1, 2, 3}) {
    SCOPED_TRACE(head);
    chains_->SetFreeBlobBlock(static_cast<uint32_t>(head));
    TBlock* block = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { chains_->AllocateBlobBlock(block); }), KURA_MEMOCORRUPT);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(file_->Header().freeBlock, head) << "the free chain stays as it was";
  }
  // The bad head has to go before reopen(), which would write it to disk with the header.
  chains_->SetFreeBlobBlock(0);
  reopen();
  EXPECT_EQ(read(first, 1), value) << "the live chain was not handed out";
  // A chain freed whole is handed out block by block.
  chains_->FreeBlobChain(first);
  // The blocks come out in chain order, and after the third the free chain is empty.
  for (uint32_t n : {1u, 2u, 3u}) {
    TBlock* block = nullptr;
    chains_->AllocateBlobBlock(block);
    EXPECT_EQ(block->UnitNumber(), n);
    chains_->ReleaseBlobBlock(block);
  }
  EXPECT_EQ(file_->Header().freeBlock, 0);
}

}  // namespace
}  // namespace kura
