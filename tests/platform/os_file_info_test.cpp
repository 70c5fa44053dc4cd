/*
 * Checks file listing by mask, DOS file times and change stamps against real files in a test
 * folder that serves as drive c:. Files are made under one spelling and queried under drive-letter
 * names that often differ in case, so the tests also rely on lookup ignoring case.
 */
#include "platform/os_file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

using FileInfoTest = kiwa_test::OSFolderTest;

// Folders and names that begin with a dot are left out, and "*.*" also takes names without a dot.
// Dropping the extension cuts only the last one, so d.dat.bak becomes d.dat.
TEST_F(FileInfoTest, ListFilesSortsAndMasksCaseInsensitively) {
  std::filesystem::create_directories(temp_.DriveC() / "Data" / "folder.dat");
  for (const char* name : {"b.dat", "A.DAT", "c.Dat", "readme", "d.dat.bak", ".hidden.dat",
                           "予定.dat", "ab.idx", "x.y.dat"}) {
    WriteFile(std::string("Data/") + name, "x");
  }
  chmod((temp_.DriveC() / "Data" / "b.dat").c_str(), 0444);  // read-only files are listed too
  const struct {
    const char* mask;
    bool withExtensions;
    std::vector<std::string> expected;
  } cases[] = {
      {"c:\\data\\*.dat", true, {"A.DAT", "b.dat", "c.Dat", "x.y.dat", "予定.dat"}},
      {"C:\\DATA\\*.DAT", false, {"A", "b", "c", "x.y", "予定"}},
      {"c:\\data\\?.dat", true, {"A.DAT", "b.dat", "c.Dat"}},
      {"c:\\data\\??.dat", true, {"予定.dat"}},  // "?" is one character, not one byte
      {"c:\\data\\a*", true, {"A.DAT", "ab.idx"}},
      {"c:\\data\\*.*", false, {"A", "ab", "b", "c", "d.dat", "readme", "x.y", "予定"}},
      {"c:\\data\\readme.*", true, {"readme"}},
      {"c:\\data\\*d*.b?k", true, {"d.dat.bak"}},
      {"c:\\missing\\*.dat", true, {}},
  };
  for (const auto& c : cases) {
    // The old entry shows that the list is replaced, even when the folder is missing and the
    // result is empty.
    std::vector<std::string> list{"stale"};
    ListFiles(list, c.mask, c.withExtensions);
    EXPECT_EQ(list, c.expected) << c.mask;
  }
}

TEST_F(FileInfoTest, DosTimeOfFilesOnly) {
  WriteFile("t.dat", "x");
  std::tm when = {};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;  // March
  when.tm_mday = 9;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 31;
  // Lets mktime work out whether daylight saving applies on that date.
  when.tm_isdst = -1;
  struct utimbuf times = {std::mktime(&when), std::mktime(&when)};
  ASSERT_EQ(utime((temp_.DriveC() / "t.dat").c_str(), &times), 0);
  // The date fills the high 16 bits and the time the low ones. Seconds are stored in steps of two,
  // so 31 becomes 15.
  int32_t expected = (((2024 - 1980) << 9 | 3 << 5 | 9) << 16) | (13 << 11 | 45 << 5 | 15);
  EXPECT_EQ(GetFileDosTime("C:\\T.dat"), expected);
  EXPECT_TRUE(FileExistsByTime("c:\\t.dat"));

  times = {0, 0};  // 1970: before DOS times begin, still an existing file
  ASSERT_EQ(utime((temp_.DriveC() / "t.dat").c_str(), &times), 0);
  // Times before 1980 are raised to 1980/1/1 0:00, which is year 0, month 1, day 1 in the packed
  // form.
  EXPECT_EQ(GetFileDosTime("c:\\t.dat"), (1 << 5 | 1) << 16);

  std::filesystem::create_directories(temp_.DriveC() / "dir");
  EXPECT_EQ(GetFileDosTime("c:\\dir"), -1);
  EXPECT_FALSE(FileExistsByTime("c:\\none"));
  // Reads the error left by the lookup just above, so no other file call may come between them.
  EXPECT_EQ(LastOSErrorCode(), KURA_OSENOENT);
}

// A stamp taken long enough after the last change is settled, and then any change, even one that
// keeps the size and comes at once, gives another stamp.
TEST_F(FileInfoTest, ASettledFileStampChangesWithEveryChange) {
  TFileStamp stamp;
  EXPECT_FALSE(GetFileStamp("c:\\s.dat", stamp));
  EXPECT_EQ(GetLastOSError(), ENOENT);
  std::filesystem::create_directories(temp_.DriveC() / "Folder");
  EXPECT_FALSE(GetFileStamp("c:\\Folder", stamp));
  // In turn: new content of the same size, a change of mode only, and a new file with the same
  // content.
  const std::function<void()> changes[] = {
      [&] { WriteFile("s.dat", "abd"); },
      [&] { chmod((temp_.DriveC() / "s.dat").c_str(), 0444); },
      [&] {
        std::filesystem::remove(temp_.DriveC() / "s.dat");
        WriteFile("s.dat", "abc");
      },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    // Each round starts from a new file, because the mode change leaves a read-only one that
    // WriteFile might be unable to open.
    std::filesystem::remove(temp_.DriveC() / "s.dat");
    WriteFile("s.dat", "abc");
    // File times advance in steps, so without this pause the next change could carry the same time
    // as the first write.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(GetFileStamp("c:\\S.DAT", stamp));
    EXPECT_TRUE(stamp.settled);
    EXPECT_EQ(stamp.size, 3);
    TFileStamp again;
    ASSERT_TRUE(GetFileStamp("c:\\s.dat", again));
    EXPECT_TRUE(again.SameAs(stamp));
    changes[i]();
    ASSERT_TRUE(GetFileStamp("c:\\s.dat", again));
    EXPECT_FALSE(again.SameAs(stamp));
  }
}

}  // namespace
}  // namespace kura
