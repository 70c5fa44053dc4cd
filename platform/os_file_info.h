// Attributes and times of files, listings of folders, and folders themselves.
//
// Names are Windows-form paths, translated by ToSystemPath (os_paths.h); names handed back are
// plain file names as they stand on disk. Failures record the system error (os_errors.h).
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kura {

// 1 when the file (or folder) name has no write bit in its mode, 0 when it has one, -1 when it
// cannot be found (the last system error is then ENOENT, engine code 11010). Only the mode bits
// count: root may write anything, yet a write-protected file is read-only to the engine.
int IsFileReadOnly(const std::string& name);

// The last-write time of the file name, in local time, as a DOS date-time: date in the high 16
// bits (years since 1980 << 9 | month << 5 | day), time in the low 16 (hour << 11 | minute << 5 |
// seconds / 2). Times before 1980 are given as 1 January 1980 00:00:00 and times after 2107 as
// 31 December 2107 23:59:58, so that an existing file never reads as missing. -1 when name does
// not exist or is a folder (ENOENT).
int32_t GetFileDosTime(const std::string& name);

// GetFileDosTime(name) != -1.
bool FileExistsByTime(const std::string& name);

// What tells, without reading it, whether a file still holds what was read from it: its identity,
// size, and modification and change times (nanoseconds since the epoch). Any write, truncation,
// replacement or rename changes one of them. settled: the times lay so far back when the stamp was
// taken that a later change is certain to give other times; a stamp that is not settled may equal
// that of a change made in the same clock tick, so what was read with it must not be kept.
struct TFileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  bool settled = false;
  // Equal identity, size and times (settled is not compared).
  bool SameAs(const TFileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
};

// The stamp of the regular file name. Take it before reading what is to be kept. False when name
// does not exist or is a folder (ENOENT), or cannot be reached (the system error).
bool GetFileStamp(const std::string& name, TFileStamp& stamp);

// Clears list and fills it with the names of the files of a folder that match a mask, sorted by
// name compared case-insensitively (ASCII). mask is a folder path followed by a name pattern in
// which "*" stands for any run of characters and "?" for one character, letters matched without
// regard to ASCII case ("c:\data\*.dat"); a pattern ending in ".*" also matches names without any
// ".", as "*.*" matches every name. Only regular files count (symbolic links to them included):
// folders are left out, and so are names starting with ".", the hidden files of Linux. Without
// extensions each name is cut before its last "." (a name without "." stays whole). A folder that
// cannot be read gives an empty list and records the system error.
void ListFiles(std::vector<std::string>& list, const std::string& mask, bool withExtensions);

// Creates the folder name (its parent must exist). Fails with EEXIST when the name exists in any
// case. True on success.
bool CreateFolder(const std::string& name);

// True when name is an existing folder.
bool FolderExists(const std::string& name);

}  // namespace kura
