// A small valid table (table_walk.h) damaged in every region of its three files, one damage at a
// time in a fixed, bounded list, each copy walked in a child process ("damage_walk", a batch of
// copies per child, so that the run is not spent starting sanitized programs) with a time limit:
// every walk must end normally or with an engine error, never with a crash, a sanitizer report, a
// hang or another exception.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/index_header.h"
#include "tests/support/table_walk.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace kura {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr const char* kExtensions[3] = {".dat", ".idx", ".blb"};
// A child walks up to kBatch copies and gets kTimeLimit for each.
constexpr size_t kBatch = 16;
constexpr auto kTimeLimit = std::chrono::seconds(30);

// One damaged copy: bytes at offset of one file changed in one of the ways of apply, or the file
// cut at offset. unit: the number of the record, page or block the offset lies in.
struct TDamage {
  int file = 0;
  size_t offset = 0;
  int kind = 0;  // -1 cuts the file
  uint32_t unit = 0;
  std::string what;
};

void apply(const TDamage& damage, TBytes& bytes) {
  if (damage.kind < 0) {
    bytes.resize(std::min(bytes.size(), damage.offset));
    return;
  }
  if (damage.offset + 4 > bytes.size()) return;
  uint8_t* at = bytes.data() + damage.offset;
  switch (damage.kind) {
    case 0:
      *at ^= 0xFF;
      break;
    case 1:
      EncodeFixed32(at, 0xFFFFFFFFu);
      break;
    case 2:
      EncodeFixed32(at, 0);
      break;
    case 3:
      EncodeFixed32(at, 1);
      break;
    case 4:
      EncodeFixed32(at, 0x7FFFFFFFu);
      break;
    case 5:
      EncodeFixed16(at, 0xFFFF);
      break;
    case 6:
      *at = static_cast<uint8_t>((*at + 2) % 5);
      break;  // a page type: another one
    case 7:
      EncodeFixed32(at, 2);
      break;
    case 8:
      EncodeFixed16(at, 0);
      break;  // a count: none
    case 9:
      EncodeFixed32(at, damage.unit);
      break;  // a link: to its own unit
    default:
      EncodeFixed32(at, damage.unit > 1 ? damage.unit - 1 : 3);
      break;  // back
  }
}

// The damages: every region of every file (headers, field and index descriptors, each record,
// page and block, their headers above all), with values that make sense for the bytes hit
// (counts, types, links to the unit itself or back) and blunt ones, in a fixed order.
std::vector<TDamage> damagesOf(const TBytes (&files)[3]) {
  std::vector<TDamage> list;
  std::mt19937 random(2026);
  auto add = [&](int file, size_t offset, int kind, uint32_t unit, const std::string& region) {
    list.push_back({file, offset, kind, unit,
                    region + " +" + std::to_string(offset) + " kind " + std::to_string(kind)});
  };
  // Header bytes from 0 to end, every step bytes, the blunt kinds in turn.
  auto addHeader = [&](int file, size_t end, size_t step, const std::string& region) {
    const int kinds[] = {1, 2, 3, 7, 4, 0, 5};
    for (size_t offset = 0, n = 0; offset < end; offset += step, ++n) {
      add(file, offset, kinds[n % 7], 2, region);
    }
  };
  // Unit n of a file: the (offset, kind) pairs of pick, and one byte anywhere in the unit.
  using TPicks = std::vector<std::pair<size_t, int>>;
  auto addUnit = [&](int file, size_t start, size_t size, uint32_t n, const TPicks& picks,
                     const std::string& region) {
    for (const auto& [offset, kind] : picks) {
      if (offset < size) add(file, start + offset, kind, n, region);
    }
    add(file, start + random() % size, 0, n, region);
  };
  const TDataHeader data = DecodeDataHeader(files[0].data());
  addHeader(0, 200, 3, "data header");
  const size_t fields = kDataHeaderSize + size_t{kFieldDescriptorSize} * data.fieldCount;
  for (uint32_t f = 0; f < data.fieldCount; ++f) {
    addUnit(0, kDataHeaderSize + kFieldDescriptorSize * f, kFieldDescriptorSize, f + 1,
            {{0, 5},
             {2, 0},
             {164, 6},
             {165, 0},
             {166, 5},
             {169, 5},
             {172, 5},
             {176, 0},
             {378, 0},
             {479, 0}},
            "field " + std::to_string(f + 1));
  }
  const TPicks recordPicks[] = {{{0, 6}, {1, 9}, {25, 0}},
                                {{1, 10}, {5, 1}, {26, 0}},
                                {{0, 0}, {9, 0}, {39, 1}},
                                {{1, 1}, {44, 1}, {30, 3}}};
  for (size_t start = fields, n = 1; start < files[0].size(); start += data.recordSize, ++n) {
    if (n > 8 && n % 8 != 0) continue;  // the first records and every eighth
    addUnit(0, start, data.recordSize, static_cast<uint32_t>(n), recordPicks[n % 4],
            "record " + std::to_string(n));
  }
  addHeader(1, 300, 4, "index header");
  for (uint32_t slot : {0u, 1u, 2u, 3u, 31u}) {
    addUnit(1, kIndexHeaderSize + kIndexDescriptorSize * slot, kIndexDescriptorSize, slot + 1,
            {{0, 0},
             {1, 0},
             {61, 5},
             {63, 0},
             {64, 0},
             {65, 0},
             {66, 0},
             {67, 0},
             {68, 0},
             {259, 7},
             {261, 3}},
            "index descriptor " + std::to_string(slot));
  }
  for (size_t start = kIndexPagesOffset, n = 1; start < files[1].size(); start += 1024, ++n) {
    addUnit(1, start, 1024, static_cast<uint32_t>(n),
            {{0, 6},
             {0, 0},
             {1, 8},
             {1, 5},
             {3, 9},
             {3, 10},
             {7, 9},
             {7, 10},
             {7, 3},
             {11, 5},
             {13, 0},
             {25, 1}},
            "page " + std::to_string(n));
  }
  addHeader(2, 40, 2, "BLOB header");
  const uint32_t blockSize = data.blobBlockSize;
  const TPicks blockPicks[] = {{{0, 10}, {14, 1}},
                               {{4, 9}, {8, 5}},
                               {{4, 10}, {10, 2}},
                               {{4, 3}, {0, 3}},
                               {{10, 0}, {14, 4}}};
  for (size_t start = kBlobHeaderSize, n = 1; start < files[2].size(); start += blockSize, ++n) {
    if (n > 10 && n % 3 != 0) continue;  // the first blocks and every third
    addUnit(2, start, blockSize, static_cast<uint32_t>(n), blockPicks[n % 5],
            "block " + std::to_string(n));
  }
  // The free block chain's head on a block of a live chain: its first one, one inside.
  for (uint32_t block : {1u, 2u}) {
    list.push_back({2, 25, block == 1 ? 3 : 7, block, "BLOB free head on live block"});
  }
  for (int file = 0; file < 3; ++file) {
    const size_t size = files[file].size();
    for (size_t cut : {size_t{100}, size_t{512}, size - size / 3, size - 1}) {
      list.push_back(
          {file, cut, -1, 0, std::string(kExtensions[file]) + " cut at " + std::to_string(cut)});
    }
  }
  return list;
}

