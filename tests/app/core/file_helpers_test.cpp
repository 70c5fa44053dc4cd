/*
 * Exercises the file, INI, process, folder and host helpers against real files and programs. Names
 * starting with c: lead into the DriveC folder of a TempFolder, so a test can write through a
 * helper and check the raw bytes through c_, or the other way round. Texts are UTF-8 in memory and
 * Shift-JIS on disk, which is why expected contents are spelled as hex bytes. DataRoot,
 * WhileWaitingForProgram and HOME are process-wide, and the tests that set them put them back at
 * their end.
 */
#include "app/core/file_helpers.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/app_errors.h"
#include "app/core/app_settings.h"
#include "platform/os_paths.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace kiwa {
namespace {

namespace fs = std::filesystem;

using kiwa_test::ReadFile;

// Writes the file, making its folders first.
void WriteFileMakingFolders(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  kiwa_test::WriteFile(path, bytes);
}

// folder_ must stay declared before c_, since members are initialised in that order and c_ is
// computed from it. The constructor creates the drive folder so that tests can write directly
// under c:.
class FileHelpersTest : public ::testing::Test {
 protected:
  FileHelpersTest() { fs::create_directories(c_); }
  kiwa_test::TempFolder folder_;
  fs::path c_ = folder_.DriveC();
};

TEST(WithTrailingBackslash, AddsOneOnlyWhenMissing) {
  EXPECT_EQ(WithTrailingBackslash("c:\\temp\\"), "c:\\temp\\");
  EXPECT_EQ(WithTrailingBackslash("c:\\temp"), "c:\\temp\\");
  EXPECT_EQ(WithTrailingBackslash(""), "\\");
}

TEST_F(FileHelpersTest, DataSetsAreSubfoldersWithTheMarkerInNameOrder) {
  DataRoot = "c:\\sorakaze\\kiwa3\\data";
  ForceFolder(DataRoot);
  EXPECT_TRUE(fs::is_directory(c_ / "sorakaze" / "kiwa3" / "data"));
  // The root exists but holds no data set yet, which gives an empty list and no error.
  EXPECT_EQ(DataSetsWithFile("yotei_t.dat"), "");
  fs::path root = c_ / "sorakaze" / "kiwa3" / "data";
  WriteFileMakingFolders(root / "b" / "yotei_t.dat", "");
  WriteFileMakingFolders(root / "A" / "yotei_t.dat", "");
  WriteFileMakingFolders(root / "仕事" / "yotei_t.dat", "");
  WriteFileMakingFolders(root / "empty" / "other.dat", "");
  WriteFileMakingFolders(root / "plain.txt", "");
  EXPECT_EQ(DataSetsWithFile("yotei_t.dat"), "A,b,仕事");
  // The list holds plain files too, so a name in it need not be a folder.
  EXPECT_EQ(ListSubfolders(DataRoot), "A,b,empty,plain.txt,仕事");
  EXPECT_EQ(ListFolderEntries(DataRoot + "\\"), "A,b,empty,plain.txt,仕事");
  EXPECT_EQ(ListFolderEntries("c:\\nothing"), "");
  DataRoot.clear();
}

TEST_F(FileHelpersTest, TextFilesAreShiftJisWithCrLf) {
  // The lone LF is written as CR LF and the last line gets one as well. Reading leaves that final
  // line end off, so the text comes back without it.
  WriteTextFile("c:\\tango.txt", "一行目\n～二行目");
  EXPECT_EQ(ReadFile(c_ / "tango.txt"),
            "\x88\xea\x8d\x73\x96\xda\r\n\x81\x60\x93\xf1\x8d\x73\x96\xda\r\n");
  EXPECT_EQ(ReadTextFile("c:\\tango.txt"), "一行目\r\n～二行目");
  // File names match without regard to letter case, as on Windows.
  EXPECT_EQ(ReadTextFile("C:\\TANGO.TXT"), "一行目\r\n～二行目");
  WriteFileMakingFolders(c_ / "lf.txt", "a\nb\rc\r\n");
  EXPECT_EQ(ReadTextFile("c:\\lf.txt"), "a\r\nb\r\nc");
}

TEST_F(FileHelpersTest, TextFileErrorsNameTheFile) {
  try {
    ReadTextFile("c:\\missing.txt");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
  }
  // The byte A0 is no Shift-JIS character. It follows "ok" and CR LF, four bytes at offsets 0 to
  // 3, so the error reports offset 4.
  WriteFileMakingFolders(c_ / "bad.txt", "ok\r\n\xa0");
  try {
    ReadTextFile("c:\\bad.txt");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos);
  }
  WriteFileMakingFolders(c_ / "keep.txt", "old");
  // These four bytes are one UTF-8 character that Shift-JIS lacks. The conversion has to fail
  // before the file is touched, or the old content would be lost.
  EXPECT_THROW(WriteTextFile("c:\\keep.txt", "\xF0\x9F\x98\x80"), EInOutError);
  EXPECT_EQ(ReadFile(c_ / "keep.txt"), "old");
}

