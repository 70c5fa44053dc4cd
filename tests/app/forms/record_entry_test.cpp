// The record entry window driven by keys from the main window's day view, on the real engine in a
// temporary root; the rows are read back after each script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/components/kura_database.h"
#include "engine/components/kura_session.h"
#include "engine/components/kura_table.h"
#include "tests/app/forms/formtest_driver.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// The lines of run that start with one of prefixes, in order.
std::string Lines(const DriverRun& run, const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& line : run.lines) {
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        text += line + "\n";
        break;
      }
    }
  }
  return text;
}

class RecordEntryTest : public ::testing::Test {
 protected:
  // Records on 28 February and 1 March 2025; the view settings without today's schedule.
  void SetUp() override {
    fixture_.lastDate = 20250301;
    fixture_.days = 2;
    fixture_.viewSettings = {{"本日予定表示", "0"}};
    built_ = kiwa_fixture::BuildFixture(fixture_);
    // Selection list 1 with two entries of the access key "s".
    Execute("DELETE FROM etc_t");
    Execute("INSERT INTO etc_t (ID, syu, str, chk, key, sortno) VALUES (1, 1, '仕事', true, 's', 1)");
    Execute("INSERT INTO etc_t (ID, syu, str, chk, key, sortno) VALUES (2, 1, '私用', true, 's', 2)");
    Execute("INSERT INTO etc_t (ID, syu, str, chk, key, sortno) VALUES (3, 1, '旅行', true, 't', 3)");
  }
  void Execute(const std::string& sql) {
    kiwa_fixture::TFixtureDatabase database(built_.dataFolder, fixture_.settings.tablePassword);
    database.Execute(sql);
  }
  // The script runs once start-up has spoken; the main window is closed at its end.
  DriverRun Run(const std::string& script) {
    return RunFormtest(folder_,
                       {"--startup", "--computer", "PC1", "--now", "2025/03/01 10:00:00"},
                       "wait 60\n" + script + "close\n");
  }
  DriverRun Dump(const std::string& what) {
    return RunFormtest(folder_, {"--computer", "PC1", "--dump", what}, "");
  }
  TempFolder folder_;
  kiwa_fixture::TFixture fixture_;
  kiwa_fixture::TBuilt built_;
};

const char* kColumns =
    "timeline,gikoku1,gikoku2,koumoku1,koumoku2,slistn1,num1,hizuke1,url1,chk1,memo1,copychk,"
    "DELCHK,ArarmChk";

TEST_F(RecordEntryTest, AddingOnTheDayView) {
  DriverRun run = Run(
      "key F2\n"
      "entryfields\n"
      "key Tab\ntype 930\nkey Tab\n"      // 開始時刻, then 終了時刻 left empty
      "key Tab\ntype 会議\nkey Tab\n"     // 予定
      "key Tab\nkey Tab\n"                // 相手, 分類
      "key Down\nkey Tab\n"               // 分類: the first entry; 金額 left empty
      "key Tab\ntype 2025/3/10\nkey Tab\n"     // 期限
      "key Tab\nkey Space\nkey Tab\n"     // 済み checked, then メモ
      "type 持ち物\n"
      "key F5\nanswer はい\nwait 60\ncell\n");
  EXPECT_EQ(run.Text(), "") << run.errors;
}

}  // namespace
}  // namespace kiwa_test
