// Kept folder listings for the case-insensitive name lookup of os_paths, and the rule that decides
// when something read from a file or folder may be kept (os_internal.h explains the trap).
//
// A statement looks up names that usually do not exist (a swap file left by a killed process, a
// free name for a result), and each such lookup used to list the folder. A listing kept per
// folder costs one stat of the folder instead, as long as the folder's stamps have not moved:
// creating, deleting or renaming an entry changes them, whichever process does it.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os_internal.h"
#include "platform/os_paths.h"

namespace kura::os_internal {

namespace {

// A stamp with digits below the millisecond comes from a file system that keeps at least that
// much: a change a millisecond later cannot share it. Otherwise the file system may keep whole
// seconds, or two (FAT), and a change up to two seconds later may share the stamp.
constexpr int64_t kFineMargin = 1000000;
constexpr int64_t kCoarseMargin = 2000000000;

// The most folders whose listings are kept; a busy program touches a handful.
constexpr size_t kMaxKeptListings = 64;

struct KeptListing {
  struct stat folder;              // the folder's identity and stamps when it was listed
  std::vector<std::string> names;  // sorted by bytes
};

std::mutex& listingsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<std::string, KeptListing>& listings() {
  static std::unordered_map<std::string, KeptListing> kept;
  return kept;
}

TEntryLookup lookUpIn(const std::vector<std::string>& names, const std::string& name,
                      std::string& entry) {
  if (std::binary_search(names.begin(), names.end(), name)) {
    entry = name;
    return TEntryLookup::kFound;
  }
  // The names are in byte order: the first that matches is the one every caller resolves.
  for (const std::string& candidate : names) {
    if (SameNameASCII(candidate, name)) {
      entry = candidate;
      return TEntryLookup::kFound;
    }
  }
  return TEntryLookup::kMissing;
}

bool keepable(const std::string& folder) { return !folder.empty() && folder[0] == '/'; }

}  // namespace

int64_t CoarseNowNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return StampNanoseconds(now);
}

bool StampsSettled(const struct stat& info, int64_t before) {
  const struct timespec& later =
      StampNanoseconds(info.st_ctim) > StampNanoseconds(info.st_mtim) ? info.st_ctim : info.st_mtim;
  const int64_t margin = later.tv_nsec % 1000000 != 0 ? kFineMargin : kCoarseMargin;
  return StampNanoseconds(later) + margin < before;
}

TFileStamp StampOf(const struct stat& info) {
  TFileStamp stamp;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<int64_t>(info.st_size);
  stamp.modified = StampNanoseconds(info.st_mtim);
  stamp.changed = StampNanoseconds(info.st_ctim);
  return stamp;
}

bool SameStamps(const struct stat& a, const struct stat& b) {
  return StampOf(a).SameAs(StampOf(b));
}

TEntryLookup LookUpKeptEntry(const std::string& folder, const std::string& name,
                             std::string& entry) {
  if (!keepable(folder)) return TEntryLookup::kUnlisted;
  {
    std::lock_guard<std::mutex> guard(listingsMutex());
    if (listings().find(folder) == listings().end()) return TEntryLookup::kUnlisted;
  }
  struct stat now;
  const bool readable = stat(folder.c_str(), &now) == 0;
  std::lock_guard<std::mutex> guard(listingsMutex());
  auto kept = listings().find(folder);
  if (kept == listings().end()) return TEntryLookup::kUnlisted;
  if (!readable || !SameStamps(now, kept->second.folder)) {
    listings().erase(kept);
    return TEntryLookup::kUnlisted;
  }
  return lookUpIn(kept->second.names, name, entry);
}

TEntryLookup LookUpEntry(const std::string& folder, const std::string& name, std::string& entry) {
  TEntryLookup kept = LookUpKeptEntry(folder, name, entry);
  if (kept != TEntryLookup::kUnlisted) return kept;
  const int64_t before = CoarseNowNanoseconds();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return TEntryLookup::kUnlisted;
  KeptListing listing;
  const bool stamped = fstat(dirfd(dir), &listing.folder) == 0;
  while (const dirent* found = readdir(dir)) listing.names.emplace_back(found->d_name);
  closedir(dir);
  std::sort(listing.names.begin(), listing.names.end());
  TEntryLookup result = lookUpIn(listing.names, name, entry);
  if (stamped && keepable(folder) && StampsSettled(listing.folder, before)) {
    std::lock_guard<std::mutex> guard(listingsMutex());
    if (listings().size() >= kMaxKeptListings) listings().clear();
    listings()[folder] = std::move(listing);
  }
  return result;
}

}  // namespace kura::os_internal
