#include "platform/os_file_share.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "tests/platform/lock_probe_actions.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

using kiwa_test::kConflict;
using kiwa_test::kOK;

class FileShareTest : public kiwa_test::OSFolderTest {
 protected:
  FileShareTest() { WriteFile("t.dat", "kept"); }
};

// A handle whose share mode was released is invisible to other openers; taking the share mode
// back succeeds only for the same, unchanged file under the name.
TEST_F(FileShareTest, TheShareModeComesBackOnlyForTheSameUnchangedFile) {
  const std::filesystem::path path = temp_.DriveC() / "t.dat";
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    bool retaken;
    int error;
  } cases[] = {
      {"nothing", [] {}, true, 0},
      {"opened alone elsewhere and closed",
       [] {
         EXPECT_EQ(kiwa_test::RunProbe({"open-exclusive", "c:\\t.dat"}), kOK);
       },
       true, 0},
      {"written", [&] { WriteFile("t.dat", "changed"); }, false, ESTALE},
      {"deleted", [&] { std::filesystem::remove(path); }, false, ESTALE},
      {"replaced",
       [&] {
         std::filesystem::remove(path);
         WriteFile("t.dat", "kept");
       },
       false, ESTALE},
      {"made read-only",
       [&] {
         std::filesystem::permissions(path,
                                      std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_write |
                                          std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::remove);
       },
       false, ESTALE},
  };
  for (const auto& c : cases) {
    WriteFile("t.dat", "kept");
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    TFileHandle handle = OpenFileHandle("c:\\t.dat", false, false, false, false);
    ASSERT_NE(handle, kInvalidFileHandle) << c.what;
    TFileIdentity identity;
    ASSERT_TRUE(ReleaseShareMode(handle, &identity)) << c.what;
    c.meanwhile();
    EXPECT_EQ(RetakeShareMode(handle, "c:\\t.dat", false, identity), c.retaken) << c.what;
    if (c.retaken) {
      EXPECT_EQ(kiwa_test::RunProbe({"open-exclusive", "c:\\t.dat"}), kConflict) << c.what;
    } else {
      EXPECT_EQ(GetLastOSError(), c.error) << c.what;
      // No share mode is left behind (a write-protected file would refuse the probe's open).
      std::error_code ignored;
      std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
      EXPECT_NE(kiwa_test::RunProbe({"open-exclusive", "c:\\t.dat"}), kConflict) << c.what;
    }
    EXPECT_TRUE(CloseFileHandle(handle));
  }
}

