#include "platform/os_file_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

using kiwa_test::kConflict;

class LocksTest : public kiwa_test::OSFolderTest {
 protected:
  LocksTest() {
    WriteFile("t.dat", "data");
    first_ = OpenFileHandle("c:\\t.dat", false, false, false, false);
    second_ = OpenFileHandle("c:\\T.DAT", false, false, false, false);
  }
  ~LocksTest() override {
    CloseFileHandle(first_);
    CloseFileHandle(second_);
  }

  // Whether another process can lock the range right now.
  int ProbeLock(int64_t offset, int64_t length) {
    return kiwa_test::RunProbe(
        {"lock", "c:\\t.dat", std::to_string(offset), std::to_string(length)});
  }

  TFileHandle first_;
  TFileHandle second_;
};

// A held range excludes every overlapping lock: through the same handle, another handle of this
// process and another process; after the unlock all of them may lock it. Ranges around 4 GiB and
// far beyond must behave the same as small ones.
TEST_F(LocksTest, OverlapFailsEverywhereUntilUnlocked) {
  const struct {
    int64_t offset;
    int64_t length;
  } ranges[] = {{100, 10},         {4294967294, 1},       {4294967294, 2},
                {4294967295, 3},   {int64_t{1} << 32, 1}, {(int64_t{1} << 40) + 7, 1000},
                {INT64_MAX - 1, 1}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
    ASSERT_TRUE(LockFileRegion(first_, r.offset, r.length));
    int64_t last = r.offset + r.length - 1;
    EXPECT_FALSE(LockFileRegion(first_, r.offset, r.length));
    EXPECT_EQ(LastOSErrorCode(), KURA_OSEACCES);
    EXPECT_FALSE(LockFileRegion(first_, last, 1));
    EXPECT_FALSE(LockFileRegion(second_, r.offset, r.length));
    EXPECT_FALSE(LockFileRegion(second_, last, 1));
    EXPECT_EQ(LastOSErrorCode(), KURA_OSEACCES);
    EXPECT_EQ(ProbeLock(r.offset, r.length), kConflict);
    EXPECT_EQ(ProbeLock(last, 1), kConflict);
    if (r.offset > 0) {  // the byte before is free for everyone
      EXPECT_EQ(ProbeLock(r.offset - 1, 1), 0);
      EXPECT_TRUE(LockFileRegion(second_, r.offset - 1, 1));
      EXPECT_TRUE(UnlockFileRegion(second_, r.offset - 1, 1));
    }
    ASSERT_TRUE(UnlockFileRegion(first_, r.offset, r.length));
    EXPECT_EQ(ProbeLock(r.offset, r.length), 0);
    EXPECT_TRUE(LockFileRegion(second_, r.offset, r.length));
    EXPECT_TRUE(UnlockFileRegion(second_, r.offset, r.length));
  }
}

TEST_F(LocksTest, UnlockMustNameARangeThisHandleLocked) {
  EXPECT_FALSE(UnlockFileRegion(first_, 0, 10));  // never locked
  EXPECT_EQ(GetLastOSError(), ENOLCK);
  ASSERT_TRUE(LockFileRegion(first_, 0, 10));
  ASSERT_TRUE(LockFileRegion(first_, 10, 10));    // adjacent: no overlap
  EXPECT_FALSE(UnlockFileRegion(first_, 0, 20));  // not a range locked as such
  EXPECT_FALSE(UnlockFileRegion(first_, 0, 5));
  EXPECT_FALSE(UnlockFileRegion(second_, 0, 10));  // another handle's range
  EXPECT_TRUE(UnlockFileRegion(first_, 0, 10));
  EXPECT_FALSE(UnlockFileRegion(first_, 0, 10));  // only once
  // The kernel merged the two adjacent ranges of one handle; unlocking one half must leave the
  // other held for real.
  EXPECT_EQ(ProbeLock(0, 10), 0);
  EXPECT_EQ(ProbeLock(10, 10), kConflict);
}

