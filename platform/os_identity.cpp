#include "platform/os_identity.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/os_errors.h"
#include "platform/os_internal.h"
#include "platform/os_paths.h"

namespace kura {

namespace {

uint64_t monotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

std::string withTrailingBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// Fills bytes from /dev/urandom; falls back to std::random_device should the device be missing
// (a bare container), which still is a non-deterministic source.
void randomBytes(unsigned char* bytes, size_t count) {
  size_t done = 0;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (done < count) {
      ssize_t got = read(fd, bytes + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    close(fd);
  }
  std::random_device device;
  for (; done < count; ++done) bytes[done] = static_cast<unsigned char>(device());
}

}  // namespace

uint32_t GetTicks() { return static_cast<uint32_t>(monotonicMilliseconds()); }

uint32_t TicksBetween(uint32_t first, uint32_t second) { return second - first; }

uint32_t TicksSince(uint32_t first) { return TicksBetween(first, GetTicks()); }

std::string GetMachineName() {
  std::string name = os_internal::EnvironmentValue("KIWA3_COMPUTERNAME");
  if (name.empty()) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) name = host;
    name = name.substr(0, name.find('.'));
  }
  // Cut to 15 bytes without splitting a UTF-8 character: continuation bytes are 10xxxxxx.
  if (name.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  for (char& c : name) c = os_internal::UpperASCII(c);
  return name;
}

uint32_t GetProcessID() { return static_cast<uint32_t>(getpid()); }

namespace {

// gettid() is a system call on every use, and the SQL engine asks once per statement. A thread's
// id never changes, so each thread keeps its own; but the child of a fork() runs the forking
// thread under a new id with a copy of the parent's memory, so the child forgets the copy.
thread_local uint32_t knownThreadID = 0;

void forgetThreadID() { knownThreadID = 0; }

}  // namespace

uint32_t GetThreadID() {
  static const int registered = pthread_atfork(nullptr, nullptr, forgetThreadID);
  (void)registered;
  if (knownThreadID == 0) knownThreadID = static_cast<uint32_t>(gettid());
  return knownThreadID;
}

std::string NewGUIDString() {
  unsigned char bytes[16];
  randomBytes(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string GetCurrentDir() {
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) {
    SetLastOSError(errno);
    return "";
  }
  std::string path = current;
  std::free(current);
  return withTrailingBackslash(FromSystemPath(path));
}

std::string GetTempDir() {
  std::string path = os_internal::EnvironmentValue("TMPDIR");
  if (path.empty() || path[0] != '/') path = "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return withTrailingBackslash(FromSystemPath(path));
}

int64_t GetOSVersionNumber() {
  struct utsname names;
  if (uname(&names) != 0) return 0;
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(names.release, "%u.%u", &major, &minor) < 1) return 0;
  // "major.minor" read as a decimal number: the minor digits are the fraction, so minor 10
  // reads as .1 (1000 in currency form), as the joined text says.
  std::string fraction = (std::to_string(minor) + "0000").substr(0, 4);
  return static_cast<int64_t>(major) * 10000 + std::stoi(fraction);
}

int GetOSPlatform() { return 2; }

}  // namespace kura
