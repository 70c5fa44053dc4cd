#include "platform/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kura {

namespace {
// Linux 5.14 and later; the headers of an older system may not name it.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

uintptr_t pageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}
}  // namespace

void PrefaultMemory(void* address, size_t size) {
  // Every page that holds a byte of the range is mapped and writable, since the caller may write
  // that byte; a populate leaves the contents of a page, also others' bytes on it, as they are.
  if (size == 0) return;
  const uintptr_t mask = pageSize() - 1;
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~mask;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + mask) & ~mask;
  // The populate fails harmlessly where it is not known (EINVAL); it is a hint either way.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace kura
