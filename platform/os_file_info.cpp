/*
 * Answers questions about files and folders named in Windows form: read-only state, DOS time,
 * stamp, existence and lists by wildcard mask. Names are turned into system paths before the
 * system is asked, and most routines record the reason of a failure as the thread's last system
 * error. ListFiles splits a mask into folder and pattern, and the helpers at the top match each
 * directory entry against the pattern.
 */
#include "platform/os_file_info.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/os_errors.h"
#include "platform/os_internal.h"
#include "platform/os_paths.h"

namespace kura {

namespace {

// Bytes of the UTF-8 character starting at text[at], never past the end.
size_t characterLength(const std::string& text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length: 0xE3 starts a character of 3 bytes. A stray continuation byte
  // counts as 1, so the matcher always moves on.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

// Wildcard match of name against pattern; "?" takes one whole UTF-8 character. On a mismatch after
// a "*" the star takes one more character and matching resumes: linear backtracking that is
// enough because a later "*" makes the earlier choice irrelevant.
bool matchesPattern(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += characterLength(name, n);
    } else if (p < pattern.size() &&
               os_internal::LowerASCII(pattern[p]) == os_internal::LowerASCII(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      // With "*ab" and "aab", the star first takes nothing, "a" matches and "b" fails on the
      // second "a". The star then takes one "a", matching resumes at the second, and "ab" fits.
      p = starP + 1;
      starN += characterLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "readme.*" fails on "readme" at the dot, so the pattern is tried again as "readme". Names that
// contain a dot get no second try.
bool matchesMask(const std::string& pattern, const std::string& name) {
  if (matchesPattern(pattern, name)) return true;
  // "name.*" also matches "name", and "*.*" every name, as on the original platform.
  return pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
         name.find('.') == std::string::npos &&
         matchesPattern(pattern.substr(0, pattern.size() - 2), name);
}

// Cuts at the last dot only: "a.tar.gz" becomes "a.tar".
std::string withoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// Returns 1 for read-only, 0 for writable and -1 on failure, so the result must not be used as a
// plain bool.
int IsFileReadOnly(const std::string& name) {
  struct stat info;
  if (int failure = os_internal::StatWindowsPath(name, info); failure != 0) {
    SetLastOSError(failure);
    return -1;
  }
  return os_internal::IsModeReadOnly(info.st_mode) ? 1 : 0;
}

int32_t GetFileDosTime(const std::string& name) {
  struct stat info;
  if (int failure = os_internal::StatWindowsPath(name, info); failure != 0) {
    SetLastOSError(failure);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    SetLastOSError(ENOENT);
    return -1;
  }
  struct tm local;
  if (localtime_r(&info.st_mtime, &local) == nullptr) {
    SetLastOSError(EOVERFLOW);
    return -1;
  }
  int year = local.tm_year + 1900;
  uint32_t date;
  uint32_t time;
  // Seven bits hold the year since 1980, so times outside 1980 to 2107 are clamped to the first or
  // last moment that fits, the latter being 31 December 2107, 23:59:58.
  if (year < 1980) {
    date = (1u << 5) | 1u;
    time = 0;
  } else if (year > 2107) {
    date = (127u << 9) | (12u << 5) | 31u;
    time = (23u << 11) | (59u << 5) | 29u;
  } else {
    // 15 March 2024, 10:30:20 gives year 44, month 3 and day 15, or 0x586F; the time gives 0x53CA,
    // with seconds halved to 10. The result is 0x586F53CA.
    date = (static_cast<uint32_t>(year - 1980) << 9) |
           (static_cast<uint32_t>(local.tm_mon + 1) << 5) | static_cast<uint32_t>(local.tm_mday);
    time = (static_cast<uint32_t>(local.tm_hour) << 11) |
           (static_cast<uint32_t>(local.tm_min) << 5) | static_cast<uint32_t>(local.tm_sec / 2);
  }
  // From 2044 on the top bit is set and the result is negative, so callers must compare with -1
  // instead of testing the sign. The month never exceeds 12, so no real time has all bits set.
  return static_cast<int32_t>((date << 16) | time);
}

bool FileExistsByTime(const std::string& name) { return GetFileDosTime(name) != -1; }

bool GetFileStamp(const std::string& name, TFileStamp& stamp) {
  // Read before the stat, so that a change made after the stat is not older than this moment.
  const int64_t before = os_internal::CoarseNowNanoseconds();
  struct stat info;
  if (int failure = os_internal::StatWindowsPath(name, info); failure != 0) {
    SetLastOSError(failure);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    SetLastOSError(ENOENT);
    return false;
  }
  stamp = os_internal::StampOf(info);
  // Must follow the line above, which replaces the whole stamp.
  stamp.settled = os_internal::StampsSettled(info, before);
  return true;
}

void ListFiles(std::vector<std::string>& list, const std::string& mask, bool withExtensions) {
  // A folder that cannot be opened leaves the list empty, just as a mask that matches nothing
  // does.
  list.clear();
  size_t split = mask.find_last_of("\\/:");
  std::string folderPart = split == std::string::npos ? "" : mask.substr(0, split + 1);
  std::string pattern = split == std::string::npos ? mask : mask.substr(split + 1);
  std::string folder = folderPart.empty() ? "." : ToSystemPath(folderPart);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastOSError(errno);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !matchesMask(pattern, name)) continue;
    struct stat info;
    std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    // stat follows links, so a link to a regular file is listed under the link's own name. An
    // entry that vanished meanwhile is skipped.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    list.push_back(name);
  }
  closedir(dir);
  // Sorted by full name before extensions are cut. "a.db" and "a.txt" then give "a" twice;
  // duplicates stay.
  std::sort(list.begin(), list.end(), NameLessASCII);
  if (!withExtensions) {
    for (std::string& name : list) name = withoutExtension(name);
  }
}

bool CreateFolder(const std::string& name) {
  // mkdir makes one level: a missing parent is a failure, and so is a name already taken.
  if (mkdir(ToSystemPath(name).c_str(), 0777) != 0) return os_internal::FailWithErrno();
  return true;
}

bool FolderExists(const std::string& name) {
  struct stat info;
  // Any stat failure reads as false, and the last system error is not set here.
  return stat(ToSystemPath(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kura
