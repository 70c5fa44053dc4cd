// The version file and the help update against a loopback web site: only a complete success
// answer counts, and the local help text changes only to exactly the served bytes.
#include "app/core/site_updates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "tests/app/core/app_data_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

// The section named after ProductTitle is read, so 99999 under another title does not count.
// Non-digits in a version are skipped, making v3.0132 the same as 30132. A number too long to be a
// version, a missing key and a page that is no version file all give 0.
TEST(SiteUpdates, VersionFileAndHelpDate) {
  kiwa::ProductTitle = "キワ３";
  struct Case {
    const char* file;
    int64_t version, helpDate;
  } cases[] = {
      {"[キワ３]\r\nver=30132\r\nhelphizuke=20250101\r\n[他]\r\nver=99999\r\n", 30132, 20250101},
      {"[他]\r\nver=99999\r\n", 0, 0},
      {"[キワ３]\r\nver=v3.0132\r\n", 30132, 0},
      {"[キワ３]\r\nver=1234567890123456789\r\n", 0, 0},
      {"<html>not found</html>", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kiwa::LatestVersionOf(c.file), c.version) << c.file;
    EXPECT_EQ(kiwa::LatestHelpDateOf(c.file), c.helpDate) << c.file;
  }
  // The last digit follows the underscore and the first stands before the point: 30131 becomes
  // 3.013_1.
  EXPECT_EQ(kiwa::VersionText(30131), "ﾊﾞｰｼﾞｮﾝ 3.013_1");
  EXPECT_EQ(kiwa::VersionText(40207), "ﾊﾞｰｼﾞｮﾝ 4.020_7");
  EXPECT_EQ(kiwa::NewVersionMessage(30140),
            "開発元から 最新版 Verﾊﾞｰｼﾞｮﾝ 3.014_0がアップされています。\r\n"
            "プルダウンメニュー→使用者→オンライン→バージョンアップで\r\n"
            "バージョンアップができます。");
  // The mark may stand on any line but must include ●. The eight digits directly behind it are
  // taken, so extra digits are ignored and a blank in between gives 0.
  EXPECT_EQ(kiwa::HelpTextDate("目次\r\n●更新日付=20240115\r\n本文"), 20240115);
  EXPECT_EQ(kiwa::HelpTextDate("●更新日付=2024011599"), 20240115);
  EXPECT_EQ(kiwa::HelpTextDate("●更新日付= 20240115"), 0);
  EXPECT_EQ(kiwa::HelpTextDate("更新日付=20240115"), 0);
  // The title is a global, so clear it before other tests run.
  kiwa::ProductTitle.clear();
}

class HelpUpdateTest : public ::testing::Test {
 protected:
  HelpUpdateTest() : server_(folder_.Path() / "site") {
    fs::create_directories(folder_.Path() / "site" / "sorakaze" / "kiwa3");
    fs::create_directories(folder_.DriveC() / "prog");
    kiwa::SetWebSiteBase(server_.BaseUrl());
    kiwa::SetUi(&ui_);
    kiwa::ProductTitle = "キワ３";
    kiwa::HelpFileName = "kiwa3help.txt";
    kiwa::ProgramFolder = "c:\\prog";
    // The date here is what the local help is compared with; it matches the mark in served_.
    WriteFile(folder_.Path() / "site" / "sorakaze" / "set.ini",
              "[キワ３]\r\nver=30131\r\nhelphizuke=20250301\r\n");
    WriteFile(folder_.Path() / "site" / "sorakaze" / "kiwa3" / "kiwa3help.txt", served_);
  }
  // The globals outlive the fixture. SetUi holds a pointer to ui_, so it must be withdrawn before
  // that member is destroyed.
  ~HelpUpdateTest() override {
    kiwa::SetWebSiteBase("");
    kiwa::SetUi(nullptr);
    kiwa::ProductTitle.clear();
    kiwa::HelpFileName.clear();
    kiwa::ProgramFolder.clear();
    kiwa::SettingsText.clear();
  }
  fs::path localHelp() const { return folder_.DriveC() / "prog" / "kiwa3help.txt"; }