// Releasing many ranges at once frees exactly those: ranges this handle keeps between them stay
// locked for everyone, and other handles' and other processes' locks inside the span stay.
TEST_F(LocksTest, UnlockingManyRangesFreesThoseOnly) {
  const int64_t top = int64_t{1} << 32;
  // Handle first_ locks the bytes top-1 .. top-12; it keeps top-4 and top-9, second_ holds
  // top-13, and another process's lock sits in the gap at top-6 (once first_ released it).
  for (int64_t n = 1; n <= 12; ++n) ASSERT_TRUE(LockFileRegion(first_, top - n, 1));
  ASSERT_TRUE(LockFileRegion(second_, top - 13, 1));
  const TFileRegion release[] = {{top - 1, 1},  {top - 12, 1}, {top - 2, 1}, {top - 3, 1},
                                 {top - 5, 1},  {top - 6, 1},  {top - 7, 1}, {top - 8, 1},
                                 {top - 10, 1}, {top - 11, 1}};
  ASSERT_TRUE(UnlockFileRegions(first_, release));
  for (int64_t n = 1; n <= 13; ++n) {
    SCOPED_TRACE(n);
    bool kept = n == 4 || n == 9 || n == 13;
    EXPECT_EQ(ProbeLock(top - n, 1), kept ? kConflict : 0);
    EXPECT_EQ(LockFileRegion(second_, top - n, 1), !kept);
    if (!kept) {
      EXPECT_TRUE(UnlockFileRegion(second_, top - n, 1));
    }
  }
  EXPECT_TRUE(UnlockFileRegion(first_, top - 4, 1));
  EXPECT_TRUE(UnlockFileRegion(first_, top - 9, 1));
  EXPECT_FALSE(UnlockFileRegion(first_, top - 1, 1));  // released already

  // A range this handle does not hold is refused; the others go all the same.
  ASSERT_TRUE(LockFileRegion(first_, 100, 10));
  ASSERT_TRUE(LockFileRegion(first_, 120, 10));
  const TFileRegion mixed[] = {{100, 10}, {110, 5}, {120, 10}, {top - 13, 1}};
  EXPECT_FALSE(UnlockFileRegions(first_, mixed));
  EXPECT_EQ(GetLastOSError(), ENOLCK);
  EXPECT_EQ(ProbeLock(100, 30), 0);
  EXPECT_EQ(ProbeLock(top - 13, 1), kConflict);  // second_'s lock
  EXPECT_TRUE(UnlockFileRegion(second_, top - 13, 1));
}

// Another process releasing ranges on both sides of this process's lock in one call leaves it.
TEST_F(LocksTest, UnlockingManyRangesLeavesAnotherProcesssLocks) {
  ASSERT_TRUE(LockFileRegion(first_, 4294967290, 1));
  EXPECT_EQ(kiwa_test::RunProbe({"unlock-around", "c:\\t.dat", "4294967290"}), 0);
  EXPECT_EQ(ProbeLock(4294967290, 1), kConflict);
  EXPECT_TRUE(UnlockFileRegion(first_, 4294967290, 1));
}

TEST_F(LocksTest, ClosingAHandleReleasesItsLocksOnly) {
  ASSERT_TRUE(LockFileRegion(first_, 0, 1));
  ASSERT_TRUE(LockFileRegion(second_, 1, 1));
  ASSERT_TRUE(CloseFileHandle(first_));
  first_ = OpenFileHandle("c:\\t.dat", false, false, false, false);  // may reuse the number
  EXPECT_FALSE(UnlockFileRegion(first_, 0, 1));
  EXPECT_TRUE(LockFileRegion(first_, 0, 1));
  EXPECT_EQ(ProbeLock(1, 1), kConflict);
  EXPECT_FALSE(LockFileRegion(first_, 1, 1));
}

TEST_F(LocksTest, ReadOnlyHandleLocksToo) {
  TFileHandle reader = OpenFileHandle("c:\\t.dat", true, false, false, false);
  ASSERT_TRUE(LockFileRegion(reader, 4294967294, 1));
  EXPECT_FALSE(LockFileRegion(first_, 4294967294, 1));
  EXPECT_EQ(ProbeLock(4294967294, 1), kConflict);
  EXPECT_TRUE(UnlockFileRegion(reader, 4294967294, 1));
  EXPECT_TRUE(CloseFileHandle(reader));
}

