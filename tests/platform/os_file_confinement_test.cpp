#include "platform/os_file_confinement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "platform/os_files.h"
#include "platform/os_paths.h"
#include "tests/platform/os_test_support.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

// Drive c: with the confining folder db and a folder outside it, and links in db that lead out
// of it (to a file, to a file not yet made, as a folder, out and back in) and that stay inside.
class FileConfinementTest : public kiwa_test::OSFolderTest {
 protected:
  FileConfinementTest() {
    fs::create_directories(c_ / "db" / "inner");
    fs::create_directories(c_ / "outside");
    WriteFile("db/t.dat", "table");
    WriteFile("db/inner/i.dat", "inner");
    WriteFile("outside/secret.dat", "secret");
    fs::create_symlink(c_ / "outside" / "secret.dat", c_ / "db" / "out.dat");
    fs::create_symlink("../outside/new.dat", c_ / "db" / "dangling.dat");
    fs::create_directory_symlink(c_ / "outside", c_ / "db" / "sub");
    fs::create_symlink("t.dat", c_ / "db" / "in.dat");
    fs::create_symlink("inner/../fresh.dat", c_ / "db" / "fresh-link.dat");
    fs::create_directory_symlink("inner", c_ / "db" / "alias");
    fs::create_directory_symlink("../db/inner", c_ / "db" / "out-and-back");
    fs::create_symlink(c_ / "db" / "loop.dat", c_ / "db" / "loop.dat");
  }

  // The outcome of op on a name (and a second one for a rename): 0 on success, else the engine
  // code of the failure less 11000 (13 refused, 10 missing).
  static int attempt(const std::string& op, const std::string& name,
                     const std::string& other = {}) {
    bool done = false;
    if (op == "open") {
      TFileHandle handle = OpenFileHandle(name, false, false, false, false);
      done = handle != kInvalidFileHandle && CloseFileHandle(handle);
    } else if (op == "create") {
      TFileHandle handle = CreateFileHandle(name, false, false);
      done = handle != kInvalidFileHandle && CloseFileHandle(handle);
    } else if (op == "delete") {
      done = DeleteFileByName(name);
    } else if (op == "rename") {
      done = RenameFileByName(name, other);
    }
    return done ? 0 : LastOSErrorCode() - 11000;
  }

  const fs::path c_ = temp_.DriveC();
};

TEST_F(FileConfinementTest, NamesThatLeadOutOfTheFoldersAreRefusedAndNothingOutsideChanges) {
  constexpr int kRefused = KURA_OSEACCES - 11000;
  constexpr int kMissing = KURA_OSENOENT - 11000;
  const struct {
    const char* op;
    std::string name;
    const char* other;
    int expected;
  } cases[] = {
      {"open", "c:\\db\\t.dat", "", 0},
      {"open", "C:\\DB\\T.DAT", "", 0},
      {"open", FromSystemPath(fs::canonical(c_ / "db").string()) + "\\t.dat", "", 0},
      {"open", "c:\\db\\in.dat", "", 0},
      {"open", "c:\\db\\alias\\i.dat", "", 0},
      {"open", "c:\\db\\alias\\..\\t.dat", "", 0},
      {"open", "c:\\db\\missing.dat", "", kMissing},
      {"open", "c:\\db\\out.dat", "", kRefused},
      {"open", "C:\\DB\\OUT.DAT", "", kRefused},
      {"open", "c:\\db\\sub\\secret.dat", "", kRefused},
      {"open", "c:\\db\\..\\outside\\secret.dat", "", kRefused},
      {"open", "c:\\outside\\secret.dat", "", kRefused},
      {"open", "c:\\db\\loop.dat", "", kRefused},
      {"open", "c:\\db\\out-and-back\\i.dat", "", kRefused},
      {"open", "c:\\db", "", kRefused},
      {"create", "c:\\db\\dangling.dat", "", kRefused},
      {"create", "c:\\db\\sub\\made.dat", "", kRefused},
      {"create", "c:\\db\\out.dat", "", kRefused},
      {"create", "c:\\db\\fresh-link.dat", "", 0},
      {"create", "c:\\db\\new.dat", "", 0},
      {"delete", "c:\\db\\out.dat", "", kRefused},
      {"delete", "c:\\db\\sub\\secret.dat", "", kRefused},
      {"rename", "c:\\db\\out.dat", "c:\\db\\moved.dat", kRefused},
      {"rename", "c:\\db\\new.dat", "c:\\db\\sub\\moved.dat", kRefused},
      {"rename", "c:\\db\\new.dat", "c:\\outside\\moved.dat", kRefused},
      {"rename", "c:\\db\\new.dat", "c:\\db\\inner\\moved.dat", 0},
      {"delete", "c:\\db\\alias\\moved.dat", "", 0},
  };
  {
    TFileConfinement confinement({"c:\\db"});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.op) + " " + c.name + " " + c.other);
      EXPECT_EQ(attempt(c.op, c.name, c.other), c.expected);
    }
    // A confinement within a confinement is in force until it ends.
    {
      TFileConfinement inner({"c:\\outside"});
      EXPECT_EQ(attempt("open", "c:\\db\\t.dat"), kRefused);
    }
    EXPECT_EQ(attempt("open", "c:\\db\\t.dat"), 0);
  }
  EXPECT_EQ(ReadFile("outside/secret.dat"), "secret");
  EXPECT_EQ(fs::directory_iterator(c_ / "outside")->path().filename(), "secret.dat");
  EXPECT_EQ(std::distance(fs::directory_iterator(c_ / "outside"), {}), 1);
  EXPECT_TRUE(fs::is_symlink(c_ / "db" / "out.dat"));
  EXPECT_TRUE(fs::exists(c_ / "db" / "fresh.dat"));
  EXPECT_FALSE(fs::exists(c_ / "db" / "inner" / "moved.dat"));

  // Without a confinement, links are followed wherever they lead.
  EXPECT_EQ(CurrentFileConfinement(), nullptr);
  EXPECT_EQ(attempt("open", "c:\\db\\out.dat"), 0);
  EXPECT_EQ(attempt("create", "c:\\db\\dangling.dat"), 0);
  EXPECT_TRUE(fs::exists(c_ / "outside" / "new.dat"));
}

// A relative name lies in the current folder, and is confined as the absolute name would be.
TEST_F(FileConfinementTest, RelativeNamesAreConfinedFromTheCurrentFolder) {
  struct TCurrentFolder {
    fs::path saved = fs::current_path();
    ~TCurrentFolder() { fs::current_path(saved); }
  } current;
  fs::current_path(c_ / "db");
  TFileConfinement confinement({"c:\\db"});
  EXPECT_EQ(attempt("open", "t.dat"), 0);
  EXPECT_EQ(attempt("open", "out.dat"), KURA_OSEACCES - 11000);
  EXPECT_EQ(attempt("open", "..\\outside\\secret.dat"), KURA_OSEACCES - 11000);
}

}  // namespace
}  // namespace kura
