// Coalesced writes: the file ends up byte for byte as the same writes made one by one leave it,
// in few runs, and no run writes a page that no write changes.
#include "engine/storage/files/coalesced_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/files/file_services.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

constexpr int64_t kPage = TCoalescedWrites::kPageBytes;
constexpr int64_t kMaxRun = TCoalescedWrites::kMaxRunBytes;
constexpr int64_t kLone = TCoalescedWrites::kLoneWriteBytes;

// An engine file that keeps the place of every write that reaches it.
class TRecordingFile : public TEngineFile {
 public:
  using TEngineFile::TEngineFile;
  void WriteBufferAt(int64_t offset, const void* buffer, int64_t count) override {
    writes.push_back({offset, count});
    TEngineFile::WriteBufferAt(offset, buffer, count);
  }
  struct TPlace {
    int64_t offset;
    int64_t count;
  };
  std::vector<TPlace> writes;
};

struct TWriteCase {
  const char* name;
  int64_t fileSize;
  // Offset and length of each write, in the order added; its bytes are made from its number.
  std::vector<std::pair<int64_t, int64_t>> writes;
  // The runs written and the reads of bytes between writes, -1 for any number.
  int runs;
  int reads;
  // A run may pass the longest run's length (it holds overlapping writes that do).
  bool longRun = false;
  size_t holdBytes = size_t{1} << 20;
};

void PrintTo(const TWriteCase& c, std::ostream* out) { *out << c.name; }

