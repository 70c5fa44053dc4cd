#include "platform/os_file_share.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os_internal.h"

namespace kura {

namespace {

// before: the coarse clock as it stood before info was read.
TFileIdentity identityOf(const struct stat& info, int64_t before) {
  TFileIdentity identity;
  identity.stamp = os_internal::StampOf(info);
  identity.stamp.settled = os_internal::StampsSettled(info, before);
  identity.modeReadOnly = os_internal::IsModeReadOnly(info.st_mode);
  return identity;
}

}  // namespace

bool ReleaseShareMode(TFileHandle handle, TFileIdentity* identity) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  // The identity is read while the share mode is still ours: a change after the release always
  // moves the times or the size away from what was read.
  struct stat info;
  const int64_t before = identity != nullptr ? os_internal::CoarseNowNanoseconds() : 0;
  if (identity != nullptr && fstat(fd, &info) != 0) return os_internal::FailWithErrno();
  if (flock(fd, LOCK_UN) != 0) return os_internal::FailWithErrno();
  if (identity != nullptr) *identity = identityOf(info, before);
  return true;
}

bool RetakeShareMode(TFileHandle handle, const std::string& name, bool exclusive,
                     TFileIdentity& identity, bool* untouched, TWrittenPathMemo* memo) {
  int fd = os_internal::DescriptorOf(handle);
  if (fd < 0) return false;
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return os_internal::FailWith(errno == EWOULDBLOCK ? EAGAIN : errno);
  }
  // Checked under the share mode, as an open checks its path: a file deleted or replaced while we
  // held no share mode shows as another inode, no inode, or no link left; a file written, cut or
  // made read-only in place shows in its size, its times or its mode. The stat of the path reads
  // the inode's own link count and times, so one call answers for both. The name is tried as
  // written first: the file is usually still there under it, and that needs no look at its folder.
  struct stat named;
  const int64_t before = os_internal::CoarseNowNanoseconds();
  const int failure = memo != nullptr ? os_internal::StatWindowsPath(name, memo->Of(name), named)
                                      : os_internal::StatWindowsPath(name, named);
  if (failure == 0 && named.st_nlink > 0) {
    const TFileIdentity now = identityOf(named, before);
    if (now == identity) {
      // A change after the identity was confirmed would have moved settled times.
      if (untouched != nullptr) *untouched = identity.stamp.settled;
      identity.stamp.settled = now.stamp.settled;
      return true;
    }
  }
  flock(fd, LOCK_UN);
  return os_internal::FailWith(ESTALE);
}

}  // namespace kura
