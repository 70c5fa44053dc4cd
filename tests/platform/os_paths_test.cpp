/*
 * Checks the translation of Windows names to Linux paths and back, where a drive letter stands for
 * a one-letter folder under the root. The first test has nothing on drive c:, so its results
 * follow from the spelling alone. The next two put files there and expect lookups to find them
 * whatever their case. Those files are made through the fixture or std::filesystem, so the lookups
 * get no notice of a change and must see it on disk. The last test drives the root through
 * environment variables, which the whole process shares.
 */
#include "platform/os_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/os_file_info.h"
#include "platform/os_internal.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

using PathsTest = kiwa_test::OSFolderTest;

TEST_F(PathsTest, TranslatesWindowsFormsToLinuxAndBack) {
  std::string root = KiwaRootFolder();
  EXPECT_EQ(root, (temp_.Path() / "root").string());
  // The way back need not give the name that went in: the drive letter returns in upper case, "/"
  // returns as a backslash, and a doubled separator is one by then ("c:\a\\b" gives "C:\a\b"). A
  // name that starts with a separator but has no drive goes to the Linux root, not under the root
  // folder.
  const struct {
    const char* windows;
    std::string linux;
    const char* back;  // FromSystemPath(linux)
  } cases[] = {
      {"C:\\sorakaze\\kiwa3", root + "/c/sorakaze/kiwa3", "C:\\sorakaze\\kiwa3"},
      {"d:\\x\\", root + "/d/x/", "D:\\x\\"},
      {"c:\\", root + "/c/", "C:\\"},
      {"c:/d/x/", root + "/c/d/x/", "C:\\d\\x\\"},
      {"\\home\\u\\data", "/home/u/data", "\\home\\u\\data"},
      {"\\", "/", "\\"},
      {"data\\t.dat", "data/t.dat", "data\\t.dat"},
      {"..\\up", "../up", "..\\up"},
      {"c:\\a\\\\b", root + "/c/a/b", "C:\\a\\b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string linux = ToSystemPath(c.windows);
    EXPECT_EQ(linux, c.linux) << c.windows;
    // Fed with the path just computed, not the table's, so a wrong translation shows up in both
    // checks.
    EXPECT_EQ(FromSystemPath(linux), c.back) << linux;
    // None of them exists: the path as written is the same translation, without lookups.
    EXPECT_EQ(os_internal::SystemPathAsWritten(c.windows), c.linux) << c.windows;
  }
  // Forms checked only as written. "c:a" is read from the top of the drive, like "c:\a", a run of
  // separators counts as one even at the start, and only the drive letter loses its case:
  // "Mixed\CASE" stays.
  const struct {
    const char* windows;
    std::string linux;
  } written[] = {
      {"c:", root + "/c"}, {"c:a\\\\b\\\\", root + "/c/a/b/"},          {"\\\\\\y", "/y"},
      {"a/b\\c", "a/b/c"}, {"Z:\\Mixed\\CASE", root + "/z/Mixed/CASE"},
  };
  for (const auto& c : written) {
    EXPECT_EQ(os_internal::SystemPathAsWritten(c.windows), c.linux) << c.windows;
  }
  // A drive's folder comes back with a separator although the path had none, since "C:" alone is
  // not the drive's top folder in Windows.
  EXPECT_EQ(FromSystemPath(root + "/c"), "C:\\");
  std::string rootBackslashed = root;
  std::replace(rootBackslashed.begin(), rootBackslashed.end(), '/', '\\');
  EXPECT_EQ(FromSystemPath(root + "/cd/x"), rootBackslashed + "\\cd\\x");  // two letters: no drive
  EXPECT_EQ(FromSystemPath(root), rootBackslashed);
}

TEST_F(PathsTest, FindsExistingComponentsWhateverTheirCase) {
  std::filesystem::create_directories(temp_.DriveC() / "Sorakaze" / "Data");
  WriteFile("Sorakaze/Data/Yotei.DAT", "x");
  // These two names differ only in case, so the test needs a file system that tells them apart.
  WriteFile("Sorakaze/Data/exact.dat", "x");
  WriteFile("Sorakaze/Data/EXACT.dat", "x");
  std::string c = temp_.DriveC().string();
  // Components are resolved from left to right. "Exact.DAT" matches neither file exactly, and "E"
  // sorts before "e" in bytes, so EXACT.dat wins. ".." stays in the result, and the lookup goes on
  // behind it; behind the missing "nix" the rest appears as it was written.
  const struct {
    const char* windows;
    std::string linux;
  } cases[] = {
      {"c:\\sorakaze\\data\\yotei.dat", c + "/Sorakaze/Data/Yotei.DAT"},
      {"C:\\SORAKAZE\\DATA\\", c + "/Sorakaze/Data/"},
      {"c:\\sorakaze\\data\\EXACT.dat", c + "/Sorakaze/Data/EXACT.dat"},  // exact name first
      {"c:\\sorakaze\\data\\Exact.DAT", c + "/Sorakaze/Data/EXACT.dat"},  // else first in bytes
      {"c:\\sorakaze\\new\\New.dat", c + "/Sorakaze/new/New.dat"},  // missing keeps its spelling
      {"c:\\SoraKaze\\Data\\Neu.dat", c + "/Sorakaze/Data/Neu.dat"},
      // The folder exists as written: only the last component is looked up.
      {"c:\\Sorakaze\\Data\\yotei.dat", c + "/Sorakaze/Data/Yotei.DAT"},
      {"c:\\Sorakaze\\Data\\neu.dat", c + "/Sorakaze/Data/neu.dat"},
      {"c:\\Sorakaze\\Data\\exact.dat", c + "/Sorakaze/Data/exact.dat"},
      {"c:\\Sorakaze\\..\\sorakaze\\data", c + "/Sorakaze/../Sorakaze/Data"},
      {"c:\\Sorakaze\\nix\\..\\Data", c + "/Sorakaze/nix/../Data"},
  };
  for (const auto& entry : cases)
    EXPECT_EQ(ToSystemPath(entry.windows), entry.linux) << entry.windows;
}

// A folder's listing is reused while the folder is unchanged; every change of the folder, made
// by any route and however soon after the listing was read, is seen by the next lookup.
TEST_F(PathsTest, LookupsSeeEveryChangeOfTheFolder) {
  const std::filesystem::path data = temp_.DriveC() / "Data";
  const std::string folder = data.string();
  // Folder times on Linux can advance in steps of some milliseconds, so two quick changes may
  // carry the same time. The round without pauses covers that case; the other gives each listing
  // time to become old.
  for (bool settled : {true, false}) {
    SCOPED_TRACE(settled ? "listings read long after each change" : "changes right after listings");
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    auto pause = [&] {
      if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    pause();
    // Asked before the file exists, so that an answer kept from here would make the lookup after
    // WriteFile fail.
    EXPECT_EQ(ToSystemPath("c:\\Data\\Result.DAT"), folder + "/Result.DAT");
    EXPECT_FALSE(FileExistsByTime("c:\\Data\\Result.DAT"));
    WriteFile("Data/result.dat", "x");
    EXPECT_EQ(ToSystemPath("c:\\Data\\Result.DAT"), folder + "/result.dat");
    EXPECT_TRUE(FileExistsByTime("c:\\Data\\RESULT.dat"));
    pause();
    EXPECT_EQ(ToSystemPath("c:\\Data\\RESULT.DAT"), folder + "/result.dat");
    std::filesystem::rename(data / "result.dat", data / "other.dat");
    // With the file renamed, its old spelling on disk must be forgotten too: the answer is the
    // spelling asked for, not "result.dat".
    EXPECT_EQ(ToSystemPath("c:\\Data\\Result.DAT"), folder + "/Result.DAT");
    EXPECT_FALSE(FileExistsByTime("c:\\Data\\Result.DAT"));
    EXPECT_EQ(ToSystemPath("c:\\Data\\OTHER.dat"), folder + "/other.dat");
    pause();
    EXPECT_EQ(ToSystemPath("c:\\Data\\Other.DAT"), folder + "/other.dat");
    // The folder itself replaced by another of the same name.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    // Differs only in case from the "other.dat" of the removed folder, so a listing left over from
    // that folder would give the wrong spelling.
    WriteFile("Data/OTHER.DAT", "x");
    EXPECT_EQ(ToSystemPath("c:\\Data\\other.dat"), folder + "/OTHER.DAT");
    EXPECT_EQ(ToSystemPath("c:\\Data\\other.dat\\"), folder + "/OTHER.DAT/");
  }
}

TEST_F(PathsTest, DefaultRootIsUnderHome) {
  std::string savedRoot = KiwaRootFolder();
  const char* home = std::getenv("HOME");
  std::string savedHome = home != nullptr ? home : "";
  // Without this variable the root is derived from HOME; the fixture had pointed it at the
  // temporary folder.
  unsetenv("KIWA3_ROOT");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(KiwaRootFolder(), "/home/someone/.local/share/kiwa3");
  EXPECT_EQ(ToSystemPath("x:\\a"), "/home/someone/.local/share/kiwa3/x/a");
  setenv("KIWA3_ROOT", (savedRoot + "//").c_str(), 1);
  EXPECT_EQ(KiwaRootFolder(), savedRoot);  // trailing "/" dropped
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace kura