  // Must be declared before server_, which is constructed from its path.
  TempFolder folder_;
  LoopbackHttpServer server_;
  ScriptedUi ui_;
  // The last two bytes are not valid UTF-8, so any text conversion on the way to disk would break
  // the comparison. Being a member, the text is ready before the constructor body writes it to the
  // site.
  const std::string served_ = "●更新日付=20250301\r\n新しい本文\r\n\xfe\xff";
};

// The local date 20240101 is older than 20250301, so every case asks first. A refusal ends after
// that one box, and a failed fetch reports the failure and leaves the old text byte for byte.
TEST_F(HelpUpdateTest, ANewerHelpReplacesTheLocalOneOnlyWhenItCameWhole) {
  const std::string local = "●更新日付=20240101\r\n古い本文\r\n";
  struct Case {
    const char* name;
    const char* folder;  // [定義] severph: where the help text is fetched
    bool answerYes;
    std::vector<std::string> boxes;
    bool replaced;
  } cases[] = {
      {"served", "kiwa3", true, {"ヘルプの更新をしますか", "ヘルプの更新が完了しました。"}, true},
      {"declined", "kiwa3", false, {"ヘルプの更新をしますか"}, false},
      {"not found",
       "gone",
       true,
       {"ヘルプの更新をしますか", "ヘルプの更新に失敗しました。"},
       false},
      {"redirected to a missing file",
       "../redirect/sorakaze/gone",
       true,
       {"ヘルプの更新をしますか", "ヘルプの更新に失敗しました。"},
       false},
      {"cut off",
       "../drop/300",
       true,
       {"ヘルプの更新をしますか", "ヘルプの更新に失敗しました。"},
       false},
  };
  for (const Case& c : cases) {
    // Restore the old help each round, since a successful case has replaced it.
    WriteFile(localHelp(), local);
    kiwa::SettingsText = std::string("[定義]\r\nseverph=") + c.folder + "\r\n";
    ui_.boxes.clear();
    ui_.answers = {c.answerYes ? kiwa::TBoxAnswer::kYes : kiwa::TBoxAnswer::kNo};
    kiwa::UpdateHelpText();
    EXPECT_EQ(ui_.boxes, c.boxes) << c.name;
    EXPECT_EQ(ReadFile(localHelp()), c.replaced ? served_ : local) << c.name;
    // List the folder to prove that neither success nor failure leaves a partial or temporary file
    // beside the help.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.DriveC() / "prog")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kiwa3help.txt"}) << c.name;
  }
}

// Equal dates do not count as newer, and an unreachable site gives the same message as a current
// help, with no error box.
TEST_F(HelpUpdateTest, ACurrentHelpOrNoVersionFileSaysTheHelpIsCurrent) {
  kiwa::SettingsText = "[定義]\r\nseverph=kiwa3\r\n";
  WriteFile(localHelp(), "●更新日付=20250301\r\n");
  kiwa::UpdateHelpText();
  // The site cannot be reached: nothing newer is known.
  WriteFile(localHelp(), "●更新日付=20240101\r\n");
  kiwa::SetWebSiteBase("http://127.0.0.1:1/");
  kiwa::UpdateHelpText();
  // The boxes were not cleared between the two calls, so one message from each is expected.
  EXPECT_EQ(ui_.boxes, (std::vector<std::string>{"ヘルプは最新です。", "ヘルプは最新です。"}));
  EXPECT_EQ(ReadFile(localHelp()), "●更新日付=20240101\r\n");
  // Without a local help text any help on the site is newer.
  kiwa::SetWebSiteBase(server_.BaseUrl());
  fs::remove(localHelp());
  ui_.boxes.clear();
  // No answer is scripted for this call; the expected boxes and file show that the question is
  // then taken as yes.
  kiwa::UpdateHelpText();
  EXPECT_EQ(ui_.boxes,
            (std::vector<std::string>{"ヘルプの更新をしますか", "ヘルプの更新が完了しました。"}));
  EXPECT_EQ(ReadFile(localHelp()), served_);
}

}  // namespace
}  // namespace kiwa_test
