#include "platform/os_file_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory_resource>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os_errors.h"
#include "platform/os_internal.h"

namespace kura {

using os_internal::FailWith;
using os_internal::FailWithErrno;

namespace {

// Why an in-process list in front of the kernel.
//
// The original platform's range locks belong to a handle and conflict with every other lock on
// the file, including other locks of the same handle. Classic POSIX record locks (F_SETLK) are
// owned by the process: two handles of one process never conflict, a second lock through the
// same process merges silently with the first, and - worst - closing ANY descriptor of the file
// drops ALL of the process's locks on it, so an unrelated close elsewhere in the engine would
// release a lock some session relies on. They are useless here.
//
// Open-file-description locks (F_OFD_SETLK) belong to the open file description, so they
// conflict between handles and between processes and live until the description is closed. But a
// description never conflicts with itself: locking the same range twice through one handle
// succeeds, and adjacent or overlapping ranges of one handle merge into one kernel lock. The
// kernel therefore cannot tell us "already locked through this handle", nor that an unlock names a
// range that was never locked. This list can: per file (st_dev/st_ino, as several handles may
// name one file) it records every locked range with its handle. Any overlap fails at once, and an
// unlock must name a recorded range exactly. Because the list never lets a handle lock
// overlapping ranges, each kernel unlock of a recorded range releases exactly that range, even
// where the kernel had merged it with a neighbour.
//
// The overlap check, the kernel call and the list update happen under one mutex, or two threads
// could both pass the check; closing a descriptor happens under it too (see CloseWithRegionLocks).
struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator<(const FileKey& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

struct LockedRange {
  int owner;  // descriptor of the handle
  int64_t length;
};

// The locked ranges of one file by start offset. They never overlap (an overlapping lock fails),
// so their ends are ordered as their starts: a new range can only overlap the last range that
// starts before its end. Locks and unlocks cost O(log n) however many records a transaction holds.
// The nodes come from a pool (under the registry mutex): a transaction locks and releases
// thousands of record ranges, and a heap allocation for each would cost more than the lookup.
using RangeMap = std::pmr::map<int64_t, LockedRange>;

// The registry's objects are made on first use and never destroyed: objects freed by other
// statics at exit (the engine component, which ends transactions and closes files) still release
// their locks after this file's statics would have gone.
std::mutex& registryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The pool is declared first, so it outlives the maps whose nodes it holds.
struct TRangeRegistry {
  std::pmr::unsynchronized_pool_resource pool;
  std::map<FileKey, RangeMap> files;
};

TRangeRegistry& rangeRegistry() {
  static auto* registry = new TRangeRegistry;
  return *registry;
}

std::map<FileKey, RangeMap>& registry() { return rangeRegistry().files; }

// The ranges of the file, made (empty, on the pool) when it has none. REQUIRES: the registry
// mutex.
RangeMap& rangesOf(const FileKey& key) {
  TRangeRegistry& r = rangeRegistry();
  return r.files.try_emplace(key, &r.pool).first->second;
}

// What the lock calls need to know of a descriptor: its file and the lock type it can take.
struct DescriptorInfo {
  FileKey key;
  short lockType;
};

// Kept per descriptor from its first lock call to its close (CloseWithRegionLocks), so that a
// lock or unlock costs one system call, not three. A descriptor names the same file and access
// mode for its whole life, and every handle that locks regions is closed through
// CloseWithRegionLocks, which drops the entry before the number can be reused.
std::unordered_map<int, DescriptorInfo>& descriptors() {
  static auto* known = new std::unordered_map<int, DescriptorInfo>;
  return *known;
}

// One kernel call on [start, start + length). The struct is zeroed (F_OFD_SETLK demands l_pid 0)
// and length is never 0 there, which the kernel would read as "to the end of the file, however
// far it grows". Only the non-waiting F_OFD_SETLK is used: a lock held elsewhere must make us fail
// at once, never block.
bool kernelLock(int fd, short type, int64_t start, int64_t length) {
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = start;
  request.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
  // A conflict comes back as EAGAIN or EACCES; both mean the range is locked elsewhere.
  return FailWith(errno == EACCES ? EAGAIN : errno);
}

// The kernel refuses a write lock on a descriptor opened read-only (EBADF), so such descriptors
// take a read lock. It still conflicts with every write lock, and our list keeps it exclusive
// within this process.
short lockTypeFor(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
}

// The descriptor's file and lock type. REQUIRES: the registry mutex.
const DescriptorInfo* infoOf(int fd) {
  auto known = descriptors().find(fd);
  if (known != descriptors().end()) return &known->second;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FailWithErrno();
    return nullptr;
  }
  DescriptorInfo entry{FileKey{info.st_dev, info.st_ino}, lockTypeFor(fd)};
  return &descriptors().emplace(fd, entry).first->second;
}

// The ranges locked so far in the descriptor's file, for a release; null (with the error set) when
// the descriptor is unknown or nothing of its file is locked. REQUIRES: the registry mutex.
std::pair<const FileKey, RangeMap>* heldRangesOf(int fd) {
  const DescriptorInfo* info = infoOf(fd);
  if (info == nullptr) return nullptr;
  auto found = registry().find(info->key);
  if (found == registry().end()) {
    FailWith(ENOLCK);
    return nullptr;
  }
  return &*found;
}

bool validRange(int64_t offset, int64_t length) {
  return offset >= 0 && length > 0 && offset <= INT64_MAX - length;
}

}  // namespace

bool LockFileRegion(TFileHandle handle, int64_t offset, int64_t length) {
  // A range in place of none: it must overlap no range at all.
  return WidenFileRegion(handle, offset, length, {});
}

bool UnlockFileRegion(TFileHandle handle, int64_t offset, int64_t length) {
  const TFileRegion region{offset, length};
  return UnlockFileRegions(handle, std::span(&region, 1));
}

bool UnlockFileRegions(TFileHandle handle, std::span<const TFileRegion> regions) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  if (regions.empty()) return true;
  // In offset order; a copy is sorted only when the caller's are not (one range always is).
  auto byOffset = [](const TFileRegion& a, const TFileRegion& b) { return a.offset < b.offset; };
  std::vector<TFileRegion> copy;
  std::span<const TFileRegion> sorted = regions;
  if (!std::is_sorted(regions.begin(), regions.end(), byOffset)) {
    copy.assign(regions.begin(), regions.end());
    std::sort(copy.begin(), copy.end(), byOffset);
    sorted = copy;
  }
  std::lock_guard<std::mutex> guard(registryMutex());
  auto* held = heldRangesOf(fd);
  if (held == nullptr) return false;
  RangeMap& ranges = held->second;

