// Helpers shared by the file routines of this layer; not for use outside platform/.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/os_files.h"

namespace kura::os_internal {

// The descriptor of handle, or -1 with EBADF recorded when handle cannot be one.
int DescriptorOf(TFileHandle handle);

// Drops the byte-range locks that fd held from the lock registry and closes fd, both under the
// registry's mutex so that a descriptor number reused by a concurrent open never meets stale
// entries. Returns false with the system error recorded when close fails.
bool CloseWithRegionLocks(int fd);

// A file counts as read-only when no write bit is set in its mode.
inline bool IsModeReadOnly(mode_t mode) { return (mode & 0222) == 0; }

// Records errno as the last system error and returns false: for "return failWithErrno();".
bool FailWithErrno();

// Records errorNumber as the last system error and returns false.
bool FailWith(int errorNumber);

}  // namespace kura::os_internal