TEST_F(FileHelpersTest, IniValuesInShiftJis) {
  const std::string ini = "c:\\sorakaze\\kiwa3\\Haset.ini";
  ForceFolder("c:\\sorakaze\\kiwa3");
  EXPECT_EQ(ReadIniValue(ini, "データ", "パス", "なし"), "なし");
  // The first write creates the file and the section along with the key.
  WriteIniValue(ini, "データ", "パス", "仕事");
  EXPECT_EQ(ReadFile(c_ / "sorakaze" / "kiwa3" / "Haset.ini"),
            "[\x83\x66\x81\x5b\x83\x5e]\r\n\x83\x70\x83\x58=\x8e\x64\x8e\x96\r\n");
  EXPECT_EQ(ReadIniValue(ini, "データ", "パス", ""), "仕事");
  WriteIniValue(ini, "データ", "other", "1");
  WriteIniValue(ini, "別", "パス", "x");
  WriteIniValue(ini, "データ", "パス", "家庭");
  EXPECT_EQ(ReadIniValue(ini, "データ", "パス", ""), "家庭");
  // Keys are found without regard to case: this one was written as "other".
  EXPECT_EQ(ReadIniValue(ini, "データ", "OTHER", ""), "1");
  EXPECT_EQ(ReadIniValue(ini, "別", "パス", ""), "x");
  EXPECT_EQ(ReadIniValue(ini, "ない", "パス", "d"), "d");
  // A file as edited by hand, with a comment, spaces around the key and value, and a quoted value.
  // Reading strips the outer spaces and the quotes.
  WriteFileMakingFolders(
      c_ / "sorakaze" / "kiwa3" / "Haset.ini",
      "; comment\r\n[\x83\x66\x81\x5b\x83\x5e]\r\n \x83\x70\x83\x58 = \"a b\" \r\nempty=\r\n");
  EXPECT_EQ(ReadIniValue(ini, "データ", "パス", ""), "a b");
  // A key with nothing after the equals sign counts as absent and gives the default.
  EXPECT_EQ(ReadIniValue(ini, "データ", "empty", "d"), "d");
  WriteIniValue(ini, "データ", "empty", "z");
  // Only the changed line differs; the comment, spacing and quotes of the others survive.
  EXPECT_EQ(
      ReadFile(c_ / "sorakaze" / "kiwa3" / "Haset.ini"),
      "; comment\r\n[\x83\x66\x81\x5b\x83\x5e]\r\n \x83\x70\x83\x58 = \"a b\" \r\nempty=z\r\n");
}

TEST_F(FileHelpersTest, IniFilesThatAreNoShiftJis) {
  // Saved in UTF-8 by an editor, with and without a byte-order mark: read, then rewritten in
  // Shift-JIS with every other line kept.
  for (std::string mark : {"", "\xEF\xBB\xBF"}) {
    // With the mark, three bytes stand before the first bracket, yet the section must still be
    // found. The rewrite leaves the mark out.
    WriteFileMakingFolders(c_ / "utf8.ini", mark + "[データ]\r\nパス=仕事\r\n[別]\r\nk=値\r\n");
    EXPECT_EQ(ReadIniValue("c:\\utf8.ini", "データ", "パス", "d"), "仕事");
    WriteIniValue("c:\\utf8.ini", "データ", "パス", "家庭");
    EXPECT_EQ(ReadFile(c_ / "utf8.ini"),
              "[\x83\x66\x81\x5b\x83\x5e]\r\n\x83\x70\x83\x58=\x89\xc6\x92\xeb\r\n[\x95\xca]"
              "\r\nk=\x92\x6c\r\n");
    EXPECT_EQ(ReadIniValue("c:\\utf8.ini", "別", "k", ""), "値");
  }
  // Neither encoding: a value that cannot be read gives the default; the readable lines stay
  // readable, and a rewrite drops only the unreadable one.
  WriteFileMakingFolders(c_ / "bad.ini", "[a]\r\nk=\xa0\r\nj=\x8e\x64\r\n");
  EXPECT_EQ(ReadIniValue("c:\\bad.ini", "a", "k", "d"), "d");
  EXPECT_EQ(ReadIniValue("c:\\bad.ini", "a", "j", "d"), "仕");
  WriteIniValue("c:\\bad.ini", "a", "k", "v");
  // The unreadable line of k is dropped, so the new value is added after j instead of in its old
  // place.
  EXPECT_EQ(ReadFile(c_ / "bad.ini"), "[a]\r\nj=\x8e\x64\r\nk=v\r\n");
}