  // The kernel unlock of a span releases this description's locks in it and no other's. The list
  // holds every range this handle locked, so a span may run over any bytes except a range of this
  // handle that stays locked: there the span ends and a new one begins.
  bool missing = false;
  bool failed = false;
  int64_t spanStart = 0;
  int64_t spanEnd = 0;  // one past the last byte; spanEnd == spanStart: no span open
  std::vector<RangeMap::iterator> spanRanges;
  auto closeSpan = [&] {
    if (spanEnd == spanStart) return;
    if (kernelLock(fd, F_UNLCK, spanStart, spanEnd - spanStart)) {
      for (auto range : spanRanges) ranges.erase(range);
    } else {
      failed = true;
    }
    spanRanges.clear();
    spanStart = spanEnd = 0;
  };
  auto next = ranges.lower_bound(sorted.front().offset);
  for (const TFileRegion& region : sorted) {
    // Ranges passed on the way are ones this handle keeps (or other handles' ranges).
    for (; next != ranges.end() && next->first < region.offset; ++next) {
      if (next->second.owner == fd) closeSpan();
    }
    if (next == ranges.end() || next->first != region.offset || next->second.owner != fd ||
        next->second.length != region.length) {
      missing = true;
      continue;
    }
    if (spanEnd == spanStart) spanStart = region.offset;
    spanEnd = region.offset + region.length;
    spanRanges.push_back(next++);
  }
  closeSpan();
  if (ranges.empty()) registry().erase(held->first);
  if (failed) return false;
  return missing ? FailWith(ENOLCK) : true;
}

