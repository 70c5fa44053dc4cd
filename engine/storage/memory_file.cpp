#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>

namespace kura {

int32_t TMemoryFile::CreateFile() {
  std::lock_guard guard(handleLock_);
  pages_.clear();
  return TBaseFile::CreateFile();
}

void TMemoryFile::raiseCapacity(int64_t bytes) {
  while (Capacity() < bytes) pages_.push_back(std::make_unique<uint8_t[]>(kPageSize));
}

int64_t TMemoryFile::Read(int32_t handle, void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr) return 0;
  int64_t from = *position;
  int64_t available = TBaseFile::Read(handle, buffer, count);
  auto* out = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < available;) {
    int64_t at = from + done;
    int64_t piece = std::min(available - done, kPageSize - at % kPageSize);
    std::memcpy(out + done, pages_[at / kPageSize].get() + at % kPageSize, piece);
    done += piece;
  }
  return available;
}

int64_t TMemoryFile::Write(int32_t handle, const void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr || count < 0) return 0;
  int64_t from = *position;
  if (from < 0) return 0;  // a write before the start would land outside the pages
  if (count == 0) {
    TBaseFile::Write(handle, buffer, 0);
    raiseCapacity(from);
    return 0;
  }
  raiseCapacity(from + count);
  // Pages kept after a truncation still hold old bytes: a write past the end must not bring them
  // back to light in the gap it leaves.
  for (int64_t at = size_; at < from;) {
    int64_t piece = std::min(from - at, kPageSize - at % kPageSize);
    std::memset(pages_[at / kPageSize].get() + at % kPageSize, 0, piece);
    at += piece;
  }
  TBaseFile::Write(handle, buffer, count);
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    int64_t at = from + done;
    int64_t piece = std::min(count - done, kPageSize - at % kPageSize);
    std::memcpy(pages_[at / kPageSize].get() + at % kPageSize, in + done, piece);
    done += piece;
  }
  return count;
}

}  // namespace kura
