/*
 * Holds one errno value per thread and folds errno values into the smaller set of engine codes, so
 * a caller can fetch the reason of a failure in either form.
 */
#include "platform/os_errors.h"

#include <cerrno>

#include "platform/os_error_codes.h"

namespace kura {

namespace {
// Kept apart from errno, which later library calls may overwrite.
thread_local int lastOSError = 0;
}  // namespace

int GetLastOSError() { return lastOSError; }

void SetLastOSError(int errorNumber) { lastOSError = errorNumber; }

int OSErrorToEngineCode(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return KURA_OSENOENT;
    case EMFILE:
    case ENFILE:
      return KURA_OSEMFILE;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EBUSY:
    case EROFS:
    case EISDIR:
    case EAGAIN:  // also EWOULDBLOCK on Linux: a share-mode or lock conflict
      return KURA_OSEACCES;
    case EBADF:
      return KURA_OSEBADF;
    case ENOMEM:
      return KURA_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return KURA_OSENODEV;
    case EXDEV:
      return KURA_OSENOTSAM;
    default:
      return KURA_OSUNKNOWN;
  }
}

// Reading does not clear the value: the code stays the same until SetLastOSError runs again.
int LastOSErrorCode() { return OSErrorToEngineCode(lastOSError); }

}  // namespace kura