// A wide range taken in place of ranges a handle holds: refused, with nothing changed, while any
// other range lies inside; taken, it excludes everyone from every byte. Narrowed, only the kept
// ranges stay locked, each a range of its own.
TEST_F(LocksTest, WideningAndNarrowingNeverFreeAHeldByte) {
  const int64_t top = int64_t{1} << 32;
  const int64_t start = top - 100;
  for (int64_t n = 1; n <= 5; ++n) ASSERT_TRUE(LockFileRegion(first_, top - n, 1));
  ASSERT_TRUE(LockFileRegion(second_, start - 1, 1));  // just outside
  const TFileRegion some[] = {{top - 1, 1}, {top - 3, 1}};
  const TFileRegion unknown[] = {{top - 1, 1}, {top - 2, 1}, {top - 3, 1},
                                 {top - 4, 1}, {top - 5, 1}, {top - 7, 1}};
  const TFileRegion all[] = {{top - 5, 1}, {top - 4, 1}, {top - 3, 1}, {top - 2, 1}, {top - 1, 1}};
  EXPECT_FALSE(WidenFileRegion(first_, start, 100, some));  // top-2 etc. would be swallowed
  EXPECT_EQ(LastOSErrorCode(), KURA_OSEACCES);
  EXPECT_FALSE(WidenFileRegion(first_, start, 100, unknown));
  EXPECT_EQ(GetLastOSError(), ENOLCK);
  EXPECT_FALSE(WidenFileRegion(second_, start, 100, {}));      // first_'s ranges lie inside
  EXPECT_FALSE(WidenFileRegion(first_, start - 1, 101, all));  // second_'s byte
  EXPECT_EQ(ProbeLock(top - 50, 1), 0);

  ASSERT_TRUE(WidenFileRegion(first_, start, 100, all));
  for (int64_t offset : {start, top - 50, top - 3, top - 1}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(ProbeLock(offset, 1), kConflict);
    EXPECT_FALSE(LockFileRegion(second_, offset, 1));
  }
  EXPECT_FALSE(UnlockFileRegion(first_, top - 1, 1));  // part of the range now
  EXPECT_EQ(ProbeLock(start - 1, 1), kConflict);       // second_'s byte untouched

  const TFileRegion unordered[] = {{top - 2, 1}, {top - 60, 1}};
  const TFileRegion outside[] = {{start - 1, 1}};
  EXPECT_FALSE(NarrowFileRegion(first_, start, 100, unordered));
  EXPECT_EQ(GetLastOSError(), EINVAL);
  EXPECT_FALSE(NarrowFileRegion(first_, start, 100, outside));
  EXPECT_FALSE(NarrowFileRegion(second_, start, 100, {}));  // not second_'s range
  EXPECT_EQ(GetLastOSError(), ENOLCK);
  EXPECT_EQ(ProbeLock(top - 50, 1), kConflict);

  const TFileRegion kept[] = {{start, 1}, {top - 60, 10}, {top - 2, 1}};
  ASSERT_TRUE(NarrowFileRegion(first_, start, 100, kept));
  // The edges of every kept range and of every gap.
  for (int64_t n : {1, 2, 3, 50, 51, 55, 60, 61, 99, 100}) {
    const int64_t offset = top - n;
    const bool held = offset == start || (n >= 51 && n <= 60) || n == 2;
    ASSERT_EQ(ProbeLock(offset, 1), held ? kConflict : 0) << n;
  }
  EXPECT_FALSE(UnlockFileRegion(first_, start, 100));
  for (const TFileRegion& region : kept) {
    EXPECT_TRUE(UnlockFileRegion(first_, region.offset, region.length));
  }
  EXPECT_EQ(ProbeLock(start, 100), 0);
  // Narrowed to nothing, the range goes whole.
  ASSERT_TRUE(WidenFileRegion(first_, start, 100, {}));
  ASSERT_TRUE(NarrowFileRegion(first_, start, 100, {}));
  EXPECT_EQ(ProbeLock(start, 100), 0);
  EXPECT_TRUE(UnlockFileRegion(second_, start - 1, 1));
}

// Another process's lock inside the range makes the widening fail in the kernel: the held ranges
// stay locked as they were.
TEST_F(LocksTest, WideningOverAnotherProcesssLockChangesNothing) {
  const int64_t top = int64_t{1} << 32;
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string path = (temp_.DriveC() / "t.dat").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A description of its own: the parent's descriptors would share the parent's locks.
    int fd = open(path.c_str(), O_RDWR);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = top - 40;
    request.l_len = 1;
    char byte = fd >= 0 && fcntl(fd, F_OFD_SETLK, &request) == 0 ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (read(release[0], &byte, 1) < 0) _exit(2);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  ASSERT_TRUE(LockFileRegion(first_, top - 1, 1));
  const TFileRegion held[] = {{top - 1, 1}};
  EXPECT_FALSE(WidenFileRegion(first_, top - 100, 100, held));
  EXPECT_EQ(LastOSErrorCode(), KURA_OSEACCES);
  EXPECT_TRUE(LockFileRegion(second_, top - 50, 1));  // the list holds no wide range
  EXPECT_TRUE(UnlockFileRegion(second_, top - 50, 1));
  EXPECT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_EQ(ProbeLock(top - 1, 1), kConflict);
  EXPECT_EQ(ProbeLock(top - 40, 1), 0);
  ASSERT_TRUE(WidenFileRegion(first_, top - 100, 100, held));  // free now
  ASSERT_TRUE(NarrowFileRegion(first_, top - 100, 100, {}));
}

TEST_F(LocksTest, RejectsRangesTheKernelWouldMisread) {
  const struct {
    int64_t offset;
    int64_t length;
  } invalid[] = {{0, 0}, {5, -1}, {-1, 1}, {INT64_MAX, 1}, {INT64_MAX - 5, 10}};
  for (const auto& r : invalid) {
    EXPECT_FALSE(LockFileRegion(first_, r.offset, r.length)) << r.offset << "+" << r.length;
    EXPECT_EQ(GetLastOSError(), EINVAL);
  }
  EXPECT_FALSE(LockFileRegion(kInvalidFileHandle, 0, 1));
  EXPECT_EQ(LastOSErrorCode(), KURA_OSEBADF);
}

}  // namespace
}  // namespace kura
