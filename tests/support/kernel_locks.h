// Test support: the kernel locks (share-mode flocks and byte-range locks) that one process holds
// on a file, read without the races of /proc/locks.
//
// /proc/locks lists every lock of the machine and the kernel hands it out a page per read; when
// other processes lock or unlock between two pages, entries move across the page boundary and are
// listed twice or not at all. With a few hundred locks of other programs changing, a single held
// lock is counted anywhere from zero to dozens of times. /proc/PID/fdinfo/FD instead lists the
// locks of one descriptor, taken from the file's lock lists under their lock in one piece.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace kiwa_test {

namespace kernel_locks_detail {

// Calls visit(descriptor entry) for each descriptor of process pid that names the file at path.
template <typename TVisit>
void forEachDescriptorOf(pid_t pid, const std::filesystem::path& path, TVisit visit) {
  struct stat wanted {};
  if (stat(path.c_str(), &wanted) != 0) return;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  // The process may open, close or end meanwhile: a vanished entry is skipped, never thrown.
  for (std::filesystem::directory_iterator entry(descriptors, error), end; !error && entry != end;
       entry.increment(error)) {
    struct stat target {};
    if (stat(entry->path().c_str(), &target) == 0 && target.st_dev == wanted.st_dev &&
        target.st_ino == wanted.st_ino) {
      visit(entry->path());
    }
  }
}

}  // namespace kernel_locks_detail

// The locks that process pid holds on the file at path through its descriptors, one line each as
// the kernel lists them (e.g. "1: OFDLCK ADVISORY  WRITE -1 fe:00:1234 100 100"). Two descriptors
// that share one open (dup) would list its locks twice; the engine never shares them.
inline std::vector<std::string> KernelLocksHeld(pid_t pid, const std::filesystem::path& path) {
  std::vector<std::string> held;
  kernel_locks_detail::forEachDescriptorOf(pid, path, [&](const std::filesystem::path& fd) {
    std::ifstream info(fd.parent_path().parent_path() / "fdinfo" / fd.filename());
    const std::string prefix = "lock:";
    for (std::string line; std::getline(info, line);) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      size_t text = line.find_first_not_of(" \t", prefix.size());
      held.push_back(text == std::string::npos ? std::string() : line.substr(text));
    }
  });
  return held;
}

// Whether process pid has the file at path open.
inline bool HasFileOpen(pid_t pid, const std::filesystem::path& path) {
  bool open = false;
  kernel_locks_detail::forEachDescriptorOf(pid, path,
                                           [&](const std::filesystem::path&) { open = true; });
  return open;
}

}  // namespace kiwa_test
