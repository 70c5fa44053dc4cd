#include "platform/os_file_share.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "tests/platform/lock_probe_actions.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

using kiwa_test::kOK;
using kiwa_test::kConflict;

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
