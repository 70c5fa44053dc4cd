// A file of an in-memory database: its bytes in 64 KB pages, kept for as long as the engine runs.
//
// Each open has its own position. The capacity grows in whole pages and never shrinks (except to
// nothing when the file is created again), so truncating keeps the pages while reads stop at the
// new size. Range locks are the in-process list of TBaseFile.
//
// Pages are not cleared when they are taken: a released page goes to a small process-wide pool
// and serves the next file, so a statement that makes and drops a result table each time does
// not fault in and clear fresh memory each time. Bytes past the size are never read, and a write
// or extension past the size clears the gap it leaves.
//
// Thread-safety: as TBaseFile.
#pragma once

#include <memory>
#include <vector>

#include "engine/storage/base_file.h"

namespace kura {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int64_t kPageSize = 65536;

  explicit TMemoryFile(std::string name) : TBaseFile(std::move(name)) {}
  ~TMemoryFile() override;

  int32_t CreateFile() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;

  // Bytes held in pages: always a multiple of kPageSize.
  int64_t Capacity() const { return static_cast<int64_t>(pages_.size()) * kPageSize; }

 private:
  // Appends pages (their bytes undefined) until the capacity reaches bytes.
  void raiseCapacity(int64_t bytes);
  // Clears the bytes from the current size up to offset, where a write or an extension to offset
  // would otherwise show bytes a page held before.
  void clearGapTo(int64_t offset);
  // Gives every page back to the pool.
  void releasePages();

  std::vector<std::unique_ptr<uint8_t[]>> pages_;
};

}  // namespace kura