// The name may differ in case from the file's name on disk: the file is found as an open finds it.
TEST_F(FileShareTest, TheShareModeComesBackUnderANameInAnotherCase) {
  TFileHandle handle = OpenFileHandle("c:\\T.DAT", false, false, false, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  TFileIdentity identity;
  ASSERT_TRUE(ReleaseShareMode(handle, &identity));
  EXPECT_TRUE(RetakeShareMode(handle, "c:\\T.DAT", false, identity));
  EXPECT_EQ(kiwa_test::RunProbe({"open-exclusive", "c:\\t.dat"}), kConflict);
  ASSERT_TRUE(ReleaseShareMode(handle, nullptr));
  std::filesystem::remove(temp_.DriveC() / "t.dat");
  WriteFile("t.dat", "kept");
  EXPECT_FALSE(RetakeShareMode(handle, "c:\\T.DAT", false, identity));
  EXPECT_EQ(GetLastOSError(), ESTALE);
  EXPECT_TRUE(CloseFileHandle(handle));
}

// A Linux path kept from one retake to the next is built again when the name or the root folder
// behind its drive letter changes: the retake then checks the file the name leads to now.
TEST_F(FileShareTest, AKeptPathFollowsTheNameAndTheRootFolder) {
  TFileHandle handle = OpenFileHandle("c:\\t.dat", false, false, false, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  TFileIdentity identity;
  ASSERT_TRUE(ReleaseShareMode(handle, &identity));
  TWrittenPathMemo memo;
  EXPECT_TRUE(RetakeShareMode(handle, "c:\\t.dat", false, identity, nullptr, &memo));
  ASSERT_TRUE(ReleaseShareMode(handle, nullptr));
  EXPECT_FALSE(RetakeShareMode(handle, "c:\\u.dat", false, identity, nullptr, &memo));
  EXPECT_EQ(GetLastOSError(), ESTALE);
  EXPECT_TRUE(RetakeShareMode(handle, "c:\\t.dat", false, identity, nullptr, &memo));
  ASSERT_TRUE(ReleaseShareMode(handle, nullptr));
  {
    kiwa_test::TempFolder other;  // moves the root folder elsewhere, where c:\t.dat is another file
    std::filesystem::create_directories(other.DriveC());
    std::ofstream(other.DriveC() / "t.dat", std::ios::binary) << "kept";
    EXPECT_FALSE(RetakeShareMode(handle, "c:\\t.dat", false, identity, nullptr, &memo));
    EXPECT_EQ(GetLastOSError(), ESTALE);
  }
  setenv("KIWA3_ROOT", (temp_.Path() / "root").c_str(), 1);
  EXPECT_TRUE(RetakeShareMode(handle, "c:\\t.dat", false, identity, nullptr, &memo));
  EXPECT_TRUE(CloseFileHandle(handle));
}

// Equal times prove a file unchanged only when they lay far back as they were read: a change in
// the same clock tick may keep them. A file whose times are not yet past is never reported
// untouched, however often it is taken back; once its times are old, a retake that finds it so
// reports it untouched, and any write after that, even of the same size, is found.
TEST_F(FileShareTest, OnlyTimesLongPastProveAFileUntouched) {
  const std::filesystem::path path = temp_.DriveC() / "t.dat";
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(path, now + std::chrono::hours(1));
  TFileHandle handle = OpenFileHandle("c:\\t.dat", false, false, false, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  TFileIdentity identity;
  ASSERT_TRUE(ReleaseShareMode(handle, &identity));
  EXPECT_FALSE(identity.stamp.settled);
  for (int retake = 0; retake < 2; ++retake) {
    bool untouched = true;
    ASSERT_TRUE(RetakeShareMode(handle, "c:\\t.dat", false, identity, &untouched));
    EXPECT_FALSE(untouched) << retake;
    ASSERT_TRUE(ReleaseShareMode(handle, nullptr));
  }

  // Times in the past settle within a clock tick or two (seconds where only whole ones are kept).
  std::filesystem::last_write_time(path, now - std::chrono::hours(1));
  EXPECT_FALSE(RetakeShareMode(handle, "c:\\t.dat", false, identity));  // the times moved
  ASSERT_TRUE(ReleaseShareMode(handle, &identity));  // holds none; the identity read anew
  bool untouched = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!untouched && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(RetakeShareMode(handle, "c:\\t.dat", false, identity, &untouched));
    ASSERT_TRUE(ReleaseShareMode(handle, nullptr));
  }
  EXPECT_TRUE(untouched);

  // Written in place elsewhere, same size, right after the release.
  TFileHandle other = OpenFileHandle("c:\\t.dat", false, false, false, false);
  ASSERT_NE(other, kInvalidFileHandle);
  ASSERT_EQ(WriteFileHandleAt(other, 0, "KEPT", 4), 4);
  EXPECT_TRUE(CloseFileHandle(other));
  EXPECT_FALSE(RetakeShareMode(handle, "c:\\t.dat", false, identity, &untouched));
  EXPECT_EQ(GetLastOSError(), ESTALE);
  EXPECT_TRUE(CloseFileHandle(handle));
}

TEST_F(FileShareTest, AnExclusiveOpenElsewhereRefusesTheShareModeUntilItCloses) {
  TFileHandle handle = OpenFileHandle("c:\\t.dat", false, false, false, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  TFileIdentity identity;
  ASSERT_TRUE(ReleaseShareMode(handle, &identity));
  TFileHandle alone = OpenFileHandle("c:\\t.dat", true, true, false, false);
  ASSERT_NE(alone, kInvalidFileHandle);
  EXPECT_FALSE(RetakeShareMode(handle, "c:\\t.dat", false, identity));
  EXPECT_EQ(GetLastOSError(), EAGAIN);
  EXPECT_TRUE(CloseFileHandle(alone));
  EXPECT_TRUE(RetakeShareMode(handle, "c:\\t.dat", false, identity));
  EXPECT_TRUE(CloseFileHandle(handle));
}

}  // namespace
}  // namespace kura
