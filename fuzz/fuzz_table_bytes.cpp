// Damages the bytes of a small valid table (tests/support/table_walk.h: records, three indexes,
// BLOBs) as the input says and walks the damaged copy whole: every order both ways, every field
// and BLOB, lookups, a range, an append and a modify. The walk must end normally or with an
// engine error; a crash, a hang, another exception or a walk that goes round is a finding.
//
// The input is a list of edits, each [file, offset (3 bytes, little-endian), count, count bytes]:
// file % 3 names the data, index or BLOB file; with bit 0x80 set the file is cut at offset
// instead (count and bytes absent). Offsets are taken modulo the file's size, so that short
// inputs reach every region of the files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/table_walk.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr const char* kExtensions[3] = {".dat", ".idx", ".blb"};

using TBytes = std::vector<uint8_t>;

struct TFixture {
  TFixture() {
    const std::filesystem::path made = folder.Path() / "made";
    std::filesystem::create_directories(made);
    {
      kura::TDataEngine maker;
      maker.Startup("kura.lck");
      kura::TDataSession& session = maker.CreateSession();
      kiwa_test::CreateSmallTable(
          session.OpenDatabase("made", kura::ForwardToBackSlashes(made.string())));
    }
    for (int file = 0; file < 3; ++file) {
      std::ifstream in(made / (std::string(kiwa_test::kSmallTable) + kExtensions[file]),
                       std::ios::binary);
      files[file] = TBytes(std::istreambuf_iterator<char>(in), {});
    }
    engine.Startup("kura.lck");
  }

  kiwa_test::TempFolder folder;
  TBytes files[3];
  kura::TDataEngine engine;
};

void writeCopy(const std::filesystem::path& folder, const TBytes (&files)[3]) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (int file = 0; file < 3; ++file) {
    std::ofstream(folder / (std::string(kiwa_test::kSmallTable) + kExtensions[file]),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(files[file].data()),
               static_cast<std::streamsize>(files[file].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFixture fixture;
  TBytes files[3] = {fixture.files[0], fixture.files[1], fixture.files[2]};
  size_t at = 0;
  while (at + 4 <= size) {
    TBytes& file = files[data[at] % 3];
    const bool cut = (data[at] & 0x80) != 0;
    const size_t offset =
        (size_t{data[at + 1]} | size_t{data[at + 2]} << 8 | size_t{data[at + 3]} << 16) %
        (file.size() + 1);
    at += 4;
    if (cut) {
      file.resize(offset);
      continue;
    }
    if (at >= size) break;
    const size_t count = data[at++];
    for (size_t k = 0; k < count && at < size; ++k, ++at) {
      if (offset + k < file.size()) file[offset + k] = data[at];
    }
  }
  const std::filesystem::path folder = fixture.folder.Path() / "walk";
  writeCopy(folder, files);
  kura::TDataSession& session = fixture.engine.CreateSession();
  try {
    kura::TDataDirectory& database =
        session.OpenDatabase("walk", kura::ForwardToBackSlashes(folder.string()));
    if (kiwa_test::WalkSmallTable(database).wentRound) std::abort();
  } catch (const kura::EKuraEngineError&) {
    // What a damaged table should give.
  }
  fixture.engine.FreeSession(&session);
  return 0;
}
