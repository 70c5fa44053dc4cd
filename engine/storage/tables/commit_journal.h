// TCommitJournal: the writes of one commit, gathered before any of them reaches the table's files.
//
// A commit changes records, index pages, BLOB blocks and headers in place, one write after another;
// a process killed between two of them would leave the table half changed. The table therefore
// gathers every write of a commit here, writes the whole set to the table's journal file, marks the
// data header as having a commit in progress, and only then writes in place; the last write, the
// data header's, clears the mark. Whoever next reads the table and finds the mark with no writer
// alive writes the journal's contents again (each write puts bytes at a fixed place, so doing it
// twice does no harm).
//
// Journal file: a 40-byte head ("KJNL", version 2, entry count, flags, total length, checksum,
// base and final change counter), then each entry: the file it belongs to (1 byte), its offset
// (8 bytes), its length (4 bytes) and its bytes. Integers are little-endian. Version 1 journals
// (a 24-byte head: "KJNL", 1, entry count, reserved, total length) are still read.
//
// A journal is read while the data header holds the mark, which is set after the journal was
// written whole; the head guards against a file cut short. A commit that waits for the disk seals
// its journal: the head then holds a CRC-32 of everything after it and the data header's change
// counter before (base) and after (final) the commit. The sealed journal reaches the disk before
// any in-place write, so it is itself the commit's durable mark: after a power loss that kept
// neither the mark nor all of the in-place writes, the next open finds a sealed journal whose
// checksum holds while the data header's counter still stands at its base or its final value,
// and writes it again. A counter that moved on means the journal is stale, and it is ignored.
//
// A commit's writes are kept in memory up to a chunk; a larger commit goes to the journal file a
// chunk at a time and is read back from it in chunks, so its size never costs more memory than
// that.
//
// Not thread-safe: one journal belongs to one table object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/files/engine_file.h"

namespace kura {

// The file of a table a journal entry belongs to.
enum class TJournalTarget : uint8_t { Data = 0, Index = 1, Blob = 2 };

// The extension of a table's journal file.
inline constexpr std::string_view kCommitJournalExtension = ".jnl";

struct TJournalEntry {
  TJournalTarget target = TJournalTarget::Data;
  int64_t offset = 0;
  std::span<const uint8_t> bytes;
  // True when the entry writes any byte of the data header: such entries go last.
  bool OverDataHeader() const;
};

// Takes the entries of a journal in writing order; the bytes stay valid for the call only.
using TJournalVisitor = std::function<void(const TJournalEntry&)>;

// Leaves new elements of a vector of bytes uninitialised: the journal fills them at once.
template <typename T>
struct TNoInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// Bytes of a journal held in memory.
using TJournalBytes = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

class TCommitJournal final : public IWriteSink {
 public:
  // chunkSize: the most bytes of writes kept in memory.
  explicit TCommitJournal(size_t chunkSize = size_t{256} << 10);

  // Opens the journal file when the journal first needs it.
  using TFileOpener = std::function<TEngineFile&()>;

  // Starts gathering a commit's writes, for the journal file that openFile opens; seal: the
  // journal is to be sealed by Finish (a checksum is kept of everything gathered); sum: the
  // checksum is kept without sealing (see Checksum).
  void Begin(TFileOpener openFile, bool seal = false, bool sum = false);
  // Forgets the gathered writes and the file.
  void Clear();
  bool Empty() const { return entryCount_ == 0; }
  // True when a gathered write covers the data header.
  bool CoversDataHeader() const { return coversDataHeader_; }
  // IWriteSink: gathers a write of the file bound with the target. The chunk held in memory goes
  // to the file before a part would pass its size: a write longer than a chunk (a run of many
  // pages) costs no more memory than a chunk, and the journal's bytes are the same whatever the
  // parts.
  void TakeWrite(uint8_t target, int64_t offset, const void* bytes, int64_t count) override;
  void BeginWrite(uint8_t target, int64_t offset, int64_t count) override;
  uint8_t* ReservePart(int64_t count) override;
  // Writes the rest of the gathered writes and the head to the journal file: it is whole. When
  // Begin was told to seal, the head holds the checksum and the data header's change counter
  // before (baseCount) and after (finalCount) the commit.
  void Finish(uint32_t baseCount = 0, uint32_t finalCount = 0);
  // After Finish of a journal begun with seal or sum: the CRC-32 of the journal file's bytes after
  // its head, and the file's length in bytes (as Identify gives them for the file).
  uint32_t Checksum() const { return checksum_; }
  uint64_t Length() const { return length_; }
  // Hands the gathered writes to visit in writing order (after Finish). False when a journal that
  // went to its file does not read back whole: the entries before the damage were handed then,
  // those over the data header never. An entry read back from the file that is longer than a chunk
  // is handed in parts of a chunk at most, one after another (not those over the data header).
  // released (when given): called before the bytes of the entries handed so far stop being valid:
  // before each read of the next part of a journal that went to its file, and before returning.
  // Until then a visitor may keep them where they are, except those over the data header (valid
  // for the call only).
  bool ForEachEntry(const TJournalVisitor& visit, const std::function<void()>& released = {});

  // Reads the journal file file; when it is whole, hands its entries to visit in writing order and
  // returns true. A journal that is not whole (or sealed with a checksum that fails) hands nothing.
  // Entries longer than chunkSize come in parts, as from ForEachEntry.
  static bool Replay(TEngineFile& file, const TJournalVisitor& visit,
                     size_t chunkSize = size_t{256} << 10);
  // The seal of journal file file: true, with the counters, when its head is that of a sealed
  // journal (the checksum is checked by Replay).
  static bool ReadSeal(TEngineFile& file, uint32_t& baseCount, uint32_t& finalCount);
  // The identity of the journal in file: true, with the CRC-32 of its bytes after the head and its
  // length, when it is a whole journal of the current version (sealed or not).
  static bool Identify(TEngineFile& file, uint32_t& checksum, uint64_t& length,
                       size_t chunkSize = size_t{256} << 10);
  // Makes the journal file file unusable: its head no longer names a journal.
  static void Retire(TEngineFile& file);
  // The entries of a journal file's image, in writing order; false when it is not whole.
  static bool Decode(std::span<const uint8_t> image, std::vector<TJournalEntry>& entries);

 private:
  // Writes the chunk held in memory to the file.
  void spill();
  // Room for count more bytes of the journal at the end of the chunk, which is spilled first when
  // it would pass its size (the bytes handed out before are filled by now).
  uint8_t* room(size_t count);
  // Adds the chunk's bytes after the head to the checksum.
  void sumChunk();
  TEngineFile& file();

  size_t chunkSize_;
  TFileOpener openFile_;
  TEngineFile* file_ = nullptr;
  // Bytes of the journal from spilled_ on; the first 24 are the head's place until anything spills.
  TJournalBytes chunk_;
  // The chunk's room known resident: its first faulted_ bytes while chunk_.data() is faultedRoom_.
  const uint8_t* faultedRoom_ = nullptr;
  size_t faulted_ = 0;
  uint64_t spilled_ = 0;
  uint32_t entryCount_ = 0;
  bool coversDataHeader_ = false;
  bool seal_ = false;
  // The checksum is kept of the bytes gathered (seal or sum).
  bool summing_ = false;
  uint32_t checksum_ = 0;
  uint64_t length_ = 0;
};

}  // namespace kura
