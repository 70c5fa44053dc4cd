/*
 * Keeps handles, positions and a logical size but stores no bytes: reads and writes here only move
 * a position and report a count, leaving the caller's buffer alone. Operations that use a position
 * or the size hold handleLock_ and find the handle's entry in handles_ by a linear search. Range
 * locks are independent of handles and sit under rangeLock_ in ranges_, a vector sorted by start
 * whose ranges never overlap. Locking, widening and narrowing rely on that order for their binary
 * searches and finish their checks before they change the list.
 */
#include "engine/storage/files/base_file.h"

#include <algorithm>
#include <limits>

#include "platform/os_error_codes.h"

namespace kura {

TBaseFile::TBaseFile(std::string name) : name_(std::move(name)) {
  // The list of locked ranges gets its room with the first lock (see LockRegion): most files
  // never lock a record.
  handles_.reserve(64);
}

void TBaseFile::SetFlags(bool exclusive, bool temporary, bool hidden) {
  exclusive_ = exclusive;
  temporary_ = temporary;
  hidden_ = hidden;
}

int32_t TBaseFile::addHandle() {
  ++openCount_;
  handles_.push_back({++lastHandle_, 0});
  return lastHandle_;
}

// The pointer leads into handles_, so it holds only until a handle is added or removed; use it
// under the same hold of the lock.
int64_t* TBaseFile::positionOf(int32_t handle) {
  for (THandleEntry& entry : handles_) {
    if (entry.handle == handle) return &entry.position;
  }
  return nullptr;
}

int64_t TBaseFile::GetSize() {
  std::lock_guard guard(handleLock_);
  return size_;
}

int32_t TBaseFile::CreateFile() {
  std::lock_guard guard(handleLock_);
  // Handles already open keep their positions; one beyond the new end reads nothing until data is
  // written there.
  size_ = 0;
  return addHandle();
}

int32_t TBaseFile::Open() {
  std::lock_guard guard(handleLock_);
  return addHandle();
}

void TBaseFile::Close(int32_t handle) {
  std::lock_guard guard(handleLock_);
  auto found = std::find_if(handles_.begin(), handles_.end(),
                            [handle](const THandleEntry& entry) { return entry.handle == handle; });
  // The count falls only with a found entry, so closing a handle twice lowers it once.
  if (found == handles_.end()) return;
  handles_.erase(found);
  --openCount_;
}

bool TBaseFile::Park(int32_t handle) {
  Close(handle);
  return false;
}

int32_t TBaseFile::Unpark(bool) { return -KURA_OSEACCES; }

int32_t TBaseFile::Rename(const std::string& newName) {
  setName(newName);
  return 0;
}

int32_t TBaseFile::Delete() { return 0; }

int64_t TBaseFile::Read(int32_t handle, void*, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  return position == nullptr ? 0 : readSpan(*position, count);
}

int64_t TBaseFile::readSpan(int64_t& position, int64_t count) const {
  // Seek sets no bounds, so a position may be negative or past the end here.
  if (count <= 0 || position < 0 || position >= size_) return 0;
  // With size 100 and position 90, a read of 20 gets 10 and leaves the position at 100.
  const int64_t available = std::min(count, size_ - position);
  position += available;
  return available;
}

int64_t TBaseFile::Write(int32_t handle, const void*, int64_t count) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr || count < 0) return 0;
  if (count == 0) {
    // This can also lengthen the file: with size 100, position 40 gives 40 and position 150 gives
    // 150.
    size_ = std::max<int64_t>(*position, 0);
    return 0;
  }
  *position += count;
  size_ = std::max(size_, *position);
  return count;
}

bool TBaseFile::Flush(int32_t) { return true; }

int64_t TBaseFile::ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) {
  // The lock is recursive, so Seek and Read can take it again; holding it across both keeps other
  // threads from moving the position in between.
  std::lock_guard guard(handleLock_);
  Seek(handle, 0, offset);
  return Read(handle, buffer, count);
}

// A count of 0 would reach Write as a request to end the file at offset.
int64_t TBaseFile::WriteAt(int32_t handle, int64_t offset, const void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  Seek(handle, 0, offset);
  return Write(handle, buffer, count);
}

int64_t TBaseFile::Seek(int32_t handle, int origin, int64_t distance) {
  std::lock_guard guard(handleLock_);
  int64_t* position = positionOf(handle);
  if (position == nullptr) return 0;
  switch (origin) {
    case 0:
      *position = distance;
      break;
    case 1:
      *position += distance;
      break;
    case 2:
      *position = size_ - distance;
      break;
    // An unknown origin moves nothing and reports the current position.
    default:
      break;
  }
  return *position;
}

