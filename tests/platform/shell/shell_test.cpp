/*
 * Checks the splitting of a command line into its parts, reading and writing whole files, and
 * listing, making and deleting folders. The code under test gets names in Windows form, while
 * std::filesystem and stat look at the same files by their Linux paths under the temporary drive
 * c:.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/shell/shell_folders.h"
#include "platform/shell/shell_programs.h"
#include "platform/shell/whole_files.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

TEST(SplitParameterText, SplitsLikeAWindowsCommandLine) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(SplitParameterText(""), Parts{});
  EXPECT_EQ(SplitParameterText("  a  b "), (Parts{"a", "b"}));
  EXPECT_EQ(SplitParameterText("/endesc \"c:\\My Docs\\x.txt\" /ro"),
            (Parts{"/endesc", "c:\\My Docs\\x.txt", "/ro"}));
  // An empty pair of quotes is a part of its own, while quotes inside a word only keep its spaces
  // and do not end it.
  EXPECT_EQ(SplitParameterText("\"\" x"), (Parts{"", "x"}));
  EXPECT_EQ(SplitParameterText("a\"b c\"d"), (Parts{"ab cd"}));
}

TEST(WholeFiles, WriteReplacesInOneStepAndKeepsTheMode) {
  kiwa_test::TempFolder folder;
  fs::create_directories(folder.DriveC());
  const fs::path path = folder.DriveC() / "kiwa3kihon.dat";
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  WriteWholeFile("c:\\kiwa3kihon.dat", std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile("C:\\KIWA3KIHON.DAT"), std::string("a\0b", 3));
  chmod(path.c_str(), 0640);
  WriteWholeFile("c:\\kiwa3kihon.dat", "new");
  EXPECT_EQ(ReadWholeFile("c:\\kiwa3kihon.dat"), "new");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // A single entry is left: the second write replaced the file and left no helper file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.DriveC()), fs::directory_iterator()), 1);
  EXPECT_TRUE(PlainFileExists("c:\\kiwa3kihon.dat"));
  EXPECT_FALSE(PlainFileExists("c:\\"));
}

TEST(WholeFiles, FailuresAreInOutErrorsNamingTheFile) {
  kiwa_test::TempFolder folder;
  fs::create_directories(folder.DriveC() / "dir");
  struct Case {
    std::function<void()> call;
    int errorCode;
  } cases[] = {
      {[] { ReadWholeFile("c:\\missing.dat"); }, ENOENT},
      {[] { ReadWholeFile("c:\\dir"); }, EISDIR},
      {[] { WriteWholeFile("c:\\no\\x.dat", "x"); }, ENOENT},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // A call that returns without an error would otherwise pass unnoticed, as the checks are in
      // the handler.
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.errorCode);
      // The message must show the name in Windows form, not the Linux path.
      EXPECT_NE(std::string(e.what()).find("c:\\"), std::string::npos);
    }
  }
}

TEST(ShellFolders, ListingsAreInNameOrderWhateverTheCase) {
  kiwa_test::TempFolder folder;
  for (const char* name : {"b", "C", "a", "B2"})
    fs::create_directories(folder.DriveC() / "d" / name);
  std::ofstream(folder.DriveC() / "d" / "A.txt") << "x";
  // Byte order would put "A.txt", "B2" and "C" before "a". The first flag includes files, the
  // second folders.
  EXPECT_EQ(ListFolderNames("c:\\d", true, true),
            (std::vector<std::string>{"a", "A.txt", "b", "B2", "C"}));
  EXPECT_EQ(ListFolderNames("c:\\d", false, true), (std::vector<std::string>{"a", "b", "B2", "C"}));
  EXPECT_EQ(ListFolderNames("c:\\d", true, false), (std::vector<std::string>{"A.txt"}));
  EXPECT_TRUE(ForceFolders("c:\\x\\y\\z"));
  EXPECT_TRUE(fs::is_directory(folder.DriveC() / "x" / "y" / "z"));
  // The pattern ignores case and takes folders as well: both "b" and "B2" go.
  EXPECT_EQ(DeleteByPattern("c:\\d\\b*"), 0);
  EXPECT_EQ(ListFolderNames("c:\\d", true, true), (std::vector<std::string>{"a", "A.txt", "C"}));
}

}  // namespace
}  // namespace kura