class DamagedTableWalksTest : public ::testing::Test {
 protected:
  DamagedTableWalksTest() {
    const std::filesystem::path made = folder_.Path() / "made";
    std::filesystem::create_directories(made);
    {
      TDataEngine engine;
      engine.Startup("kura.lck");
      TDataSession& session = engine.CreateSession();
      kiwa_test::CreateSmallTable(
          session.OpenDatabase("made", ForwardToBackSlashes(made.string())));
    }
    for (int file = 0; file < 3; ++file) {
      std::ifstream in(made / (std::string(kiwa_test::kSmallTable) + kExtensions[file]),
                       std::ios::binary);
      files_[file] = TBytes(std::istreambuf_iterator<char>(in), {});
    }
  }

  // A child walking the tables in folders, one after another: its result lines go to
  // output/results.txt, its stderr to output/stderr.txt.
  pid_t spawnWalks(const std::vector<std::filesystem::path>& folders,
                   const std::filesystem::path& output) {
    std::string path = std::string(KIWA_TEST_BIN_DIR) + "/damage_walk";
    std::vector<std::string> arguments;
    for (const std::filesystem::path& folder : folders) {
      arguments.push_back(ForwardToBackSlashes(folder.string()));
    }
    std::vector<char*> argv{path.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string results = (output / "results.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, results.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string errors = (output / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = -1;
    if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }

  // Writes the files, one of them damaged, into a fresh folder.
  void writeCopy(const std::filesystem::path& folder, const TDamage* damage) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int file = 0; file < 3; ++file) {
      TBytes bytes = files_[file];
      if (damage != nullptr && damage->file == file) apply(*damage, bytes);
      std::ofstream(folder / (std::string(kiwa_test::kSmallTable) + kExtensions[file]),
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }

  kiwa_test::TempFolder folder_;
  TBytes files_[3];
};

// The result lines a child wrote: the first number of each.
std::vector<int> readResults(const std::filesystem::path& output) {
  std::ifstream in(output / "results.txt");
  std::vector<int> codes;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) codes.push_back(std::atoi(line.c_str()));
  }
  return codes;
}

std::string readErrors(const std::filesystem::path& output) {
  std::ifstream in(output / "stderr.txt");
  std::stringstream errors;
  errors << in.rdbuf();
  std::string text = errors.str();
  if (text.size() > 2000) text = text.substr(0, 2000);
  return text;
}

