/*
 * Reads a file into a string, and replaces a file by way of a temporary one, with plain POSIX
 * calls. Fail turns an errno value into the exception; where cleanup comes first, errno is saved
 * beforehand because close and unlink may overwrite it. Descriptors are closed by hand, so that
 * must happen before Fail throws.
 */
#include "platform/shell/whole_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_paths.h"

namespace kura {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& name, int errorNumber) {
  throw EInOutError(what + " " + name + ": " + strerror(errorNumber), errorNumber);
}

// Writes all of bytes to fd; false with errno set on failure.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the 6
    // from offset 4.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ReadWholeFile(const std::string& name) {
  std::string path = ToSystemPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("Cannot open", name, errno);
  struct stat info {};
  // A folder can be opened read-only without error, so it is turned away here.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    Fail("Cannot read", name, EISDIR);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      Fail("Cannot read", name, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
  std::string path = ToSystemPath(name);
  // The temporary file lies in the target's folder, so the rename stays on one file system.
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) Fail("Cannot write", name, errno);
  struct stat old {};
  // mkostemp creates the file with mode 0600, so the old file's permission bits are copied, or
  // 0644 is used for a new file.
  mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || fsync(fd) != 0) {
    int error = errno;
    close(fd);
    unlink(temporary.c_str());
    Fail("Cannot write", name, error);
  }
  // The fsync above must precede this rename, or after a crash the target's name could lead to
  // contents that never reached the disk.
  if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    Fail("Cannot write", name, error);
  }
  // Make the new folder entry durable as well.
  std::string folder =
      path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

bool PlainFileExists(const std::string& name) {
  struct stat info {};
  return stat(ToSystemPath(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace kura
