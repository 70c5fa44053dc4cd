#include "platform/os_file_confinement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os_internal.h"
#include "platform/os_paths.h"
#include "platform/os_resolved_folders.h"

namespace kura {

namespace {

thread_local const TFileConfinement* currentConfinement = nullptr;

// Links followed in one walk before it counts as a loop, as the system's own limit.
constexpr int kMaxLinks = 40;

// path made absolute against the current folder, without the separators it ends with.
std::string absolutePath(std::string path) {
  if (path.empty() || path[0] != '/') {
    std::error_code error;
    std::string current = std::filesystem::current_path(error).string();
    if (error) return "";
    path = current + (current.back() == '/' ? "" : "/") + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The rest of path below root (both absolute, root without a trailing separator), "" for root
// itself; nothing when path does not lie in root.
std::optional<std::string_view> below(std::string_view path, std::string_view root) {
  if (root == "/") return path.substr(1);
  if (path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (path.size() == root.size()) return std::string_view();
  if (path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size() + 1);
}

// The descriptors of the folders walked through, the confining folder first; closed at the end.
class TFolderChain {
 public:
  TFolderChain() = default;
  TFolderChain(const TFolderChain&) = delete;
  TFolderChain& operator=(const TFolderChain&) = delete;
  ~TFolderChain() { Reset(); }
  void Reset() {
    for (int fd : folders_) close(fd);
    folders_.clear();
  }
  void Push(int fd) { folders_.push_back(fd); }
  // Leaves the innermost folder; false when that is the confining folder.
  bool Pop() {
    if (folders_.size() < 2) return false;
    close(folders_.back());
    folders_.pop_back();
    return true;
  }
  int Innermost() const { return folders_.back(); }
  // The innermost folder's descriptor, no longer closed by the chain.
  int TakeInnermost() {
    int fd = folders_.back();
    folders_.pop_back();
    return fd;
  }

 private:
  std::vector<int> folders_;
};

// A walk of a path under a confinement: the components still to take, and the folders taken.
class TConfinedWalk {
 public:
  explicit TConfinedWalk(const TFileConfinement& confinement) : confinement_(confinement) {}

  // Starts again at the confining folder that the absolute path lies in, with the rest of path
  // to take before what was still pending. False with EACCES when path lies in none.
  bool Enter(const std::string& path) {
    // Each folder in the forms it may be written in: as configured, with each component spelled
    // as on disk, and resolved. The cheap form is tried for every folder first.
    using Form = std::string (*)(const std::string&);
    static constexpr Form kForms[] = {&os_internal::SystemPathAsWritten, &ToSystemPath,
                                      &ResolveSystemFolder};
    for (Form form : kForms) {
      for (const std::string& folder : confinement_.Folders()) {
        const std::string root = absolutePath(form(folder));
        if (root.empty()) continue;
        std::optional<std::string_view> rest = below(path, root);
        if (!rest) continue;
        int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return os_internal::FailWithErrno();
        chain_.Reset();
        chain_.Push(fd);
        pushFront(*rest);
        return true;
      }
    }
    return os_internal::FailWith(EACCES);
  }

  // Takes the pending components; true with place set to the last one in its folder.
  bool Finish(bool followLast, os_internal::TFilePlace& place) {
    int links = 0;
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (!chain_.Pop()) return os_internal::FailWith(EACCES);
        continue;
      }
      const bool last = pending_.empty();
      struct stat info;
      if (fstatat(chain_.Innermost(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing last component is a file still to be made.
        if (errno != ENOENT || !last) return os_internal::FailWithErrno();
      } else if (S_ISLNK(info.st_mode)) {
        if ((last && !followLast) || ++links > kMaxLinks) return os_internal::FailWith(EACCES);
        if (!follow(name)) return false;
        continue;
      }
      if (last) {
        place.Reset();
        place.folder = chain_.TakeInnermost();
        place.name = std::move(name);
        place.confined = true;
        return true;
      }
      int fd =
          openat(chain_.Innermost(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return os_internal::FailWithErrno();
      chain_.Push(fd);
    }
    // The path ends at a folder.
    return os_internal::FailWith(EISDIR);
  }

 private:
  // Puts the components of path before the pending ones.
  void pushFront(std::string_view path) {
    std::deque<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      if (end > start) components.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    pending_.insert(pending_.begin(), components.begin(), components.end());
  }

  // Goes on where the link name in the innermost folder leads.
  bool follow(const std::string& name) {
    std::string target(4096, '\0');
    ssize_t length = readlinkat(chain_.Innermost(), name.c_str(), target.data(), target.size());
    if (length < 0) return os_internal::FailWithErrno();
    if (static_cast<size_t>(length) >= target.size()) return os_internal::FailWith(ENAMETOOLONG);
    target.resize(static_cast<size_t>(length));
    if (target.empty()) return os_internal::FailWith(ENOENT);
    if (target[0] == '/') return Enter(absolutePath(target));
    pushFront(target);
    return true;
  }

  const TFileConfinement& confinement_;
  TFolderChain chain_;
  std::deque<std::string> pending_;
};

}  // namespace

TFileConfinement::TFileConfinement(std::vector<std::string> folders)
    : folders_(std::move(folders)), outer_(currentConfinement) {
  currentConfinement = this;
}

TFileConfinement::~TFileConfinement() { currentConfinement = outer_; }

const TFileConfinement* CurrentFileConfinement() { return currentConfinement; }

namespace os_internal {

TFilePlace::~TFilePlace() { Reset(); }

void TFilePlace::Reset() {
  if (folder != AT_FDCWD) close(folder);
  folder = AT_FDCWD;
  name.clear();
  confined = false;
}

int TFilePlace::OpenFlags() const { return confined ? O_NOFOLLOW : 0; }

int TFilePlace::StatFlags() const { return confined ? AT_SYMLINK_NOFOLLOW : 0; }

bool PlaceOf(const std::string& linuxPath, bool followLast, TFilePlace& place) {
  place.Reset();
  const TFileConfinement* confinement = currentConfinement;
  if (confinement == nullptr) {
    place.name = linuxPath;
    return true;
  }
  if (linuxPath.empty()) return FailWith(ENOENT);
  const std::string path = absolutePath(linuxPath);
  if (path.empty()) return FailWith(ENOENT);
  TConfinedWalk walk(*confinement);
  return walk.Enter(path) && walk.Finish(followLast, place);
}

}  // namespace os_internal

}  // namespace kura
