#include "platform/os_file_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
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
  int64_t start;
  int64_t length;
};

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<FileKey, std::vector<LockedRange>>& registry() {
  static std::map<FileKey, std::vector<LockedRange>> ranges;
  return ranges;
}

bool keyOf(int fd, FileKey* key) {
  struct stat info;
  if (fstat(fd, &info) != 0) return FailWithErrno();
  *key = FileKey{info.st_dev, info.st_ino};
  return true;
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

bool validRange(int64_t offset, int64_t length) {
  return offset >= 0 && length > 0 && offset <= INT64_MAX - length;
}

}  // namespace

bool LockFileRegion(TFileHandle handle, int64_t offset, int64_t length) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  if (!validRange(offset, length)) return FailWith(EINVAL);
  std::lock_guard<std::mutex> guard(registryMutex());
  FileKey key{};
  if (!keyOf(fd, &key)) return false;
  auto found = registry().find(key);
  if (found != registry().end()) {
    for (const LockedRange& range : found->second) {
      if (range.start < offset + length && offset < range.start + range.length) {
        return FailWith(EAGAIN);
      }
    }
  }
  if (!kernelLock(fd, lockTypeFor(fd), offset, length)) return false;
  registry()[key].push_back(LockedRange{fd, offset, length});
  return true;
}

bool UnlockFileRegion(TFileHandle handle, int64_t offset, int64_t length) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  std::lock_guard<std::mutex> guard(registryMutex());
  FileKey key{};
  if (!keyOf(fd, &key)) return false;
  auto found = registry().find(key);
  if (found == registry().end()) return FailWith(ENOLCK);
  std::vector<LockedRange>& ranges = found->second;
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].owner == fd && ranges[i].start == offset && ranges[i].length == length) {
      if (!kernelLock(fd, F_UNLCK, ranges[i].start, ranges[i].length)) return false;
      ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
      if (ranges.empty()) registry().erase(found);
      return true;
    }
  }
  return FailWith(ENOLCK);
}

namespace os_internal {

// The kernel drops a description's OFD locks when its last descriptor closes; our list must drop
// them in the same step. Entries left behind would block those ranges forever, and a later open
// that got the same descriptor number for the same file would "own" ranges it never locked. Both
// steps happen under the registry mutex, so no lock call sees the list and the kernel disagree.
bool CloseWithRegionLocks(int fd) {
  std::lock_guard<std::mutex> guard(registryMutex());
  FileKey key{};
  struct stat info;
  if (fstat(fd, &info) == 0) {
    key = FileKey{info.st_dev, info.st_ino};
    auto found = registry().find(key);
    if (found != registry().end()) {
      std::erase_if(found->second, [fd](const LockedRange& range) { return range.owner == fd; });
      if (found->second.empty()) registry().erase(found);
    }
  }
  if (close(fd) != 0) return FailWithErrno();
  return true;
}

}  // namespace os_internal

}  // namespace kura
