/*
 * Lists, creates and deletes folders, and works out where the program and the user's own folders
 * are. Paths handed in pass through ToSystemPath before the disk is touched, and folder paths
 * handed out pass through FromSystemPath. User folders come from the environment first, then
 * user-dirs.dirs, then fixed names under the home folder. Nothing is cached, so each call sees the
 * current environment and disk.
 */
#include "platform/shell/shell_folders.h"

#include <errno.h>
#include <fnmatch.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/os_paths.h"

namespace kura {
namespace fs = std::filesystem;
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Env gives "" for both an unset and an empty HOME, and "/" then keeps the paths built on it
// absolute.
std::string HomeFolder() {
  std::string home = Env("HOME");
  return home.empty() ? "/" : home;
}

// The value of an XDG user folder from user-dirs.dirs ("XDG_DOCUMENTS_DIR="$HOME/Documents""), or
// fallback under $HOME.
std::string XdgUserFolder(const std::string& variable, const std::string& fallback) {
  std::string configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = HomeFolder() + "/.config";
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // Including "=" in the prefix keeps a longer variable name from matching.
    if (line.rfind(variable + "=", 0) != 0) continue;
    std::string value = line.substr(variable.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // With HOME=/home/u, "$HOME/Documents" loses its first 5 characters and becomes
    // /home/u/Documents.
    if (value.rfind("$HOME", 0) == 0) value = HomeFolder() + value.substr(5);
    // A relative or empty value is passed over and the search goes on; a missing file never enters
    // the loop.
    if (!value.empty() && value.front() == '/') return value;
  }
  return HomeFolder() + "/" + fallback;
}

// Trailing backslashes are dropped except one after a colon, so a drive root such as "C:\" stays a
// root.
std::string WindowsFolder(const std::string& linuxFolder) {
  std::string path = FromSystemPath(linuxFolder);
  while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
  return path;
}

}  // namespace

std::vector<std::string> ListFolderNames(const std::string& folder, bool withFiles,
                                         bool withFolders) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(ToSystemPath(folder), error);
  if (error) return names;
  for (const fs::directory_entry& entry : it) {
    std::error_code typeError;
    // Links are followed, so a link to a folder counts as a folder; an entry whose type cannot be
    // read counts as a file.
    bool isFolder = entry.is_directory(typeError);
    if ((isFolder && withFolders) || (!isFolder && withFiles)) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end(), NameLessASCII);
  return names;
}

bool ForceFolders(const std::string& folder) {
  std::string path = ToSystemPath(folder);
  if (path.empty()) return false;
  std::error_code error;
  fs::create_directories(path, error);
  // The check decides, since create_directories also returns false for a folder that already
  // existed.
  return fs::is_directory(path, error);
}

int DeleteByPattern(const std::string& path) {
  std::string system = ToSystemPath(path);
  while (system.size() > 1 && system.back() == '/') system.pop_back();
  size_t slash = system.find_last_of('/');
  // The slash stays with the folder: "/a/b*" splits into "/a/" and "b*", and "/b*" still gets "/".
  std::string folder = slash == std::string::npos ? "." : system.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? system : system.substr(slash + 1);
  // Targets are gathered first, so nothing is deleted while the folder is being iterated.
  std::vector<fs::path> targets;
  if (pattern.find_first_of("*?") == std::string::npos) {
    std::error_code error;
    // The link itself is examined, so a dangling link is still found and deleted.
    if (fs::symlink_status(system, error).type() == fs::file_type::not_found) return ENOENT;
    targets.push_back(system);
  } else {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      std::string name = entry.path().filename().string();
      // FNM_PERIOD means "*" does not match names starting with a dot.
      if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) {
        targets.push_back(entry.path());
      }
    }
    if (error) return error.value();
    if (targets.empty()) return ENOENT;
  }
  int firstError = 0;
  for (const fs::path& target : targets) {
    std::error_code error;
    fs::remove_all(target, error);
    // Later targets are still tried after a failure; only the first error is kept.
    if (error && firstError == 0) firstError = error.value();
  }
  return firstError;
}

std::string ProgramFileFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  std::string folder = error ? std::string("/") : exe.parent_path().string();
  std::string windows = FromSystemPath(folder);
  if (windows.empty() || windows.back() != '\\') windows += '\\';
  return windows;
}

std::string SpecialFolderPath(int csidl) {
  std::string dataHome = Env("XDG_DATA_HOME");
  if (dataHome.empty()) dataHome = HomeFolder() + "/.local/share";
  std::string configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = HomeFolder() + "/.config";
  switch (csidl) {
    case 0:
    case 16:
      return WindowsFolder(XdgUserFolder("XDG_DESKTOP_DIR", "Desktop"));
    case 5:
      return WindowsFolder(XdgUserFolder("XDG_DOCUMENTS_DIR", "Documents"));
    case 2:
      // With XDG_DATA_HOME unset and HOME=/home/u, this converts
      // /home/u/.local/share/applications.
      return WindowsFolder(dataHome + "/applications");
    case 26:
    case 35:
      return WindowsFolder(configHome);
    case 28:
      return WindowsFolder(dataHome);
    case 40:
      return WindowsFolder(HomeFolder());
    default:
      return "";
  }
}

bool IsMachine64Bit() {
  struct utsname name {};
  if (uname(&name) != 0) return sizeof(void*) == 8;
  std::string machine = name.machine;
  // "x86_64" and "aarch64" contain "64"; s390x is 64-bit without showing it.
  return machine.find("64") != std::string::npos || machine == "s390x";
}

}  // namespace kura
