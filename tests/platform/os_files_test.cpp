/*
 * Runs the file operations on names such as c:\t.dat against a temporary folder that stands for
 * drive C. Each test begins with t.dat holding "kept", acts through the handle and name functions,
 * then looks at the disk through ReadFile and std::filesystem to see what really happened. A
 * handle that must outlive a check sits in held_, which the fixture closes. Error codes are read
 * straight after the call that set them, since a later call replaces them.
 */
#include "platform/os_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "platform/os_file_info.h"
#include "tests/platform/lock_probe_actions.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

using kiwa_test::kConflict;
using kiwa_test::kOK;
// The probe's result for a missing file is this error code less 11000, so the two must change
// together.
constexpr int kMissing = KURA_OSENOENT - 11000;

// GoogleTest builds a new fixture for each test, so t.dat is written again before every test body.
class FilesTest : public kiwa_test::OSFolderTest {
 protected:
  FilesTest() { WriteFile("t.dat", "kept"); }
  // Runs even when an ASSERT leaves the test early, and before the base class and its folder go
  // away. A test that closes held_ itself must reset or reassign it, or the handle would be closed
  // twice.
  ~FilesTest() override {
    if (held_ != kInvalidFileHandle) CloseFileHandle(held_);
  }
  TFileHandle held_ = kInvalidFileHandle;
};

// Every attempt against a file already open, made from this process and from another one: the
// share modes must hold alike, and a refused attempt must leave the file whole.
TEST_F(FilesTest, ShareModesHoldInsideAndAcrossProcesses) {
  // Each row gives the holder's mode, then the attempt and its result. Row two holds c:\t.dat
  // exclusively and tries C:\T.DAT, which must conflict: a share mode belongs to the file, not to
  // the spelling of its name.
  const struct {
    bool holderExclusive;
    bool holderReadOnly;
    std::vector<std::string> attempt;
    int expected;
  } cases[] = {
      {true, false, {"open-shared", "c:\\t.dat"}, kConflict},
      {true, false, {"open-readonly", "C:\\T.DAT"}, kConflict},
      {true, false, {"open-exclusive", "c:\\t.dat"}, kConflict},
      {false, false, {"open-shared", "c:\\t.dat"}, kOK},
      {false, true, {"open-readonly", "c:\\t.dat"}, kOK},
      {false, true, {"open-exclusive", "c:\\t.dat"}, kConflict},
      {false, false, {"create", "c:\\T.dat"}, kConflict},
      {false, true, {"delete", "c:\\t.dat"}, kConflict},
      {true, false, {"delete", "c:\\t.dat"}, kConflict},
      {false, false, {"rename", "c:\\t.dat", "c:\\u.dat"}, kConflict},
  };
  for (const auto& c : cases) {
    // The table lists exclusive before read-only, while OpenFileHandle takes read-only first.
    held_ = OpenFileHandle("c:\\t.dat", c.holderReadOnly, c.holderExclusive, false, false);
    ASSERT_NE(held_, kInvalidFileHandle);
    // Both attempts run while held_ is open. A lock owned by the process would not stop a second
    // open from the same process, so one check cannot stand in for the other.
    EXPECT_EQ(kiwa_test::RunProbeAction(c.attempt), c.expected) << "same process: " << c.attempt[0];
    EXPECT_EQ(kiwa_test::RunProbe(c.attempt), c.expected) << "other process: " << c.attempt[0];
    EXPECT_EQ(ReadFile("t.dat"), "kept") << c.attempt[0];
    // A refused rename must not leave its target behind either.
    EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "u.dat"));
    EXPECT_TRUE(CloseFileHandle(held_));
    held_ = kInvalidFileHandle;
  }
  // Once closed, everything is allowed again.
  EXPECT_EQ(kiwa_test::RunProbe({"open-exclusive", "c:\\t.dat"}), kOK);
  // The order matters: this makes u.dat, which the delete must then find under the name U.DAT.
  EXPECT_EQ(kiwa_test::RunProbe({"rename", "c:\\t.dat", "c:\\u.dat"}), kOK);
  EXPECT_EQ(kiwa_test::RunProbe({"delete", "c:\\U.DAT"}), kOK);
  EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "u.dat"));
}

