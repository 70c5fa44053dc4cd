#include "platform/os_resolved_folders.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string_view>

#include "platform/os_internal.h"
#include "platform/os_paths.h"

namespace kura {

namespace {

struct TResolvedFolder {
  std::string resolved;
  dev_t device = 0;
  ino_t inode = 0;
};

// A handful of folders is checked over and over (a server's database folders, its sessions'
// private folders); the cache starts afresh when it has grown past this.
constexpr size_t kMaxResolvedFolders = 256;

std::mutex cacheMutex;
std::map<std::string, TResolvedFolder> cache;  // by the Linux form of the folder's path

// path without the separators it ends with, as ResolveSystemPath gives a folder.
std::string_view withoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether path names an existing folder, following links; info is what stat() told.
bool isFolder(const std::string& path, struct stat& info) {
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string ResolveSystemFolder(const std::string& windowsPath) {
  // stat() follows every link: the identity is that of the folder the path reaches now. A folder
  // has one canonical name (it has no second hard link), so when the kept resolved name still
  // names that very folder, it is what resolving anew would answer; a bind mount shows one folder
  // under two names, and then the kept name still names the same folder. Both are looked at, so
  // a number the system gave again to a new folder is not taken for the old one.
  //
  // The path as written is looked at first: a folder found there is what ToSystemPath answers
  // (it seeks another spelling only for a path that does not exist as written), so the one look
  // both identifies the folder and settles its Linux form. Any other path takes the lookup.
  std::string systemPath = os_internal::SystemPathAsWritten(windowsPath);
  struct stat now;
  if (!isFolder(systemPath, now)) {
    systemPath = ToSystemPath(windowsPath);
    if (!isFolder(systemPath, now)) return ResolveSystemPath(windowsPath);
  }
  std::string kept;
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = cache.find(systemPath);
    if (found != cache.end() && found->second.device == now.st_dev &&
        found->second.inode == now.st_ino) {
      kept = found->second.resolved;
    }
  }
  // A path that is its own resolved form (the usual case: folders configured by their canonical
  // names), with or without a trailing separator, was looked at just now under that very name: a
  // second look would ask the same question.
  if (!kept.empty() && kept == withoutTrailingSeparators(systemPath)) return kept;
  struct stat keptNow;
  if (!kept.empty() && ::stat(kept.c_str(), &keptNow) == 0 && keptNow.st_dev == now.st_dev &&
      keptNow.st_ino == now.st_ino) {
    return kept;
  }
  TResolvedFolder entry;
  entry.resolved = ResolveSystemPath(windowsPath);
  // Kept only when the resolved form is the folder that was identified (nothing changed between).
  struct stat resolved;
  if (entry.resolved.empty() || ::stat(entry.resolved.c_str(), &resolved) != 0 ||
      resolved.st_dev != now.st_dev || resolved.st_ino != now.st_ino) {
    return entry.resolved;
  }
  entry.device = now.st_dev;
  entry.inode = now.st_ino;
  std::lock_guard<std::mutex> lock(cacheMutex);
  if (cache.size() >= kMaxResolvedFolders) cache.clear();
  cache[systemPath] = entry;
  return entry.resolved;
}

}  // namespace kura
