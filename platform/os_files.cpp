#include "platform/os_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/os_errors.h"
#include "platform/os_file_confinement.h"
#include "platform/os_internal.h"
#include "platform/os_paths.h"

namespace kura {

namespace os_internal {

int DescriptorOf(TFileHandle handle) {
  if (handle < 0 || handle > INT_MAX) {
    SetLastOSError(EBADF);
    return -1;
  }
  return static_cast<int>(handle);
}

bool FailWithErrno() { return FailWith(errno); }

bool FailWith(int errorNumber) {
  SetLastOSError(errorNumber);
  return false;
}

}  // namespace os_internal

using os_internal::FailWith;
using os_internal::FailWithErrno;
using os_internal::IsModeReadOnly;

namespace {

// How often an open starts again because the path came to name another file between open() and
// flock(). Each round needs another process to delete or replace the file in that short window, so
// running out means something is racing us without pause; we then report a sharing violation.
constexpr int kMaxIdentityRetries = 100;

enum class Kind { kRegularFile, kFileOrFolder };

// Share modes.
//
// The original platform refuses, at open time, an open that conflicts with the share mode of an
// existing open, and refuses to delete or rename a file that is open. Linux has nothing of the
// kind, so we take a whole-file flock on every descriptor: shared for shared opens, exclusive for
// exclusive opens, creates, deletes and renames, always without waiting. flock belongs to the open
// file description, so two opens in one process conflict exactly like two processes do, and the
// lock disappears with the last descriptor of the description (which is why every descriptor is
// opened with O_CLOEXEC: a child started by exec would otherwise keep our share mode alive).
//
// Opening and locking are two steps, and the name can change between them: another process may
// delete the file (under its exclusive lock) or rename another file onto the name after our open()
// and before our flock(). We would then hold a lock on an inode nobody else will ever look at. So
// after the lock is ours we check that the path still leads to the very inode we locked (st_dev and
// st_ino of stat() and fstat() agree) and that the inode still has a name (st_nlink > 0); if not,
// we close and start over.
//
// Under a confinement the file is opened and looked at without following a link: a link put in
// its place after the walk fails the open (ELOOP, reported as EACCES) or the identity check.
//
// Returns the descriptor, or -1 with the system error recorded.
int openLocked(const os_internal::TFilePlace& place, int openFlags, int lockKind, Kind kind,
               struct stat* openedInfo = nullptr) {
  for (int attempt = 0; attempt < kMaxIdentityRetries; ++attempt) {
    // O_NONBLOCK only keeps a FIFO planted under the name from hanging the open; it has no effect
    // on regular files.
    int fd = openat(place.folder, place.name.c_str(),
                    openFlags | place.OpenFlags() | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      FailWith(place.confined && errno == ELOOP ? EACCES : errno);
      return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
      FailWithErrno();
      close(fd);
      return -1;
    }
    if (kind == Kind::kRegularFile && !S_ISREG(opened.st_mode)) {
      FailWith(S_ISDIR(opened.st_mode) ? EISDIR : EACCES);
      close(fd);
      return -1;
    }
    if (flock(fd, lockKind | LOCK_NB) != 0) {
      FailWith(errno == EWOULDBLOCK ? EAGAIN : errno);
      close(fd);
      return -1;
    }
    // Taken after the lock: the path still names the locked inode, which still has a name (the
    // stat of the path reads the inode's own link count).
    struct stat named;
    bool samePath = fstatat(place.folder, place.name.c_str(), &named, place.StatFlags()) == 0 &&
                    named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (samePath && named.st_nlink > 0) {
      if (openedInfo != nullptr) *openedInfo = named;
      return fd;
    }
    close(fd);
  }
  FailWith(EAGAIN);
  return -1;
}

// openLocked on the Linux path path, at its place (os_internal::PlaceOf); place is left at it.
int openPathLocked(const std::string& path, bool followLast, os_internal::TFilePlace& place,
                   int openFlags, int lockKind, Kind kind, struct stat* openedInfo = nullptr) {
  if (!os_internal::PlaceOf(path, followLast, place)) return -1;
  return openLocked(place, openFlags, lockKind, kind, openedInfo);
}

// openLocked on the file name names: the path as written first, which is the answer whenever it
// exists (the usual case), and the case-insensitive lookup of ToSystemPath only when it does not
// (or, under a confinement, when the path as written does not lie in a confining folder).
// place becomes the place that was opened (or tried last); followLast as for PlaceOf.
int openNamedLocked(const std::string& name, bool followLast, os_internal::TFilePlace& place,
                    int openFlags, int lockKind, Kind kind, struct stat* openedInfo = nullptr) {
  const std::string path = os_internal::SystemPathAsWritten(name);
  int fd = openPathLocked(path, followLast, place, openFlags, lockKind, kind, openedInfo);
  const int error = GetLastOSError();
  const bool missing = error == ENOENT || error == ENOTDIR;
  // A path as written that the walk refused before it reached the file (place.confined is set
  // only once it did) may lie in a confining folder when spelled as on disk.
  const bool refusedAsWritten =
      error == EACCES && CurrentFileConfinement() != nullptr && !place.confined;
  if (fd >= 0 || !(missing || refusedAsWritten)) return fd;
  std::string resolved = ToSystemPath(name);
  if (resolved == path) return fd;
  return openPathLocked(resolved, followLast, place, openFlags, lockKind, kind, openedInfo);
}

// Makes the folder entry of the file at place durable. fsync of a file writes its data and size,
// not the entry that names it: after a crash a freshly created or renamed file could be missing,
// or back under its old name, although its contents were flushed. Syncing the folder fixes the
// entry.
void syncFolderOf(const os_internal::TFilePlace& place) {
  int fd;
  if (place.folder != AT_FDCWD) {
    fd = openat(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const std::string& path = place.name;
    size_t slash = path.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Whether the files at a and b lie in one folder.
bool sameFolder(const os_internal::TFilePlace& a, const os_internal::TFilePlace& b) {
  if (a.folder == AT_FDCWD || b.folder == AT_FDCWD) {
    return a.folder == b.folder &&
           a.name.substr(0, a.name.rfind('/') + 1) == b.name.substr(0, b.name.rfind('/') + 1);
  }
  struct stat first;
  struct stat second;
  return fstat(a.folder, &first) == 0 && fstat(b.folder, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The last component of a Windows-form name, as given.
std::string lastComponent(const std::string& name) {
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == '\\' || name[end - 1] == '/')) --end;
  size_t start = name.find_last_of("\\/:", end == 0 ? std::string::npos : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return name.substr(start, end - start);
}

// renameat2 with RENAME_NOREPLACE: the target check and the rename are one atomic step, so a file
// created under the new name meanwhile is never overwritten. File systems without the flag answer
// EINVAL; there link() and unlink() give the same guarantee for files (link fails on an existing
// name), at the price of a moment in which both names exist.
bool renameNoReplace(const os_internal::TFilePlace& from, const os_internal::TFilePlace& to) {
  if (renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno != EINVAL) return FailWithErrno();
  if (linkat(from.folder, from.name.c_str(), to.folder, to.name.c_str(), 0) != 0) {
    return FailWithErrno();
  }
  if (unlinkat(from.folder, from.name.c_str(), 0) != 0) {
    int saved = errno;
    unlinkat(to.folder, to.name.c_str(), 0);
    return FailWith(saved);
  }
  return true;
}

}  // namespace

TFileHandle OpenFileHandle(const std::string& name, bool readOnly, bool exclusive,
                           bool /*temporary*/, bool /*hidden*/, bool* modeReadOnly) {
  os_internal::TFilePlace place;
  struct stat info;
  int fd = openNamedLocked(name, true, place, readOnly ? O_RDONLY : O_RDWR,
                           exclusive ? LOCK_EX : LOCK_SH, Kind::kRegularFile, &info);
  if (fd < 0) return kInvalidFileHandle;
  if (modeReadOnly != nullptr) *modeReadOnly = IsModeReadOnly(info.st_mode);
  // The mode bits, not open()'s verdict, decide read-only: as root, open() grants writing to any
  // file, but the engine must treat a write-protected table as the read-only file it is.
  if (!readOnly && IsModeReadOnly(info.st_mode)) {
    close(fd);
    FailWith(EACCES);
    return kInvalidFileHandle;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

TFileHandle CreateFileHandle(const std::string& name, bool temporary, bool /*hidden*/,
                             bool scratch) {
  os_internal::TFilePlace place;
  if (!os_internal::PlaceOf(ToSystemPath(name), true, place)) return kInvalidFileHandle;
  struct stat before;
  bool existed = fstatat(place.folder, place.name.c_str(), &before, place.StatFlags()) == 0;
  // No O_TRUNC: truncating before our exclusive lock is granted would empty a file that another
  // handle has open, which the share mode must refuse. We truncate once the lock is ours.
  int fd = openLocked(place, O_RDWR | O_CREAT, LOCK_EX, Kind::kRegularFile);
  if (fd < 0) return kInvalidFileHandle;
  struct stat info;
  int failure = 0;
  if (fstat(fd, &info) != 0) {
    failure = errno;
  } else if (existed && IsModeReadOnly(info.st_mode)) {
    failure = EACCES;  // a write-protected file is not replaced, as with open for writing
  } else if (info.st_size != 0 && ftruncate(fd, 0) != 0) {
    // An empty file is left alone: ext4 takes a truncation to 0 as the start of a replace-by-
    // rewrite and pushes the file's new blocks to disk when it is closed, which for a file that
    // was empty (the usual new file) is a write nobody asked for.
    failure = errno;
  }
  if (failure != 0) {
    close(fd);
    FailWith(failure);
    return kInvalidFileHandle;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (!existed && !temporary && !scratch) syncFolderOf(place);
  return fd;
}

bool CloseFileHandle(TFileHandle handle) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  return os_internal::CloseWithRegionLocks(fd);
}

bool DeleteFileByName(const std::string& name) {
  os_internal::TFilePlace place;
  // A link is locked as the file it leads to and deleted itself; under a confinement it is
  // refused.
  int fd = openNamedLocked(name, false, place, O_RDONLY, LOCK_EX, Kind::kRegularFile);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) == 0 && IsModeReadOnly(info.st_mode)) {
    close(fd);
    return FailWith(EACCES);
  }
  // The exclusive lock is held until unlink() has returned: an open that slipped in after our
  // lock fails its own flock, or, if it got in before, made our flock fail. Closing first would
  // let an opener lock the inode we are about to unlink and then work on a file without a name.
  bool deleted = unlinkat(place.folder, place.name.c_str(), 0) == 0;
  int saved = errno;
  close(fd);
  return deleted ? true : FailWith(saved);
}

bool RenameFileByName(const std::string& oldName, const std::string& newName) {
  os_internal::TFilePlace from;
  os_internal::TFilePlace to;
  int fd =
      openPathLocked(ToSystemPath(oldName), false, from, O_RDONLY, LOCK_EX, Kind::kFileOrFolder);
  if (fd < 0) return false;
  if (!os_internal::PlaceOf(ToSystemPath(newName), false, to)) {
    int saved = GetLastOSError();
    close(fd);
    return FailWith(saved);
  }
  struct stat source;
  struct stat target;
  if (fstat(fd, &source) == 0 &&
      fstatat(to.folder, to.name.c_str(), &target, to.StatFlags()) == 0 &&
      source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
    // The new name resolved to the file itself: a change of case only, which is allowed. The
    // new spelling is put in place of the last component that the lookup found.
    size_t slash = to.name.rfind('/');
    to.name =
        (slash == std::string::npos ? "" : to.name.substr(0, slash + 1)) + lastComponent(newName);
    if (to.name == from.name && sameFolder(from, to)) {
      close(fd);
      return true;
    }
  }
  // As with deletes, the exclusive lock stays until the rename has returned.
  bool renamed = renameNoReplace(from, to);
  int saved = GetLastOSError();
  close(fd);
  if (!renamed) return FailWith(saved);
  syncFolderOf(to);
  if (!sameFolder(from, to)) syncFolderOf(from);
  return true;
}

int64_t FileHandleSize(TFileHandle handle) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FailWithErrno();
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

int64_t SeekFileHandle(TFileHandle handle, int origin, int64_t distance) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return -1;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) {
    FailWith(EINVAL);
    return -1;
  }
  off_t position = lseek(fd, distance, kWhence[origin]);
  if (position < 0) {
    FailWithErrno();
    return -1;
  }
  SetLastOSError(0);
  return position;
}

namespace {

// read()/pread() and write()/pwrite() may move fewer bytes than asked (signals, very large
// counts); the callers expect every byte up to the end of the file, so these go on until the count
// is done or a read meets the end. offset < 0: at the file pointer, which moves.
int64_t readAll(TFileHandle handle, int64_t offset, void* buffer, int64_t count) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return -1;
  if (count < 0) return FailWith(EINVAL), -1;
  int64_t done = 0;
  char* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    ssize_t got = offset < 0 ? read(fd, bytes + done, want)
                             : pread(fd, bytes + done, want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailWithErrno(), -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t writeAll(TFileHandle handle, int64_t offset, const void* buffer, int64_t count) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return -1;
  if (count < 0) return FailWith(EINVAL), -1;
  int64_t done = 0;
  const char* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    ssize_t put = offset < 0 ? write(fd, bytes + done, want)
                             : pwrite(fd, bytes + done, want, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return FailWithErrno(), -1;
    if (put == 0) return FailWith(ENOSPC), -1;
    done += put;
  }
  return done;
}

}  // namespace

int64_t ReadFileHandle(TFileHandle handle, void* buffer, int64_t count) {
  return readAll(handle, -1, buffer, count);
}

int64_t WriteFileHandle(TFileHandle handle, const void* buffer, int64_t count) {
  return writeAll(handle, -1, buffer, count);
}

int64_t ReadFileHandleAt(TFileHandle handle, int64_t offset, void* buffer, int64_t count) {
  if (offset < 0) return FailWith(EINVAL), -1;
  return readAll(handle, offset, buffer, count);
}

int64_t WriteFileHandleAt(TFileHandle handle, int64_t offset, const void* buffer, int64_t count) {
  if (offset < 0) return FailWith(EINVAL), -1;
  return writeAll(handle, offset, buffer, count);
}

bool TruncateFileHandle(TFileHandle handle) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(fd, position) != 0) return FailWithErrno();
  return true;
}

bool FlushFileHandle(TFileHandle handle) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  // fdatasync writes the data and whatever metadata reading it back needs, the size among them
  // when it changed; it skips the times, which nothing here relies on, and so often saves a
  // second write of the inode.
  if (fdatasync(fd) != 0) return FailWithErrno();
  return true;
}

bool StartFlushFileHandle(TFileHandle handle) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  // sync_file_range with WRITE alone queues the dirty pages for writing and returns: the disk
  // works on them while the caller goes on, and the fdatasync that follows waits only for what
  // is still in flight. It writes neither metadata nor the disk's own cache, so it is never a
  // substitute for fdatasync; a failure here shows again in that fdatasync.
  if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return FailWithErrno();
  return true;
}

}  // namespace kura