bool WidenFileRegion(TFileHandle handle, int64_t offset, int64_t length,
                     std::span<const TFileRegion> held) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  if (!validRange(offset, length)) return FailWith(EINVAL);
  std::lock_guard<std::mutex> guard(registryMutex());
  const DescriptorInfo* info = infoOf(fd);
  if (info == nullptr) return false;
  const FileKey key = info->key;
  RangeMap& ranges = rangesOf(key);
  auto dropIfEmpty = [&] {
    if (ranges.empty()) registry().erase(key);
  };
  std::vector<RangeMap::iterator> absorbed;
  absorbed.reserve(held.size());
  for (const TFileRegion& region : held) {
    auto found = ranges.find(region.offset);
    if (found == ranges.end() || found->second.owner != fd ||
        found->second.length != region.length || region.offset < offset ||
        region.offset - offset > length - region.length) {
      dropIfEmpty();
      return FailWith(ENOLCK);
    }
    absorbed.push_back(found);
  }
  // The ranges recorded inside the new one must be exactly those held: any other (a range of
  // another session of this process) would be swallowed, its later unlock releasing ours.
  auto first = ranges.lower_bound(offset);
  auto after = ranges.lower_bound(offset + length);
  if (first != ranges.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.length > offset) {
      dropIfEmpty();
      return FailWith(EAGAIN);
    }
  }
  std::sort(absorbed.begin(), absorbed.end(),
            [](RangeMap::iterator a, RangeMap::iterator b) { return a->first < b->first; });
  absorbed.erase(std::unique(absorbed.begin(), absorbed.end()), absorbed.end());
  if (static_cast<size_t>(std::distance(first, after)) != absorbed.size()) {
    dropIfEmpty();
    return FailWith(EAGAIN);
  }
  // The kernel merges the held bytes of this description into the new range; a conflict with
  // another process leaves them as they were.
  if (!kernelLock(fd, info->lockType, offset, length)) {
    dropIfEmpty();
    return false;
  }
  for (auto range : absorbed) ranges.erase(range);
  ranges.emplace_hint(after, offset, LockedRange{fd, length});
  return true;
}

bool NarrowFileRegion(TFileHandle handle, int64_t offset, int64_t length,
                      std::span<const TFileRegion> kept) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  int64_t next = offset;
  for (const TFileRegion& region : kept) {
    if (!validRange(region.offset, region.length) || region.offset < next ||
        region.offset - offset > length - region.length) {
      return FailWith(EINVAL);
    }
    next = region.offset + region.length;
  }
  std::lock_guard<std::mutex> guard(registryMutex());
  auto* held = heldRangesOf(fd);
  if (held == nullptr) return false;
  RangeMap& ranges = held->second;
  auto range = ranges.find(offset);
  if (range == ranges.end() || range->second.owner != fd || range->second.length != length) {
    return FailWith(ENOLCK);
  }
  // Only the gaps are released: a kept byte stays locked throughout. The list forbids any other
  // range inside this one, so a gap holds no lock but ours.
  int64_t gapStart = offset;
  auto release = [&](int64_t gapEnd) {
    return gapEnd == gapStart || kernelLock(fd, F_UNLCK, gapStart, gapEnd - gapStart);
  };
  for (const TFileRegion& region : kept) {
    if (!release(region.offset)) return false;
    gapStart = region.offset + region.length;
  }
  if (!release(offset + length)) return false;
  auto hint = ranges.erase(range);
  for (const TFileRegion& region : kept) {
    ranges.emplace_hint(hint, region.offset, LockedRange{fd, region.length});
  }
  return true;
}

namespace os_internal {

// The kernel drops a description's OFD locks when its last descriptor closes; our list must drop
// them in the same step. Entries left behind would block those ranges forever, and a later open
// that got the same descriptor number for the same file would "own" ranges it never locked. Both
// steps happen under the registry mutex, so no lock call sees the list and the kernel disagree.
bool CloseWithRegionLocks(int fd) {
  std::lock_guard<std::mutex> guard(registryMutex());
  // Every range is stored after its descriptor got an entry (infoOf): a descriptor without one
  // never locked a range, and one with an entry names its file there.
  auto known = descriptors().find(fd);
  if (known != descriptors().end()) {
    auto found = registry().find(known->second.key);
    if (found != registry().end()) {
      std::erase_if(found->second, [fd](const auto& range) { return range.second.owner == fd; });
      if (found->second.empty()) registry().erase(found);
    }
    descriptors().erase(known);
  }
  if (close(fd) != 0) return FailWithErrno();
  return true;
}

}  // namespace os_internal

}  // namespace kura
