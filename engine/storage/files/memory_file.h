// A file of an in-memory database: its bytes in 64 KB pages, kept for as long as the engine runs.
//
// Each open has its own position. The capacity grows in whole pages and never shrinks (except to
// nothing when the file is created again), so truncating keeps the pages while reads stop at the
// new size. Range locks are the in-process list of TBaseFile.
//
// Pages are not cleared when they are taken: a released page goes to a small process-wide pool
// and serves the next file, so a statement that makes and drops a result table each time does
// not fault in and clear fresh memory each time. Bytes past the size are never read. A write or
// extension past the size leaves a gap that reads as zeros: a short gap is cleared at once, a
// longer one is noted as a hole that reads fill with zeros until writes cover it (a new index
// file leaves most of its 24 KB descriptor area unwritten, and readers seldom look there).
//
// Thread-safety: as TBaseFile.
#pragma once

#include <memory>
#include <vector>

#include "engine/storage/files/base_file.h"

namespace kura {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int64_t kPageSize = 65536;
  // The longest gap that is cleared at once instead of noted as a hole.
  static constexpr int64_t kShortGap = 4096;

  explicit TMemoryFile(std::string name) : TBaseFile(std::move(name)) {}
  ~TMemoryFile() override;

  int32_t CreateFile() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  // A seek and a read as one step under one lock: in memory the locking would cost more than the
  // copy.
  int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
  // A seek and a write (or, with no bytes, a truncation or extension) as one step under one lock,
  // as ReadAt.
  int64_t WriteAt(int32_t handle, int64_t offset, const void* buffer, int64_t count) override;
  void MarkUnchanged() override;
  int64_t UnchangedUpTo() override;

  // Bytes held in pages: always a multiple of kPageSize.
  int64_t Capacity() const { return static_cast<int64_t>(pages_.size()) * kPageSize; }

 private:
  // Copies up to count bytes from position (the bytes of the file's size that are there, holes as
  // zeros) and moves position past them; how many. Caller holds the handle lock.
  int64_t readFrom(int64_t& position, void* buffer, int64_t count);
  // Writes count bytes at position (none: the size becomes position) and moves position past
  // them; how many. Caller holds the handle lock.
  int64_t writeFrom(int64_t& position, const void* buffer, int64_t count);
  // Appends pages (their bytes undefined) until the capacity reaches bytes.
  void raiseCapacity(int64_t bytes);
  // Makes the bytes from the current size up to offset read as zeros, where a write or an
  // extension to offset would otherwise show bytes a page held before.
  void clearGapTo(int64_t offset);
  // Sets the file's size to size: holes beyond it go, and a gap up to it reads as zeros.
  void resize(int64_t size);
  // Takes [from, to) out of the holes: it is about to hold written bytes.
  void fillHoles(int64_t from, int64_t to);
  // Gives every page back to the pool.
  void releasePages();

  struct THole {
    int64_t begin;
    int64_t end;
  };
  std::vector<std::unique_ptr<uint8_t[]>> pages_;
  // Ranges inside the size that read as zeros while their pages hold older bytes; in order,
  // apart from each other.
  std::vector<THole> holes_;
  // The first bytes unchanged since MarkUnchanged.
  int64_t unchangedUpTo_ = 0;
};

}  // namespace kura
