#include "platform/os_resolved_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os_paths.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

using ResolvedFoldersTest = kiwa_test::OSFolderTest;

// A change made to the folders on drive c: and the folder (under drive c:) a name then reaches.
struct TStep {
  const char* step;
  std::function<void()> change;
  const char* expected;
};

// Makes each change in turn, and expects name to resolve to the folder the step names, as
// resolving anew does.
void expectSteps(const fs::path& c, const std::string& name, const std::vector<TStep>& steps) {
  for (const TStep& step : steps) {
    SCOPED_TRACE(name + " " + step.step);
    step.change();
    EXPECT_EQ(ResolveSystemFolder(name), (fs::canonical(c) / step.expected).string());
    EXPECT_EQ(ResolveSystemFolder(name), ResolveSystemPath(name));
  }
}

// A folder resolved once answers from what it resolved only while its path reaches the same
// folder: a link turned elsewhere, a link replaced by a folder, a folder gone, each answer what
// resolving anew answers.
TEST_F(ResolvedFoldersTest, AFolderWhosePathReachesAnotherFolderIsResolvedAnew) {
  const fs::path c = temp_.DriveC();
  fs::create_directories(c / "a");
  fs::create_directories(c / "b");
  fs::create_directory_symlink(c / "a", c / "link");
  expectSteps(c, "c:\\link\\",
              {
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
              });
}

// A folder named by its resolved form (with a trailing separator or without) is answered with one
// look at it; the folder turned into a link elsewhere, or replaced, is still resolved anew. A name
// in another case than the folder's on disk does not exist as written and takes the lookup of its
// spelling, with the same answers.
TEST_F(ResolvedFoldersTest, AFolderNamedByItsResolvedFormFollowsItsReplacement) {
  const fs::path c = temp_.DriveC();
  fs::create_directories(c / "plain");
  fs::create_directories(c / "b");
  for (const std::string name : {"c:\\plain\\", "c:\\plain", "c:\\PLAIN\\"}) {
    expectSteps(c, name,
                {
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
                });
  }
}

}  // namespace
}  // namespace kura
