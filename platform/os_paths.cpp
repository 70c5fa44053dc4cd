#include "platform/os_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/os_file_share.h"
#include "platform/os_internal.h"

namespace kura {

namespace {

bool isLetterASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits text at separators; empty components (runs of separators) are dropped.
std::vector<std::string> splitComponents(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (isWindowsSeparator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

bool pathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// A Windows-form path cut into what ToSystemPath works on.
struct SplitPath {
  std::string base;  // the fixed start of the Linux path, never looked up
  std::vector<std::string> components;
  bool trailingSeparator = false;

  // base followed by the first count components.
  std::string Joined(size_t count) const {
    std::string path = base;
    for (size_t i = 0; i < count; ++i) {
      if (!path.empty() && path.back() != '/') path += '/';
      path += components[i];
    }
    return path;
  }

  // path with the trailing "/" of a folder named with its separator.
  std::string Finished(std::string path) const {
    if (trailingSeparator && !path.empty() && path.back() != '/') path += '/';
    return path;
  }
};

SplitPath splitPath(const std::string& windowsPath) {
  SplitPath split;
  std::string rest = windowsPath;
  if (windowsPath.size() >= 2 && isLetterASCII(windowsPath[0]) && windowsPath[1] == ':') {
    split.base = KiwaRootFolder() + "/" + os_internal::LowerASCII(windowsPath[0]);
    rest = windowsPath.substr(2);
  } else if (isWindowsSeparator(windowsPath[0])) {
    split.base = "/";
  }
  split.trailingSeparator = isWindowsSeparator(windowsPath.back()) && !rest.empty();
  split.components = splitComponents(rest);
  return split;
}

}  // namespace

bool SameNameASCII(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (os_internal::LowerASCII(a[i]) != os_internal::LowerASCII(b[i])) return false;
  }
  return true;
}

bool NameLessASCII(const std::string& a, const std::string& b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    unsigned char left = static_cast<unsigned char>(os_internal::LowerASCII(a[i]));
    unsigned char right = static_cast<unsigned char>(os_internal::LowerASCII(b[i]));
    if (left != right) return left < right;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string KiwaRootFolder() {
  std::string root = os_internal::EnvironmentValue("KIWA3_ROOT");
  if (root.empty()) root = os_internal::EnvironmentValue("HOME") + "/.local/share/kiwa3";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string ToSystemPath(const std::string& windowsPath) {
  return os_internal::SystemPathOf(windowsPath, nullptr);
}

namespace os_internal {

bool HasDriveLetter(const std::string& windowsPath) {
  return windowsPath.size() >= 2 && isLetterASCII(windowsPath[0]) && windowsPath[1] == ':';
}

// KiwaRootFolder's sources: KIWA3_ROOT when set and not empty, else HOME. The first character
// tells which one the rest is.
std::string RootFolderSource() {
  const char* root = std::getenv("KIWA3_ROOT");
  if (root != nullptr && *root != '\0') return std::string("R") + root;
  const char* home = std::getenv("HOME");
  return std::string("H") + (home != nullptr ? home : "");
}

bool SameRootFolderSource(const std::string& source) {
  const char* root = std::getenv("KIWA3_ROOT");
  if (root != nullptr && *root != '\0')
    return source[0] == 'R' && source.compare(1, source.npos, root) == 0;
  const char* home = std::getenv("HOME");
  return source[0] == 'H' && source.compare(1, source.npos, home != nullptr ? home : "") == 0;
}

std::string SystemPathAsWritten(const std::string& windowsPath) {
  // SplitPath's Finished(Joined(all)) in one pass: the engine takes this path at every check of
  // a table file it keeps open, so it is built in place rather than from a list of components.
  if (windowsPath.empty()) return "";
  std::string path;
  size_t at = 0;
  if (HasDriveLetter(windowsPath)) {
    path = KiwaRootFolder();
    path += '/';
    path += os_internal::LowerASCII(windowsPath[0]);
    at = 2;
  } else if (isWindowsSeparator(windowsPath[0])) {
    path = "/";
  }
  path.reserve(path.size() + windowsPath.size() - at + 1);
  const size_t end = windowsPath.size();
  while (at < end) {
    if (isWindowsSeparator(windowsPath[at])) {
      ++at;
      continue;
    }
    size_t stop = at;
    while (stop < end && !isWindowsSeparator(windowsPath[stop])) ++stop;
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(windowsPath, at, stop - at);
    at = stop;
  }
  // A folder named with its separator keeps it ("c:" alone ends in no separator).
  if (isWindowsSeparator(windowsPath.back()) && !path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string SystemPathOf(const std::string& windowsPath, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (windowsPath.empty()) return "";
  const SplitPath split = splitPath(windowsPath);
  const std::vector<std::string>& components = split.components;
  size_t known = 0;  // the leading components that exist exactly
  if (!components.empty()) {
    // A folder whose listing is kept answers for its entry with one stat of the folder. This is
    // the usual case for names that are probed and do not exist (a swap file, a free name).
    const std::string folder = split.Joined(components.size() - 1);
    const std::string& last = components.back();
    std::string entry;
    TEntryLookup kept = last == "." || last == ".." ? TEntryLookup::kUnlisted
                                                    : LookUpKeptEntry(folder, last, entry);
    if (kept != TEntryLookup::kUnlisted) {
      if (kept == TEntryLookup::kMissing && missing != nullptr) *missing = true;
      std::string path = folder;
      if (!path.empty() && path.back() != '/') path += '/';
      return split.Finished(path + (kept == TEntryLookup::kFound ? entry : last));
    }
    // A path that exists as written is its own answer: the kernel found every component under
    // its exact name, which the walk below would take too. Most paths the engine uses exist, so
    // one lstat replaces one per component; a new file's folder usually exists, so only its last
    // component needs the search.
    std::string whole = split.Joined(components.size());
    if (pathExists(whole)) return split.Finished(whole);
    if (components.size() > 1 && pathExists(folder)) known = components.size() - 1;
  }

  std::string result = split.Joined(known);
  bool lookingUp = true;  // false once a component is missing: nothing below it can exist
  for (size_t i = known; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::string name = component;
    if (lookingUp && component != "." && component != "..") {
      std::string exact = result.empty() ? name : result + (result.back() == '/' ? "" : "/") + name;
      // Behind a known folder the walk starts at the last component, missing as written.
      if ((known > 0 && i == known) || !pathExists(exact)) {
        std::string other;
        TEntryLookup found = LookUpEntry(result, name, other);
        if (found == TEntryLookup::kFound) {
          name = other;
        } else {
          lookingUp = false;
          if (found == TEntryLookup::kMissing && missing != nullptr) *missing = true;
        }
      }
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += name;
  }
  return split.Finished(result);
}

int StatWindowsPath(const std::string& windowsPath, struct stat& info) {
  return StatWindowsPath(windowsPath, SystemPathAsWritten(windowsPath), info);
}

int StatWindowsPath(const std::string& windowsPath, const std::string& written, struct stat& info) {
  if (stat(written.c_str(), &info) == 0) return 0;
  if (errno != ENOENT && errno != ENOTDIR) return errno;
  bool missing = false;
  const std::string path = SystemPathOf(windowsPath, &missing);
  if (missing || path == written) return ENOENT;
  return stat(path.c_str(), &info) == 0 ? 0 : errno;
}

}  // namespace os_internal

const std::string& TWrittenPathMemo::Of(const std::string& windowsPath) {
  const bool rooted = os_internal::HasDriveLetter(windowsPath);
  if (built_ && windowsPath_ == windowsPath &&
      (!rooted || os_internal::SameRootFolderSource(rootSource_))) {
    return path_;
  }
  path_ = os_internal::SystemPathAsWritten(windowsPath);
  windowsPath_ = windowsPath;
  rootSource_ = rooted ? os_internal::RootFolderSource() : std::string();
  built_ = true;
  return path_;
}

std::string ResolveSystemPath(const std::string& windowsPath) {
  // Links followed before the path counts as a loop, as the system's own limit.
  constexpr int kMaxLinks = 40;
  std::filesystem::path path(ToSystemPath(windowsPath));
  for (int links = 0;; ++links) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error || !resolved.is_absolute()) return "";
    // weakly_canonical stops at the first component that does not exist, and a link that leads
    // nowhere (yet) is such a component; creating a file by that name would follow it. What it
    // resolved has no links, so the first link met on the way is that one, and is followed here.
    std::filesystem::path prefix;
    std::filesystem::path rest;
    bool dangling = false;
    for (const std::filesystem::path& component : resolved) {
      if (dangling) {
        rest /= component;
        continue;
      }
      prefix /= component;
      struct stat info;
      if (lstat(prefix.c_str(), &info) != 0) break;
      dangling = S_ISLNK(info.st_mode);
    }
    if (!dangling) {
      std::string text = resolved.lexically_normal().string();
      // A folder named with its trailing separator is the same folder.
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      return text;
    }
    if (links == kMaxLinks) return "";
    std::filesystem::path target = std::filesystem::read_symlink(prefix, error);
    if (error) return "";
    path = target.is_absolute() ? target : prefix.parent_path() / target;
    if (!rest.empty()) path /= rest;
  }
}

bool SystemPathInside(const std::string& path, const std::string& folder, bool orEqual) {
  const std::filesystem::path relative =
      std::filesystem::path(path).lexically_relative(std::filesystem::path(folder));
  if (relative.empty() || *relative.begin() == "..") return false;
  return orEqual || relative != ".";
}

std::string FromSystemPath(const std::string& linuxPath) {
  std::string root = KiwaRootFolder();
  if (linuxPath.size() > root.size() + 1 && linuxPath.compare(0, root.size(), root) == 0 &&
      linuxPath[root.size()] == '/' && isLetterASCII(linuxPath[root.size() + 1]) &&
      (linuxPath.size() == root.size() + 2 || linuxPath[root.size() + 2] == '/')) {
    std::string result;
    result += os_internal::UpperASCII(linuxPath[root.size() + 1]);
    result += ":\\";
    for (char c : linuxPath.substr(std::min(linuxPath.size(), root.size() + 3))) {
      result += c == '/' ? '\\' : c;
    }
    return result;
  }
  std::string result = linuxPath;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

}  // namespace kura
