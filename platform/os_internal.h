// Helpers shared by the routines of the operating-system layer; not for use outside platform/.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/os_files.h"

namespace kura::os_internal {

// The descriptor of handle, or -1 with EBADF recorded when handle cannot be one.
int DescriptorOf(TFileHandle handle);

// Drops the byte-range locks that fd held from the lock registry and closes fd, both under the
// registry's mutex so that a descriptor number reused by a concurrent open never meets stale
// entries. Returns false with the system error recorded when close fails.
bool CloseWithRegionLocks(int fd);

// c with A-Z turned into a-z; every other byte unchanged.
inline char LowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// c with a-z turned into A-Z; every other byte unchanged.
inline char UpperASCII(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of the environment variable name, or "" when it is unset.
inline std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A file counts as read-only when no write bit is set in its mode.
inline bool IsModeReadOnly(mode_t mode) { return (mode & 0222) == 0; }

// Records errno as the last system error and returns false: for "return failWithErrno();".
bool FailWithErrno();

// Records errorNumber as the last system error and returns false.
bool FailWith(int errorNumber);

}  // namespace kura::os_internal