bool TBaseFile::LockRegion(int64_t start, int64_t length) {
  // A range of no bytes or one running past the largest offset would break the end arithmetic.
  if (length < 1 || start < 0 || start > std::numeric_limits<int64_t>::max() - (length - 1)) {
    return false;
  }
  // The end is inclusive: start 100 with length 10 ends at 109, so a range from 110 is free to
  // lock.
  int64_t end = start + length - 1;
  std::lock_guard guard(rangeLock_);
  // Sorted ranges without overlap also have rising ends, so checking the two neighbours of the
  // place is enough. With 10-19 and 30-39 held, 20-29 fits, while 15-24 fails on the range before
  // it.
  auto place = std::lower_bound(
      ranges_.begin(), ranges_.end(), start,
      [](const TLockedRange& range, int64_t value) { return range.start < value; });
  if (place != ranges_.end() && place->start <= end) return false;  // same start or overlap after
  if (place != ranges_.begin() && std::prev(place)->end >= start) return false;
  // Record locks can be many; the list grows in large steps while they come and go. Growing
  // moves the list: the place is kept as a number across it.
  if (ranges_.size() == ranges_.capacity()) {
    const auto at = place - ranges_.begin();
    ranges_.reserve(ranges_.capacity() + 1024);
    place = ranges_.begin() + at;
  }
  ranges_.insert(place, {start, end, length});
  return true;
}

bool TBaseFile::UnlockRegions(std::span<const TFileRegion> regions) {
  bool all = true;
  for (const TFileRegion& region : regions) {
    // UnlockRegion stands first so that a failure does not short-circuit the remaining releases.
    all = UnlockRegion(region.offset, region.length) && all;
  }
  return all;
}

bool TBaseFile::WidenRegion(int64_t start, int64_t length, std::span<const TFileRegion> held) {
  if (length < 1 || start < 0 || start > std::numeric_limits<int64_t>::max() - (length - 1)) {
    return false;
  }
  int64_t end = start + length - 1;
  std::lock_guard guard(rangeLock_);
  auto byStart = [](const TLockedRange& range, int64_t value) { return range.start < value; };
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), start, byStart);
  // A range that begins before the new one and reaches into it cannot become part of it.
  if (first != ranges_.begin() && std::prev(first)->end >= start) return false;
  auto after = std::upper_bound(
      ranges_.begin(), ranges_.end(), end,
      [](int64_t value, const TLockedRange& range) { return value < range.start; });
  // Every range inside must be one of held: the count and each one's presence tell.
  size_t matched = 0;
  // Each entry counts once towards matched, so held must not name a range twice.
  for (const TFileRegion& region : held) {
    auto found = std::lower_bound(first, after, region.offset, byStart);
    if (found == after || found->start != region.offset || found->length != region.length ||
        found->end > end) {
      return false;
    }
    ++matched;
  }
  // Two ranges matched where three lie inside means that one belongs to another holder.
  if (matched != static_cast<size_t>(after - first)) return false;
  // Erasing and inserting under one hold of rangeLock_ leaves no moment in which another thread
  // could lock the bytes.
  auto place = ranges_.erase(first, after);
  ranges_.insert(place, {start, end, length});
  return true;
}

bool TBaseFile::NarrowRegion(int64_t start, int64_t length, std::span<const TFileRegion> kept) {
  int64_t next = start;
  for (const TFileRegion& region : kept) {
    // Comparing differences avoids computing an end that could overflow. For start 100 and length
    // 50, a piece at 140 of length 10 passes (40 against 40), and one at 145 fails (45 against
    // 40).
    if (region.length < 1 || region.offset < next ||
        region.offset - start > length - region.length) {
      return false;
    }
    next = region.offset + region.length;
  }
  std::lock_guard guard(rangeLock_);
  auto place = std::lower_bound(
      ranges_.begin(), ranges_.end(), start,
      [](const TLockedRange& range, int64_t value) { return range.start < value; });
  if (place == ranges_.end() || place->start != start || place->length != length) return false;
  place = ranges_.erase(place);
  std::vector<TLockedRange> pieces;
  pieces.reserve(kept.size());
  for (const TFileRegion& region : kept) {
    pieces.push_back({region.offset, region.offset + region.length - 1, region.length});
  }
  // The pieces are in order and inside the erased range, so inserting them at its place keeps the
  // list sorted; an empty kept simply releases the range.
  ranges_.insert(place, pieces.begin(), pieces.end());
  return true;
}

// The length is ignored because no two ranges share a start; a start inside a locked range matches
// nothing, so part of a range cannot be released here.
bool TBaseFile::UnlockRegion(int64_t start, int64_t) {
  std::lock_guard guard(rangeLock_);
  auto place = std::lower_bound(
      ranges_.begin(), ranges_.end(), start,
      [](const TLockedRange& range, int64_t value) { return range.start < value; });
  if (place == ranges_.end() || place->start != start) return false;
  ranges_.erase(place);
  return true;
}

}  // namespace kura
