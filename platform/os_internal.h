// Helpers shared by the routines of the operating-system layer; not for use outside platform/.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os_file_info.h"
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

// ---- Time stamps and kept folder listings (os_folder_listings.cpp) ----
//
// A folder's listing, or a fact read from a file, can be reused as long as the stamps of the
// folder or file (modification and change time) have not moved. The trap is the stamps'
// granularity: the kernel stamps a change with its coarse clock (a tick of a few milliseconds),
// truncated to what the file system keeps (nanoseconds on ext4, xfs, btrfs and tmpfs; whole or
// even seconds on some). Two changes within one such step get the same stamp, so what was read in
// the step of the last change may miss a second change that leaves the stamps as they were. What
// was read is therefore kept only when the stamp lies clearly before the moment reading began: a
// later change is then stamped later and so differently.

// The coarse real-time clock in nanoseconds: the clock the kernel stamps changes with. Read it
// before reading what is to be kept.
int64_t CoarseNowNanoseconds();

// Nanoseconds since the epoch of a stamp.
inline int64_t StampNanoseconds(const struct timespec& stamp) {
  return static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

// True when info's stamps (the later of modification and change time) lie so far before
// `before` (CoarseNowNanoseconds, read before info was taken) that any later change of the file
// or folder gives different stamps.
bool StampsSettled(const struct stat& info, int64_t before);

// The identity, size and times of info; settled is left false (StampsSettled decides it).
TFileStamp StampOf(const struct stat& info);

// True when a and b name the same file with the same stamps and size.
bool SameStamps(const struct stat& a, const struct stat& b);

// The outcome of looking up a name in a folder's listing.
enum class TEntryLookup {
  kUnlisted,  // the folder could not be listed (or, for LookUpKeptEntry, no listing is kept)
  kMissing,   // the folder holds no entry of that name in any case
  kFound,     // entry is set
};

// Looks name up in the Linux folder folder ("" for the current folder): entry becomes name itself
// when the folder holds it, else the entry that equals it ASCII case-insensitively (the first in
// byte order when several do). The listing of an absolute folder is kept (StampsSettled) and
// used again while a stat of the folder shows the same stamps.
TEntryLookup LookUpEntry(const std::string& folder, const std::string& name, std::string& entry);

// As LookUpEntry, from a kept listing only: one stat of the folder when one is kept, none when
// not (kUnlisted). A listing whose folder changed is dropped.
TEntryLookup LookUpKeptEntry(const std::string& folder, const std::string& name,
                             std::string& entry);

// ---- Paths (os_paths.cpp) ----

// The Linux path of windowsPath with every component spelled as given: what ToSystemPath gives
// when the path exists as written, without looking anything up.
std::string SystemPathAsWritten(const std::string& windowsPath);

// ToSystemPath; *missing (when given) becomes true when a lookup showed that the path does not
// exist in any case.
std::string SystemPathOf(const std::string& windowsPath, bool* missing);

// stat() of the file or folder windowsPath names: the path as written first, the lookup of
// ToSystemPath only when that does not exist. Returns 0, or the errno of the failure.
int StatWindowsPath(const std::string& windowsPath, struct stat& info);
// The same, with written the path's SystemPathAsWritten already built.
int StatWindowsPath(const std::string& windowsPath, const std::string& written, struct stat& info);

// Whether windowsPath starts with a drive letter (its Linux path lies in the root folder).
bool HasDriveLetter(const std::string& windowsPath);

// Where KiwaRootFolder takes the root folder from, as a text to compare: what changes it changes
// this.
std::string RootFolderSource();
// RootFolderSource() == source, without building the text.
bool SameRootFolderSource(const std::string& source);

// Records errno as the last system error and returns false: for "return failWithErrno();".
bool FailWithErrno();

// Records errorNumber as the last system error and returns false.
bool FailWith(int errorNumber);

// ---- Where a file routine works (os_file_confinement.cpp) ----

// A file named as a folder and a name in it, for the *at() system calls. Without a confinement on
// the thread the folder is AT_FDCWD and the name the whole Linux path, links followed as always;
// under one (os_file_confinement.h) the folder is a descriptor of the folder the walk reached and
// the name one component, which is never followed.
struct TFilePlace {
  int folder = AT_FDCWD;  // or a descriptor owned by the place
  std::string name;
  bool confined = false;

  TFilePlace() = default;
  TFilePlace(const TFilePlace&) = delete;
  TFilePlace& operator=(const TFilePlace&) = delete;
  ~TFilePlace();
  // Closes what the place held and makes it an empty place.
  void Reset();
  // O_NOFOLLOW for a confined place, else 0.
  int OpenFlags() const;
  // AT_SYMLINK_NOFOLLOW for a confined place, else 0.
  int StatFlags() const;
};

// The place of linuxPath (absolute, or relative to the current folder). Under the thread's
// confinement the path is walked from the confining folder it lies in (os_file_confinement.h);
// followLast says whether a link as its last component is followed (open, create) or refused
// (delete, rename). True with place set; false with the system error recorded (EACCES for a path
// that leads out of the confining folders).
bool PlaceOf(const std::string& linuxPath, bool followLast, TFilePlace& place);

}  // namespace kura::os_internal
