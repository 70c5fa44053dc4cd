#include "platform/os_resolved_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/os_paths.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

using ResolvedFoldersTest = kiwa_test::OSFolderTest;

// A folder resolved once answers from what it resolved only while its path reaches the same
// folder: a link turned elsewhere, a link replaced by a folder, a folder gone, each answer what
// resolving anew answers.
TEST_F(ResolvedFoldersTest, AFolderWhosePathReachesAnotherFolderIsResolvedAnew) {
  const fs::path c = temp_.DriveC();
  fs::create_directories(c / "a");
  fs::create_directories(c / "b");
  fs::create_directory_symlink(c / "a", c / "link");
  const std::string name = "c:\\link\\";
  const struct {
    const char* step;
    std::function<void()> change;
    const char* expected;  // the folder under drive c: reached
  } steps[] = {
      {"link to a", [] {}, "a"},
      {"again", [] {}, "a"},
      {"link to b",
       [&] {
         fs::remove(c / "link");
         fs::create_directory_symlink(c / "b", c / "link");
       },
       "b"},
      {"a folder instead",
       [&] {
         fs::remove(c / "link");
         fs::create_directory(c / "link");
       },
       "link"},
      {"gone", [&] { fs::remove(c / "link"); }, "link"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.change();
    EXPECT_EQ(ResolveSystemFolder(name), (fs::canonical(c) / step.expected).string());
    EXPECT_EQ(ResolveSystemFolder(name), ResolveSystemPath(name));
  }
}

// A folder named by its resolved form (with a trailing separator or without) is answered with one
// look at it; the folder turned into a link elsewhere, or replaced, is still resolved anew.
TEST_F(ResolvedFoldersTest, AFolderNamedByItsResolvedFormFollowsItsReplacement) {
  const fs::path c = temp_.DriveC();
  fs::create_directories(c / "plain");
  fs::create_directories(c / "b");
  const struct {
    const char* step;
    std::function<void()> change;
    const char* expected;  // the folder under drive c: reached
  } steps[] = {
      {"the folder", [] {}, "plain"},
      {"again", [] {}, "plain"},
      {"a link to b instead",
       [&] {
         fs::remove(c / "plain");
         fs::create_directory_symlink(c / "b", c / "plain");
       },
       "b"},
      {"a new folder",
       [&] {
         fs::remove(c / "plain");
         fs::create_directory(c / "plain");
       },
       "plain"},
  };
  for (const std::string name : {"c:\\plain\\", "c:\\plain"}) {
    for (const auto& step : steps) {
      SCOPED_TRACE(name + " " + step.step);
      step.change();
      EXPECT_EQ(ResolveSystemFolder(name), (fs::canonical(c) / step.expected).string());
      EXPECT_EQ(ResolveSystemFolder(name), ResolveSystemPath(name));
    }
  }
}

}  // namespace
}  // namespace kura
