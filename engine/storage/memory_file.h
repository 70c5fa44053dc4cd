// A file of an in-memory database: its bytes in 64 KB pages, kept for as long as the engine runs.
//
// Each open has its own position. The capacity grows in whole pages and never shrinks (except to
// nothing when the file is created again), so truncating keeps the pages while reads stop at the
// new size. Range locks are the in-process list of TBaseFile.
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

  int32_t CreateFile() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;

  // Bytes held in pages: always a multiple of kPageSize.
  int64_t Capacity() const { return static_cast<int64_t>(pages_.size()) * kPageSize; }

 private:
  // Appends zero-filled pages until the capacity reaches bytes.
  void raiseCapacity(int64_t bytes);

  std::vector<std::unique_ptr<uint8_t[]>> pages_;
};

}  // namespace kura
