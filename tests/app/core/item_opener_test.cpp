// The rule of what a text taken from a record may open, and what is handed to the desktop.
#include "app/core/item_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/ui.h"
#include "tests/app/core/app_data_fixture.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {
namespace {

using kiwa::TOpenTarget;

// Takes the place of the desktop, so the tests start no program and can compare the targets in the
// order they were handed over.
class RecordingOpener : public kiwa::IDesktopOpener {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return starts;
  }
  std::vector<std::string> opened;
  // Set to false, it imitates a program that could not be started; the target is recorded all the
  // same.
  bool starts = true;
};

class ItemOpenerTest : public ::testing::Test {
 protected:
  ItemOpenerTest() {
    namespace fs = std::filesystem;
    fs::create_directories(folder_.DriveC() / "docs" / "sub folder");
    std::ofstream(folder_.DriveC() / "docs" / "memo.txt") << "x";
    std::ofstream(folder_.DriveC() / "docs" / "run.sh") << "#!/bin/sh\n";
    // These mode bits make run.sh executable. app.desktop gets none, so its refusal has to come
    // from it being a launcher.
    chmod((folder_.DriveC() / "docs" / "run.sh").c_str(), 0755);
    std::ofstream(folder_.DriveC() / "docs" / "app.desktop") << "[Desktop Entry]\n";
    // The link has the name of a text file but leads to run.sh, so judging by the name alone would
    // let it through.
    symlink((folder_.DriveC() / "docs" / "run.sh").c_str(),
            (folder_.DriveC() / "docs" / "link.txt").c_str());
    // Both globals point at members of the fixture, and the destructor clears them before those
    // members go.
    kiwa::SetUi(&ui_);
    kiwa::SetDesktopOpener(&opener_);
  }
  ~ItemOpenerTest() override {
    kiwa::SetUi(nullptr);
    kiwa::SetDesktopOpener(nullptr);
  }
  TempFolder folder_;
  ScriptedUi ui_;
  RecordingOpener opener_;
};

// Blanks around an address and the case of its scheme do not matter, but a blank or line break
// inside it does, and so does a missing host. Paths are matched without regard to case, may end in
// a backslash and must name something that exists.
TEST_F(ItemOpenerTest, WhatATextMayOpen) {
  const struct {
    const char* text;
    TOpenTarget target;
  } cases[] = {
      {"https://example.com/a?b=1", TOpenTarget::kAddress},
      {"  HTTP://example.com  ", TOpenTarget::kAddress},
      {"mailto:someone@example.com", TOpenTarget::kAddress},
      {"http://", TOpenTarget::kRefused},
      {"http://example.com/a b", TOpenTarget::kRefused},
      {"http://example.com/\nrm -rf", TOpenTarget::kRefused},
      {"file:///etc/passwd", TOpenTarget::kRefused},
      {"ftp://example.com", TOpenTarget::kRefused},
      {"javascript:alert(1)", TOpenTarget::kRefused},
      {"c:\\docs", TOpenTarget::kFolder},
      {"C:\\Docs\\sub folder\\", TOpenTarget::kFolder},
      {"c:\\docs\\memo.txt", TOpenTarget::kFile},
      {"c:\\docs\\run.sh", TOpenTarget::kRefused},       // executable
      {"c:\\docs\\link.txt", TOpenTarget::kRefused},     // a link to an executable
      {"c:\\docs\\app.desktop", TOpenTarget::kRefused},  // a launcher
      {"c:\\docs\\missing.txt", TOpenTarget::kRefused},
      {"docs\\memo.txt", TOpenTarget::kRefused},  // relative
      {"", TOpenTarget::kRefused},
      {"--help", TOpenTarget::kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kiwa::ClassifyOpenTarget(c.text), c.target) << c.text;
  }
}

// Of the five calls three reach the opener. A refused text gives a box instead and is not passed
// on.
TEST_F(ItemOpenerTest, OpensAllowedItemsAndRefusesOthersWithABox) {
  EXPECT_TRUE(kiwa::OpenItem(" https://example.com "));
  EXPECT_TRUE(kiwa::OpenItem("c:\\docs\\memo.txt"));
  EXPECT_FALSE(kiwa::OpenItem("c:\\docs\\run.sh"));
  EXPECT_FALSE(kiwa::OpenItem(""));
  // The address is allowed, but the opener now reports failure, so OpenItem returns false with a
  // different message.
  opener_.starts = false;
  EXPECT_FALSE(kiwa::OpenItem("mailto:a@example.com"));
  // The address arrives without its outer blanks, and the c: path arrives as the real path below
  // the drive folder.
  EXPECT_EQ(opener_.opened,
            (std::vector<std::string>{"https://example.com",
                                      (folder_.DriveC() / "docs" / "memo.txt").string(),
                                      "mailto:a@example.com"}));
  // There is one box for each false result, in call order; an empty text has its own message.
  EXPECT_EQ(ui_.boxes,
            (std::vector<std::string>{
                "「c:\\docs\\run.sh」は開けません。開けるのは http、https、mailto のアドレスと、"
                "存在するフォルダ、実行できないファイルだけです。",
                "開くアイテムがありません。",
                "「mailto:a@example.com」を開くプログラムを起動できませんでした。"}));
}

}  // namespace
}  // namespace kiwa_test
