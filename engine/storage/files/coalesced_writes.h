// TCoalescedWrites: the positioned writes of one file, gathered and written in few system calls.
//
// A commit writes its records and index pages in place, one positioned write each; spread over a
// table, a thousand of them cost a thousand system calls. This keeps them, sorts them by offset
// and writes them in runs of up to kMaxRunBytes: writes that overlap or touch go into one run, and
// so do two writes with bytes between them when those bytes lie in pages (kPageBytes) that the two
// writes change anyway: the run reads them from the file and writes them back as they were. A run
// that reads is made only when it joins at least three parts (a read and a write in place of three
// writes or more). A page that no write changes is never written. A write of kLoneWriteBytes or
// more is written on its own, straight from its bytes (unless it overlaps another): joining it to a
// run saves a system call but costs a copy of its bytes. The file ends up exactly as if the writes
// had been made one by one in the order they were added (where writes overlap, the later one's
// bytes stand).
//
// A process killed or a power loss in the middle of Flush leaves any part of the runs written;
// the bytes between writes being written back as they were, that is any part of the writes, as
// with writes made one by one (in another order).
//
// Not thread-safe. The bytes between writes are read and written back: nobody else may write the
// file from the first Add to the end of Flush (the table's write lock keeps other writers out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/storage/files/engine_file.h"

namespace kura {

class TCoalescedWrites {
 public:
  // Bytes between writes are read and written back only inside pages of this size that a write
  // changes: a run never writes a page nothing changed.
  static constexpr int64_t kPageBytes = 4096;
  // The longest run, unless overlapping writes are longer (they always share a run).
  static constexpr int64_t kMaxRunBytes = int64_t{256} << 10;
  // Writes this long stand alone (see above).
  static constexpr int64_t kLoneWriteBytes = 4 * kPageBytes;

  // file: where Flush writes (it stays the caller's). holdBytes: the most bytes of writes kept;
  // an Add that would keep more flushes first. The copies kept and the run buffer add to a
  // commit's peak memory, beside its journal: a commit whose journal went to its file (and whose
  // entries are therefore copied) holds no more than this much of them at a time.
  explicit TCoalescedWrites(TEngineFile& file, size_t holdBytes = size_t{64} << 10);
  // Drops the writes not flushed.
  ~TCoalescedWrites() = default;
  TCoalescedWrites(const TCoalescedWrites&) = delete;
  TCoalescedWrites& operator=(const TCoalescedWrites&) = delete;

  // Keeps a copy of bytes (not empty) to be written at offset. May flush the writes kept before;
  // a write of kLoneWriteBytes or more is written at once, after them.
  void Add(int64_t offset, std::span<const uint8_t> bytes);
  // As Add, but keeps bytes where they are instead of a copy.
  // REQUIRES: bytes stay valid and unchanged until the next Flush has returned.
  void AddBorrowed(int64_t offset, std::span<const uint8_t> bytes);
  // Writes every write kept, in runs, and forgets them. On failure raises the file's error (9217
  // when the bytes between writes cannot be read, 9218 when a run cannot be written); the writes
  // are forgotten all the same, and any part of them may have reached the file.
  void Flush();
  bool Empty() const { return writes_.empty(); }

  // The reads of bytes between writes and the writes of runs Flush has made so far.
  uint64_t GapReads() const { return gapReads_; }
  uint64_t RunWrites() const { return runWrites_; }

 private:
  // A write kept: its bytes are borrowed, or bytes_[at, at + length) when borrowed is nullptr.
  // order: its place in the order of adding.
  struct TWrite {
    int64_t offset;
    int64_t length;
    const uint8_t* borrowed;
    size_t at;
    size_t order;
    int64_t End() const { return offset + length; }
  };

  const uint8_t* bytesOf(const TWrite& write) const {
    return write.borrowed != nullptr ? write.borrowed : bytes_.data() + write.at;
  }

  // Reads the file's bytes [from, to) into run_ (which starts at runStart); bytes beyond the end
  // of the file read as zeros, as the hole a write beyond the end leaves.
  void readGaps(int64_t runStart, int64_t from, int64_t to);
  // Writes writes_[first, end), which span [start, stop), in one write. [gapFrom, gapTo): from
  // the first byte between them to the last (gapFrom -1: none); overlaps: some of them overlap.
  void writeRun(size_t first, size_t end, int64_t start, int64_t stop, int64_t gapFrom,
                int64_t gapTo, bool overlaps);

  TEngineFile& file_;
  size_t holdBytes_;
  std::vector<TWrite> writes_;
  std::vector<uint8_t> bytes_;
  // The run being put together; its bytes are all written before they are read.
  std::unique_ptr<uint8_t[]> run_;
  size_t runCapacity_ = 0;
  uint64_t gapReads_ = 0;
  uint64_t runWrites_ = 0;
};

}  // namespace kura