TEST_F(DamagedTableWalksTest, TheUndamagedTableWalksWhole) {
  std::filesystem::path copy = folder_.Path() / "copy";
  writeCopy(copy, nullptr);
  {
    TDataEngine engine;
    engine.Startup("kura.lck");
    TDataSession& session = engine.CreateSession();
    const kiwa_test::TSmallWalk walk = kiwa_test::WalkSmallTable(
        session.OpenDatabase("copy", ForwardToBackSlashes(copy.string())));
    // Four orders, each both ways, over the records less the deleted one, then the range.
    EXPECT_GT(walk.records, 8 * (kiwa_test::kSmallRecords - 1));
    EXPECT_FALSE(walk.wentRound);
    EXPECT_GT(walk.bytes, 0u);
  }
  // The child walks two copies, each whole.
  std::filesystem::path second = folder_.Path() / "second";
  writeCopy(copy, nullptr);
  writeCopy(second, nullptr);
  int status = 0;
  ASSERT_EQ(
      waitpid(spawnWalks({copy, second}, folder_.Path()), &status, 0) > 0 && WIFEXITED(status),
      true);
  EXPECT_EQ(WEXITSTATUS(status), 0) << readErrors(folder_.Path());
  EXPECT_EQ(readResults(folder_.Path()), (std::vector<int>{0, 0}));
}

TEST_F(DamagedTableWalksTest, EveryDamageEndsInAWholeWalkOrAnEngineError) {
  const std::vector<TDamage> damages = damagesOf(files_);
  ASSERT_GT(damages.size(), 300u);
  // A child walks the damages of its batch in order; a crash or a hang is put on the first one it
  // has no result for, and the rest of its batch goes back to the queue.
  struct TRunning {
    pid_t child = -1;
    std::vector<size_t> batch;
    std::chrono::steady_clock::time_point started;
  };
  const size_t parallel = std::max(2u, std::min(3u, std::thread::hardware_concurrency()));
  std::vector<TRunning> slots(parallel);
  std::vector<std::string> failures;
  int engineErrors = 0;
  std::vector<size_t> queue(damages.size());
  for (size_t i = 0; i < queue.size(); ++i) queue[i] = damages.size() - 1 - i;  // popped from back
  auto slotFolder = [&](size_t slot) { return folder_.Path() / ("walk" + std::to_string(slot)); };
  for (;;) {
    bool busy = false;
    for (size_t slot = 0; slot < parallel; ++slot) {
      TRunning& running = slots[slot];
      if (running.child > 0) {
        int status = 0;
        pid_t done = waitpid(running.child, &status, WNOHANG);
        const bool late = done == 0 && std::chrono::steady_clock::now() - running.started >
                                           kTimeLimit * static_cast<int>(running.batch.size());
        if (done == 0 && !late) {
          busy = true;
          continue;
        }
        if (late) {
          kill(running.child, SIGKILL);
          waitpid(running.child, &status, 0);
        }
        const std::vector<int> codes = readResults(slotFolder(slot));
        const std::string errors = readErrors(slotFolder(slot));
        for (size_t i = 0; i < codes.size() && i < running.batch.size(); ++i) {
          if (codes[i] <= 1) {
            engineErrors += codes[i];
          } else {
            failures.push_back(damages[running.batch[i]].what + ": result " +
                               std::to_string(codes[i]) + "\n" + errors);
          }
        }
        if (codes.size() < running.batch.size()) {
          const std::string& what = damages[running.batch[codes.size()]].what;
          if (late) {
            failures.push_back(what + ": no end within the time limit");
          } else {
            failures.push_back(what + ": " +
                               (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status))) +
                               "\n" + errors);
          }
          for (size_t i = running.batch.size(); i > codes.size() + 1; --i) {
            queue.push_back(running.batch[i - 1]);
          }
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          failures.push_back(damages[running.batch.back()].what + ": the child ended with " +
                             (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status))) +
                             " after its last walk\n" + errors);
        }
        running.child = -1;
      }
      if (!queue.empty()) {
        running.batch.clear();
        std::vector<std::filesystem::path> folders;
        std::filesystem::create_directories(slotFolder(slot));
        while (!queue.empty() && running.batch.size() < kBatch) {
          running.batch.push_back(queue.back());
          queue.pop_back();
          folders.push_back(slotFolder(slot) / ("copy" + std::to_string(folders.size())));
          writeCopy(folders.back(), &damages[running.batch.back()]);
        }
        running.child = spawnWalks(folders, slotFolder(slot));
        running.started = std::chrono::steady_clock::now();
        ASSERT_GT(running.child, 0);
        busy = true;
      }
    }
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("%zu damaged copies walked: %d engine errors, %zu failures\n", damages.size(),
              engineErrors, failures.size());
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  // Most damages are found; a few fall on bytes that nothing reads.
  EXPECT_GT(engineErrors, static_cast<int>(damages.size() / 3)) << damages.size() << " damages";
}

}  // namespace
}  // namespace kura