std::string writeBytes(size_t number, int64_t length) {
  std::string bytes(static_cast<size_t>(length), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(number * 41 + i * 7 + 1);
  return bytes;
}

// Writes of random places and lengths in [0, span), overlapping now and then.
std::vector<std::pair<int64_t, int64_t>> randomWrites(int count, int64_t span, int64_t longest) {
  std::mt19937 random(27);
  std::vector<std::pair<int64_t, int64_t>> writes;
  for (int i = 0; i < count; ++i) {
    const int64_t length = 1 + static_cast<int64_t>(random() % longest);
    writes.push_back({static_cast<int64_t>(random() % (span - length)), length});
  }
  return writes;
}

// Records of 100 bytes, every stride bytes from first on.
std::vector<std::pair<int64_t, int64_t>> spacedWrites(int count, int64_t first, int64_t stride) {
  std::vector<std::pair<int64_t, int64_t>> writes;
  for (int i = 0; i < count; ++i) writes.push_back({first + i * stride, 100});
  return writes;
}

class CoalescedWritesTest : public ::testing::TestWithParam<TWriteCase> {
 protected:
  CoalescedWritesTest() { std::filesystem::create_directories(temp_.DriveC()); }
  kiwa_test::TempFolder temp_;
  TFileServices services_;
};

TEST_P(CoalescedWritesTest, LeavesTheFileAsWritesOneByOneAndWritesOnlyChangedPages) {
  const TWriteCase& c = GetParam();
  std::string expected(static_cast<size_t>(c.fileSize), '\0');
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i * 13 + i / 251);
  kiwa_test::WriteFile(temp_.DriveC() / "t.dat", expected);

  TRecordingFile file(services_, "c:\\t.dat", false);
  file.Open();
  TCoalescedWrites writes(file, c.holdBytes);
  std::vector<bool> changedPages;
  // Every other write is lent rather than copied.
  std::vector<std::string> lent(c.writes.size());
  for (size_t i = 0; i < c.writes.size(); ++i) {
    const auto [offset, length] = c.writes[i];
    lent[i] = writeBytes(i, length);
    const std::string& bytes = lent[i];
    const std::span view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (i % 2 == 0) {
      writes.Add(offset, view);
    } else {
      writes.AddBorrowed(offset, view);
    }
    const auto end = static_cast<size_t>(offset + length);
    if (expected.size() < end) expected.resize(end, '\0');
    expected.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    changedPages.resize(std::max(changedPages.size(), (end - 1) / kPage + 1), false);
    for (int64_t page = offset / kPage; page <= (offset + length - 1) / kPage; ++page) {
      changedPages[static_cast<size_t>(page)] = true;
    }
  }
  writes.Flush();
  EXPECT_TRUE(writes.Empty());
  file.Close();

  EXPECT_TRUE(kiwa_test::ReadFile(temp_.DriveC() / "t.dat") == expected);
  if (c.runs >= 0) {
    EXPECT_EQ(file.writes.size(), static_cast<size_t>(c.runs));
  }
  if (c.reads >= 0) {
    EXPECT_EQ(writes.GapReads(), static_cast<uint64_t>(c.reads));
  }
  EXPECT_EQ(writes.RunWrites(), file.writes.size());
  for (const auto& [offset, count] : file.writes) {
    for (int64_t page = offset / kPage; page <= (offset + count - 1) / kPage; ++page) {
      EXPECT_TRUE(changedPages[static_cast<size_t>(page)])
          << "page " << page << " written by the run at " << offset;
    }
    const bool oneWrite = std::any_of(c.writes.begin(), c.writes.end(), [&](const auto& write) {
      return write.first == offset && write.second == count;
    });
    if (!oneWrite && !c.longRun) {
      EXPECT_LE(count, kMaxRun) << "the run at " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoalescedWritesTest,
    ::testing::Values(
        // Later writes stand over earlier ones, also where they start before them.
        TWriteCase{
            "Overlapping", 20000, {{100, 50}, {120, 50}, {90, 20}, {100, 50}, {95, 3}}, 1, 0},
        TWriteCase{"SameOffsetTwice", 20000, {{5000, 64}, {5000, 64}}, 1, 0},
        TWriteCase{"Adjacent", 20000, {{4196, 100}, {4096, 100}, {4296, 100}}, 1, 0},
        TWriteCase{"GapsInsideAPage", 20000, {{100, 10}, {3000, 10}, {3500, 10}}, 1, 1},
        // A read and a write would save no system call over two writes.
        TWriteCase{"OneGapIsNotRead", 20000, {{100, 10}, {3000, 10}}, 2, 0},
        TWriteCase{"GapsAcrossTwoChangedPages", 20000, {{4000, 10}, {4200, 10}, {4300, 10}}, 1, 1},
        TWriteCase{
            "GapOverAnUnchangedPage", 20000, {{100, 10}, {200, 10}, {300, 10}, {9000, 10}}, 2, 1},
        // The bytes past the end read as the zeros a write beyond the end leaves between.
        TWriteCase{"BeyondTheEnd", 10000, {{9990, 20}, {11000, 10}, {11500, 10}, {20000, 5}}, 2, 1},
        TWriteCase{"AllBeyondTheEnd", 1000, {{2000, 10}, {2500, 10}, {3000, 10}}, 1, 1},
        // A thousand records of a commit, every page between them changed: one read and one
        // write per run.
        TWriteCase{"ScatteredRecords", 1000000, spacedWrites(1000, 1000, 700), 3, 3},
        TWriteCase{"OneWriteLongerThanARun", 400000, {{1000, 300000}, {302000, 10}}, 2, 0},
        // Long writes are written as they are, also when they touch.
        TWriteCase{"LongWritesAlone",
                   400000,
                   {{0, 100}, {100, kLone}, {100 + kLone, kLone}, {100 + 2 * kLone, 10}},
                   4,
                   0},
        // Overlapping writes share a run however long: the earlier write's bytes must not stand
        // where the later one overlaps them.
        TWriteCase{"LongOverlapping",
                   400000,
                   {{350000, 10}, {100000, 200000}, {360000, 10}, {0, 200000}},
                   3,
                   0,
                   true},
        TWriteCase{"Random", 1500000, randomWrites(400, 2000000, 5000), -1, -1},
        TWriteCase{"RandomLong", 1500000, randomWrites(80, 2000000, 40000), -1, -1, true},
        TWriteCase{"RandomFlushedAsTheyCome", 1500000, randomWrites(400, 2000000, 5000), -1, -1,
                   false, 16384}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kura
