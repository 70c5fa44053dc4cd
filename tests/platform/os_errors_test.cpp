/*
 * Checks that stored system error numbers read back unchanged and translate to engine codes, and
 * that each thread has its own last error.
 */
#include "platform/os_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/os_error_codes.h"

namespace kura {
namespace {

// Several errors share one code, and those without a counterpart, 0 included, give KURA_OSUNKNOWN.
TEST(OSErrors, MapsEverySystemErrorOntoItsEngineCode) {
  const struct {
    int errorNumber;
    int engineCode;
  } cases[] = {
      {ENOENT, KURA_OSENOENT}, {ENOTDIR, KURA_OSENOENT}, {EMFILE, KURA_OSEMFILE},
      {ENFILE, KURA_OSEMFILE}, {EACCES, KURA_OSEACCES},  {EPERM, KURA_OSEACCES},
      {EEXIST, KURA_OSEACCES}, {EBUSY, KURA_OSEACCES},   {EROFS, KURA_OSEACCES},
      {EISDIR, KURA_OSEACCES}, {EAGAIN, KURA_OSEACCES},  {EBADF, KURA_OSEBADF},
      {ENOMEM, KURA_OSENOMEM}, {ENODEV, KURA_OSENODEV},  {ENXIO, KURA_OSENODEV},
      {EXDEV, KURA_OSENOTSAM}, {EINVAL, KURA_OSUNKNOWN}, {ENOLCK, KURA_OSUNKNOWN},
      {0, KURA_OSUNKNOWN},
  };
  for (const auto& c : cases) {
    SetLastOSError(c.errorNumber);
    EXPECT_EQ(GetLastOSError(), c.errorNumber);
    EXPECT_EQ(LastOSErrorCode(), c.engineCode) << "errno " << c.errorNumber;
  }
}

TEST(OSErrors, LastErrorBelongsToTheThread) {
  SetLastOSError(ENOENT);
  // A new thread starts at 0, and its EBADF must not replace the parent's ENOENT. Joining first
  // ensures that the write has happened before the parent looks.
  std::thread([] {
    EXPECT_EQ(GetLastOSError(), 0);
    SetLastOSError(EBADF);
  }).join();
  EXPECT_EQ(GetLastOSError(), ENOENT);
}

}  // namespace
}  // namespace kura
