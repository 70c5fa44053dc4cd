// TSpillUndo: the bytes an exclusive table's cache overwrote before a commit, kept so that they
// can be put back.
//
// An exclusive table whose cache is full writes changed units back to its files to make room,
// long before the commit that makes them part of the table; a kill between the two would leave
// the table holding part of the changes. So before such a write (a spill) puts a unit in place for
// the first time since the last commit, the unit's bytes as that commit left them go to the
// table's undo file. Whoever next opens the table, finding a whole undo file made since the last
// commit (the data header's change counter on the disk still at the file's base value, and no
// commit in progress), writes those bytes back and cuts each file back to its size at that
// commit: the table is as the last commit left it. A commit moves the counter on and deletes the
// undo file; a kill in the middle of the commit leaves its journal to finish it (the table is
// then as the commit leaves it), after which the counter no longer matches and the undo file is
// ignored and deleted. A rollback writes the bytes back as well.
//
// Undo file: a 52-byte head ("KUND", version 1, entry count, reserved, length in bytes (8),
// base counter (4), then the sizes of the data, index and BLOB file at the last commit (8 each;
// -1: no such file)), then each entry: the file (1 byte, as TJournalTarget), its offset (8), its
// length (4) and its bytes. Integers are little-endian. Entries are added after the length the
// head gives, then the head is written anew: the file is whole up to that length at any moment,
// and a unit is written in place only after its old bytes are in the whole part.
//
// Not thread-safe: one object belongs to one table object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/files/engine_file.h"

namespace kura {

// The extension of a table's undo file.
inline constexpr std::string_view kSpillUndoExtension = ".und";

class TSpillUndo {
 public:
  // The state of the table's files at the last commit, taken at the first spill after it.
  struct TBase {
    uint32_t changeCount = 0;
    std::array<int64_t, 3> sizes = {-1, -1, -1};
  };
  // Reads bytes [offset, offset + count) of a table file as it stands now.
  using TReader =
      std::function<void(uint8_t target, int64_t offset, uint8_t* bytes, int64_t count)>;

  // True once a spill since the last commit kept bytes (the undo file exists).
  bool Active() const { return file_ != nullptr; }
  // Before a spill writes [offset, offset + count) of the file target in place: keeps the bytes of
  // units (unitSize each) there that were not kept since the last commit and lie within the file's
  // size at that commit, read with read. makeFile opens (made empty) the undo file; base gives the
  // state at the last commit; both are called at the first spill only. With flush the undo file
  // is flushed before this returns.
  void Save(uint8_t target, int64_t offset, int64_t count, uint32_t unitSize,
            const std::function<std::unique_ptr<TEngineFile>()>& makeFile,
            const std::function<TBase()>& base, const TReader& read, bool flush);
  // Forgets what was kept and closes the undo file (the caller deletes it).
  void Reset();

  // Reads the undo file file: true, with its base and entries (their bytes in image), when it is
  // whole.
  struct TEntry {
    uint8_t target = 0;
    int64_t offset = 0;
    std::span<const uint8_t> bytes;
  };
  static bool Read(TEngineFile& file, TBase& base, std::vector<uint8_t>& image,
                   std::vector<TEntry>& entries);

 private:
  void writeHead();

  std::unique_ptr<TEngineFile> file_;
  TBase base_;
  uint32_t count_ = 0;
  uint64_t length_ = 0;
  // The offsets of the units kept, per file.
  std::array<std::set<int64_t>, 3> kept_;
};

}  // namespace kura