TEST_F(FileHelpersTest, DeleteFilesByNameAndWildcard) {
  WriteFileMakingFolders(c_ / "temp" / "a.tmp", "");
  WriteFileMakingFolders(c_ / "temp" / "B.TMP", "");
  WriteFileMakingFolders(c_ / "temp" / "keep.txt", "");
  WriteFileMakingFolders(c_ / "temp" / "sub" / "inner.txt", "");
  // The wildcard ignores case and takes B.TMP too. Zero means success; once nothing matches, the
  // result is ENOENT.
  EXPECT_EQ(DeleteFiles("c:\\temp\\*.tmp"), 0);
  // Naming a folder removes it together with the file inside.
  EXPECT_EQ(DeleteFiles("c:\\temp\\sub"), 0);
  EXPECT_EQ(ListFolderEntries("c:\\temp"), "keep.txt");
  EXPECT_EQ(DeleteFiles("c:\\temp\\*.tmp"), ENOENT);
  EXPECT_EQ(DeleteFiles("c:\\temp\\none.txt"), ENOENT);
  DeleteFilesSilent("c:\\temp\\keep.txt");
  EXPECT_EQ(ListFolderEntries("c:\\temp"), "");
}

TEST_F(FileHelpersTest, RunningOtherPrograms) {
  const fs::path out = folder_.Path() / "out.txt";
  int pumped = 0;
  // The hook is called while RunAndWait waits, and the 0.1 second sleep gives it time to run. It
  // refers to the local counter, so it must be reset before that goes out of scope.
  WhileWaitingForProgram = [&pumped] { ++pumped; };
  EXPECT_TRUE(RunAndWait("sh", "-c \"sleep 0.1; echo done > '" + out.string() + "'\""));
  WhileWaitingForProgram = nullptr;
  EXPECT_EQ(ReadFile(out), "done\n");
  EXPECT_GT(pumped, 0);
  EXPECT_FALSE(RunAndWait("no-such-program-kiwa3", ""));
  EXPECT_FALSE(ShellRun("c:\\no\\such.exe", ""));
  const fs::path out2 = folder_.Path() / "out2.txt";
  EXPECT_TRUE(ShellRun("sh", "-c \"echo started > '" + out2.string() + "'\""));
  // The started program may still be running when ShellRun returns, so the output is polled for up
  // to 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && ReadFile(out2).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadFile(out2), "started\n");
  try {
    // A failed start is an exception here, where RunAndWait and ShellRun return false.
    RunElevated("c:\\sorakaze\\kiwa3\\verup.exe", "");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "起動に失敗しました。(c:\\sorakaze\\kiwa3\\verup.exe)");
  }
}

TEST_F(FileHelpersTest, SpecialFoldersComeFromTheXdgFolders) {
  fs::path home = folder_.Path() / "home";
  fs::create_directories(home / ".config");
  const char* oldHome = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // Without this variable the configuration is looked up in .config under HOME.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SpecialFolder(5), kura::FromSystemPath((home / "Documents").string()));
  WriteFileMakingFolders(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文書\"\n");
  // The same call now gives the new folder, so the settings file is read again and not remembered
  // from the first call.
  EXPECT_EQ(SpecialFolder(5), kura::FromSystemPath((home / "文書").string()));
  EXPECT_EQ(SpecialFolder(12345), "");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(SystemHelpers, MachineAndHosts) {
  EXPECT_EQ(IsWindows64(), sizeof(void*) == 8);
  std::string exe = ExeFolder();
  EXPECT_EQ(exe, kura::FromSystemPath(KIWA_TEST_BIN_DIR) + "\\");
  std::string address = "x";
  HostToAddressWsa("localhost", address);
  EXPECT_EQ(address, "127.0.0.1");
  // Run after a successful lookup, so the empty result shows that a failure clears the old
  // address.
  HostToAddressWsa("", address);
  EXPECT_EQ(address, "");
  // The .invalid domain is reserved and never resolves.
  HostToAddressWsa("no-such-host.invalid", address);
  EXPECT_EQ(address, "");
  HostToAddress("127.0.0.1", address);
  EXPECT_EQ(address, "127.0.0.1");
  HostToAddress("localhost", address);
  EXPECT_EQ(address, "127.0.0.1");
}

}  // namespace
}  // namespace kiwa