TEST_F(FilesTest, MissingFileReportsNotFound) {
  EXPECT_EQ(OpenFileHandle("c:\\none.dat", true, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(LastOSErrorCode(), KURA_OSENOENT);
  EXPECT_EQ(OpenFileHandle("c:\\no\\dir\\t.dat", false, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(LastOSErrorCode(), KURA_OSENOENT);
  // The answer has three values: 1 for write-protected, 0 for writable and -1 for an error, so it
  // cannot be used as a plain bool.
  EXPECT_EQ(IsFileReadOnly("c:\\none.dat"), -1);
  EXPECT_EQ(LastOSErrorCode(), KURA_OSENOENT);
  EXPECT_FALSE(DeleteFileByName("c:\\none.dat"));
  EXPECT_EQ(LastOSErrorCode(), KURA_OSENOENT);
  EXPECT_EQ(kiwa_test::RunProbe({"rename", "c:\\none.dat", "c:\\x.dat"}), kMissing);
  EXPECT_FALSE(CloseFileHandle(kInvalidFileHandle));
  EXPECT_EQ(LastOSErrorCode(), KURA_OSEBADF);
}

TEST_F(FilesTest, RenameNeverReplacesButMayChangeCase) {
  WriteFile("b.dat", "target");
  // POSIX rename would replace b.dat without a word, and on a case-sensitive disk would put a
  // second file B.DAT beside it. Both spellings must be refused as taken.
  for (const char* target : {"c:\\b.dat", "c:\\B.DAT"}) {
    EXPECT_FALSE(RenameFileByName("c:\\t.dat", target)) << target;
    EXPECT_EQ(LastOSErrorCode(), KURA_OSEACCES);
    EXPECT_EQ(ReadFile("b.dat"), "target");
    EXPECT_EQ(ReadFile("t.dat"), "kept");
  }
  // Looking up the new name without regard to case finds the source itself, which must not count
  // as an existing target.
  EXPECT_TRUE(RenameFileByName("c:\\t.dat", "c:\\T.Dat"));
  EXPECT_EQ(ReadFile("T.Dat"), "kept");
  EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "t.dat"));
  ASSERT_TRUE(CreateFolder("c:\\sub"));
  EXPECT_FALSE(CreateFolder("c:\\SUB"));
  EXPECT_TRUE(FolderExists("C:\\Sub\\"));
  // On disk the file is now T.Dat, so the source too is found in another case.
  EXPECT_TRUE(RenameFileByName("c:\\t.dat", "c:\\sub\\moved.dat"));  // moves into a folder
  EXPECT_EQ(ReadFile("sub/moved.dat"), "kept");
}

TEST_F(FilesTest, WriteProtectedFileIsReadOnlyEvenForRoot) {
  EXPECT_EQ(IsFileReadOnly("c:\\t.dat"), 0);
  // Linux does not hold root to these permission bits, so the refusals below need a check of the
  // mode itself.
  ASSERT_EQ(chmod((temp_.DriveC() / "t.dat").c_str(), 0444), 0);
  EXPECT_EQ(IsFileReadOnly("C:\\T.DAT"), 1);
  EXPECT_EQ(OpenFileHandle("c:\\t.dat", false, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(LastOSErrorCode(), KURA_OSEACCES);
  EXPECT_EQ(CreateFileHandle("c:\\t.dat", false, false), kInvalidFileHandle);
  // POSIX ties deletion to the folder's permissions, not the file's, so this refusal also needs
  // its own check.
  EXPECT_FALSE(DeleteFileByName("c:\\t.dat"));
  EXPECT_EQ(ReadFile("t.dat"), "kept");
  held_ = OpenFileHandle("c:\\t.dat", true, false, false, false);
  EXPECT_NE(held_, kInvalidFileHandle);
}

TEST_F(FilesTest, ReadWriteSeekTruncateFlush) {
  held_ = CreateFileHandle("c:\\t.dat", false, false);  // replaces the existing file
  ASSERT_NE(held_, kInvalidFileHandle);
  EXPECT_EQ(ReadFile("t.dat"), "");
  EXPECT_EQ(WriteFileHandle(held_, "0123456789", 10), 10);
  EXPECT_EQ(SeekFileHandle(held_, 0, 2), 2);
  // Zero-filled, so the 8 bytes read below are followed by a terminator.
  char buffer[16] = {};
  EXPECT_EQ(ReadFileHandle(held_, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer), "23456789");
  EXPECT_EQ(ReadFileHandle(held_, buffer, sizeof buffer), 0);  // at the end
  // Origin 2 counts from the end: 10 - 4 = 6. Origin 1 then counts from the current position: 6 -
  // 1 = 5, which is where the file is cut.
  EXPECT_EQ(SeekFileHandle(held_, 2, -4), 6);
  EXPECT_EQ(SeekFileHandle(held_, 1, -1), 5);
  EXPECT_TRUE(TruncateFileHandle(held_));
  EXPECT_TRUE(StartFlushFileHandle(held_));
  EXPECT_TRUE(FlushFileHandle(held_));
  EXPECT_EQ(ReadFile("t.dat"), "01234");
  EXPECT_FALSE(StartFlushFileHandle(kInvalidFileHandle));
  EXPECT_EQ(SeekFileHandle(held_, 0, int64_t{5} << 32), int64_t{5} << 32);  // beyond 4 GiB
  // From 5 << 32 this would land at a negative position, so the seek fails.
  EXPECT_EQ(SeekFileHandle(held_, 1, -(int64_t{6} << 32)), -1);
  EXPECT_NE(GetLastOSError(), 0);
  EXPECT_EQ(SeekFileHandle(held_, 3, 0), -1);
  EXPECT_EQ(SeekFileHandle(held_, 0, 0), 0);
  EXPECT_EQ(GetLastOSError(), 0);  // success clears it
}

TEST_F(FilesTest, PositionedReadsAndWritesLeaveTheFilePointer) {
  held_ = CreateFileHandle("c:\\t.dat", false, false);
  ASSERT_NE(held_, kInvalidFileHandle);
  EXPECT_EQ(WriteFileHandle(held_, "0123456789", 10), 10);
  EXPECT_EQ(SeekFileHandle(held_, 0, 3), 3);
  // Overwrites bytes 7 to 9, giving "0123456xyz". The next write puts byte 12, so the file is 13
  // bytes long and bytes 10 and 11 are zero.
  EXPECT_EQ(WriteFileHandleAt(held_, 7, "xyz", 3), 3);
  EXPECT_EQ(WriteFileHandleAt(held_, 12, "!", 1), 1);  // beyond the end: a gap of zeros
  char buffer[16] = {};
  EXPECT_EQ(ReadFileHandleAt(held_, 6, buffer, sizeof buffer), 7);  // up to the end
  // The lengths are explicit because the gap's zeros would end a C string.
  EXPECT_EQ(std::string(buffer, 7), std::string("6xyz\0\0!", 7));
  EXPECT_EQ(SeekFileHandle(held_, 1, 0), 3);  // the pointer never moved
  // Reading past the end gives 0, while a negative offset is an error and gives -1.
  EXPECT_EQ(ReadFileHandleAt(held_, 20, buffer, 4), 0);
  EXPECT_EQ(ReadFileHandleAt(held_, -1, buffer, 4), -1);
  EXPECT_EQ(WriteFileHandleAt(held_, -1, "a", 1), -1);
  EXPECT_NE(GetLastOSError(), 0);
}

TEST_F(FilesTest, CreateMakesTheNameAsGivenUnlessItExistsInAnyCase) {
  held_ = CreateFileHandle("c:\\Neu.DAT", true, true);
  ASSERT_NE(held_, kInvalidFileHandle);
  EXPECT_TRUE(std::filesystem::exists(temp_.DriveC() / "Neu.DAT"));
  // Closed before held_ is reused, since the fixture closes just the last handle stored there.
  EXPECT_TRUE(CloseFileHandle(held_));
  held_ = CreateFileHandle("c:\\T.DAT", false, false);  // the existing t.dat, emptied
  ASSERT_NE(held_, kInvalidFileHandle);
  EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "T.DAT"));
  EXPECT_EQ(ReadFile("t.dat"), "");
}

}  // namespace
}  // namespace kura
