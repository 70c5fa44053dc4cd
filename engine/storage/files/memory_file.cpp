#include "engine/storage/files/memory_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kura {

namespace {

using TPage = std::unique_ptr<uint8_t[]>;

// Released pages kept for the next memory file, up to 4 MB; beyond that they are freed.
class TPagePool {
 public:
  static constexpr size_t kMaxPages = 64;

  TPage Take() {
    {
      std::lock_guard guard(lock_);
      if (!pages_.empty()) {
        TPage page = std::move(pages_.back());
        pages_.pop_back();
        return page;
      }
    }
    return TPage(new uint8_t[TMemoryFile::kPageSize]);
  }

  void Give(std::vector<TPage>& pages) {
    std::lock_guard guard(lock_);
    while (!pages.empty() && pages_.size() < kMaxPages) {
      pages_.push_back(std::move(pages.back()));
      pages.pop_back();
    }
    pages.clear();
  }

 private:
  std::mutex lock_;
  std::vector<TPage> pages_;
};

// Never destroyed: memory files can outlive any static of this file (the process-wide engine
// component frees the in-memory database's tables at exit, after the statics made later than it
// are gone), and they hand their pages back here when they go.
TPagePool& Pool() {
  static TPagePool* pool = new TPagePool;
  return *pool;
}

}  // namespace

TMemoryFile::~TMemoryFile() { releasePages(); }

void TMemoryFile::releasePages() { Pool().Give(pages_); }

int32_t TMemoryFile::CreateFile() {
  std::lock_guard guard(handleLock_);
  releasePages();
  holes_.clear();
  unchangedUpTo_ = 0;
  return TBaseFile::CreateFile();
}

void TMemoryFile::raiseCapacity(int64_t bytes) {
  while (Capacity() < bytes) pages_.push_back(Pool().Take());
}

void TMemoryFile::clearGapTo(int64_t offset) {
  if (offset <= size_) return;
  if (offset - size_ > kShortGap) {
    if (!holes_.empty() && holes_.back().end == size_)
      holes_.back().end = offset;
    else
      holes_.push_back({size_, offset});
    return;
  }
  for (int64_t at = size_; at < offset;) {
    int64_t piece = std::min(offset - at, kPageSize - at % kPageSize);
    std::memset(pages_[at / kPageSize].get() + at % kPageSize, 0, piece);
    at += piece;
  }
}

void TMemoryFile::fillHoles(int64_t from, int64_t to) {
  for (size_t i = 0; i < holes_.size() && holes_[i].begin < to;) {
    THole& hole = holes_[i];
    if (hole.end <= from) {
      ++i;
    } else if (hole.begin < from && hole.end > to) {
      // The write lands inside the hole: it leaves one on either side.
      const THole after{to, hole.end};
      hole.end = from;
      holes_.insert(holes_.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
      return;
    } else if (hole.begin < from) {
      hole.end = from;
      ++i;
    } else if (hole.end > to) {
      hole.begin = to;
      return;
    } else {
      holes_.erase(holes_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void TMemoryFile::resize(int64_t size) {
  if (size > size_) {
    raiseCapacity(size);
    clearGapTo(size);
    return;
  }
  while (!holes_.empty() && holes_.back().begin >= size) holes_.pop_back();
  if (!holes_.empty() && holes_.back().end > size) holes_.back().end = size;
}

void TMemoryFile::MarkUnchanged() {
  std::lock_guard guard(handleLock_);
  unchangedUpTo_ = size_;
}

int64_t TMemoryFile::UnchangedUpTo() {
  std::lock_guard guard(handleLock_);
  return std::min(unchangedUpTo_, size_);
}

int64_t TMemoryFile::Read(int32_t handle, void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr) return 0;
  return readFrom(*position, buffer, count);
}

int64_t TMemoryFile::ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr) return 0;
  *position = offset;
  return readFrom(*position, buffer, count);
}

int64_t TMemoryFile::readFrom(int64_t& position, void* buffer, int64_t count) {
  const int64_t from = position;
  const int64_t available = readSpan(position, count);
  auto* out = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < available;) {
    int64_t at = from + done;
    int64_t piece = std::min(available - done, kPageSize - at % kPageSize);
    std::memcpy(out + done, pages_[at / kPageSize].get() + at % kPageSize, piece);
    done += piece;
  }
  const int64_t to = from + available;
  for (const THole& hole : holes_) {
    if (hole.begin >= to) break;
    if (hole.end <= from) continue;
    const int64_t begin = std::max(hole.begin, from);
    std::memset(out + (begin - from), 0, std::min(hole.end, to) - begin);
  }
  return available;
}

int64_t TMemoryFile::Write(int32_t handle, const void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr || count < 0) return 0;
  return writeFrom(*position, buffer, count);
}

int64_t TMemoryFile::WriteAt(int32_t handle, int64_t offset, const void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr) return 0;
  *position = offset;
  if (count < 0) return 0;
  return writeFrom(*position, buffer, count);
}

int64_t TMemoryFile::writeFrom(int64_t& position, const void* buffer, int64_t count) {
  const int64_t from = position;
  if (from < 0) return 0;  // a write before the start would land outside the pages
  unchangedUpTo_ = std::min(unchangedUpTo_, from);
  // Pages hold whatever they held before (a truncation keeps them, the pool hands them on): the
  // gap between the old end and this write or extension must read as zeros.
  if (count == 0) {
    resize(from);
    size_ = from;
    return 0;
  }
  raiseCapacity(from + count);
  clearGapTo(from);
  fillHoles(from, from + count);
  position = from + count;
  size_ = std::max(size_, position);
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
