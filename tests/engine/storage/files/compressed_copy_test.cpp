// The compressed copy format: header, blocks, and the round trip through files and streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/files/engine_file.h"
#include "tests/support/temp_folder.h"

namespace {

using kura::TEngineFile;

class CompressedCopyTest : public ::testing::Test {
 protected:
  CompressedCopyTest() { std::filesystem::create_directories(temp_.DriveC()); }

  // Reads past the engine with a plain stream; a file that cannot be opened gives an empty vector.
  std::vector<uint8_t> readDisk(const std::string& relative) {
    std::ifstream in(temp_.DriveC() / relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // A file of size bytes of varied, compressible content.
  std::vector<uint8_t> makeFile(TEngineFile& file, size_t size) {
    std::vector<uint8_t> data(size);
    // The low byte of i / 3 repeats every 768 bytes, and i >> 11 alters the pattern every 2048, so
    // misplaced blocks show up. At i = 6000: 2000 ^ 2 = 2002, stored as 210.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i / 3) ^ (i >> 11));
    file.CreateFile();
    file.WriteBuffer(data.data(), static_cast<int64_t>(size));
    return data;
  }

  // Declared before services_, so it is destroyed after it: the folder outlasts the registries.
  kiwa_test::TempFolder temp_;
  kura::TFileServices services_;
};

// `printf KURA_COMP | md5sum`
const std::vector<uint8_t> kDigest = {0xb7, 0x68, 0x35, 0xd1, 0xbb, 0xb2, 0x04, 0xe6,
                                      0xcd, 0x25, 0xb4, 0x46, 0x3e, 0xa2, 0x4c, 0xc5};

// Splits the blocks after the 17-byte header and inflates each with zlib itself.
std::vector<std::vector<uint8_t>> inflateBlocks(const std::vector<uint8_t>& copy) {
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t at = 17; at < copy.size();) {
    // Little-endian length: 10 27 00 00 (hex) gives 10000. The top byte is widened to unsigned
    // first, since shifting an int of 128 or more by 24 would reach the sign bit.
    uint32_t length =
        copy[at] | copy[at + 1] << 8 | copy[at + 2] << 16 | uint32_t{copy[at + 3]} << 24;
    at += 4;
    std::vector<uint8_t> chunk(65536);
    // Goes in as the buffer's capacity and comes back as the inflated length; a block holding more
    // than 65536 bytes would fail the Z_OK check.
    uLongf size = chunk.size();
    EXPECT_EQ(uncompress(chunk.data(), &size, copy.data() + at, length), Z_OK);
    chunk.resize(size);
    chunks.push_back(chunk);
    at += length;
  }
  return chunks;
}

TEST_F(CompressedCopyTest, LayoutOfEmptyAndMultiBlockCopies) {
  ASSERT_EQ(std::vector<uint8_t>(kura::CompressedCopyDigest().begin(),
                                 kura::CompressedCopyDigest().end()),
            kDigest);
  TEngineFile empty(services_, "c:\\empty.dat", false);
  makeFile(empty, 0);
  empty.CopyToFile("c:\\empty.cmp", 6, {});
  // An empty source gives the header alone, 16 digest bytes and the level, with no block after it.
  std::vector<uint8_t> expected = kDigest;
  expected.push_back(6);
  EXPECT_EQ(readDisk("empty.cmp"), expected);

  // An exact multiple must not gain an empty last block: 65536 bytes make 1 block, 132072 make 3,
  // the last of 1000 bytes.
  for (size_t size : {size_t{65536}, size_t{65536 * 2 + 1000}}) {
    SCOPED_TRACE(size);
    TEngineFile source(services_, "c:\\big.dat", false);
    std::vector<uint8_t> data = makeFile(source, size);
    source.CopyToFile("c:\\big.cmp", 9, {});
    std::vector<uint8_t> copy = readDisk("big.cmp");
    ASSERT_GT(copy.size(), 17u);
    EXPECT_TRUE(std::equal(kDigest.begin(), kDigest.end(), copy.begin()));
    EXPECT_EQ(copy[16], 9);
    std::vector<std::vector<uint8_t>> chunks = inflateBlocks(copy);
    ASSERT_EQ(chunks.size(), (size + 65535) / 65536);
    std::vector<uint8_t> joined;
    for (const auto& chunk : chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(joined, data);

    // Back into a file that held more: the copy replaces it whole.
    TEngineFile target(services_, "c:\\back.dat", false);
    makeFile(target, size + 5000);
    target.CopyFromFile("c:\\big.cmp", {});
    EXPECT_EQ(target.Size(), static_cast<int64_t>(size));
    std::vector<uint8_t> back(size);
    target.Seek(0, 0);
    target.ReadBuffer(back.data(), static_cast<int64_t>(size));
    EXPECT_EQ(back, data);
    target.Close();
    target.Delete();
  }
}

TEST_F(CompressedCopyTest, StreamsHoldFilesOneAfterAnother) {
  TEngineFile first(services_, "c:\\one.dat", false);
  TEngineFile second(services_, "c:\\two.dat", false);
  std::vector<uint8_t> one = makeFile(first, 70000);
  std::vector<uint8_t> two = makeFile(second, 3000);
  TEngineFile stream(services_, "c:\\s.str", false);
  stream.CreateFile();
  first.CopyIntoStream(stream, 1, {});
  second.CopyIntoStream(stream, 0, {});  // raw
  first.CopyIntoStream(stream, 5, {});
  // The copies left the position at the end. From here each read starts where the one before
  // stopped, and the caller must pass the sizes in the order written.
  stream.Seek(0, 0);
  TEngineFile out(services_, "c:\\out.dat", false);
  out.CreateFile();
  out.CopyOutOfStream(stream, 70000, {});
  std::vector<uint8_t> back(70000);
  out.Seek(0, 0);
  out.ReadBuffer(back.data(), 70000);
  EXPECT_EQ(back, one);
  // The same target held 70000 bytes, so the size check also shows that the old tail is cut off.
  out.CopyOutOfStream(stream, 3000, {});
  EXPECT_EQ(out.Size(), 3000);
  back.resize(3000);
  out.Seek(0, 0);
  out.ReadBuffer(back.data(), 3000);
  EXPECT_EQ(back, two);
  out.SkipInStream(stream, 70000);
  // Seek(1, 0) moves nothing and returns the position: the skip must pass both blocks of the third
  // copy (65536 + 4464) and stop exactly at the end.
  EXPECT_EQ(stream.Seek(1, 0), stream.Size());
}

TEST_F(CompressedCopyTest, DamagedBlockAndFailingHookRaiseCompressionErrors) {
  TEngineFile source(services_, "c:\\d.dat", false);
  makeFile(source, 1000);
  source.CopyToFile("c:\\d.cmp", 6, {});
  {
    // Opening with in and out keeps the other bytes. Offset 30 lies past the 17-byte header and
    // the 4-byte length, so the damage falls inside the block's zlib data. The braces close the
    // stream, flushing the patch before the engine reads it.
    std::fstream patch(temp_.DriveC() / "d.cmp", std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(30);
    patch.put('\x7f');
  }
  // Gives 0 when nothing is thrown. Other exception types pass through and fail the test, so the
  // hook's thrown int must reach here as an engine error.
  auto codeOf = [](auto action) {
    try {
      action();
    } catch (const kura::EKuraEngineError& error) {
      return static_cast<int>(error.ErrorCode());
    }
    return 0;
  };
  EXPECT_EQ(codeOf([&] { source.CopyFromFile("c:\\d.cmp", {}); }), kura::KURA_UNCOMPRESS);
  services_.compression.SetCompressHook(
      [](const uint8_t*, uint32_t, int, std::vector<uint8_t>&) -> bool { throw 1; });
  EXPECT_EQ(codeOf([&] { source.CopyToFile("c:\\e.cmp", 6, {}); }), kura::KURA_COMPRESS);
  // The failed copy closed its destination again.
  EXPECT_EQ(services_.disk.Count(), 1u);
}

TEST_F(CompressedCopyTest, ProgressRunsFromZeroToHundred) {
  TEngineFile source(services_, "c:\\p.dat", false);
  makeFile(source, 65536 * 4);
  std::vector<int> seen;
  kura::TCopyProgress progress{30,
                               [](void* user, const std::string&, int percent) {
                                 static_cast<std::vector<int>*>(user)->push_back(percent);
                               },
                               &seen};
  source.CopyToFile("c:\\p.cmp", 1, progress);
  // Four equal blocks advance 25 percent each. With 30 in the progress settings, 25 and 75 go
  // unreported, each being only 25 past the last report, while 50 and the final 100 are passed on.
  EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));
}

}  // namespace
