// What follows a change of records: the backup marked due, the list of dates stale, and in the
// server edition the change notice in the settings rows of the other computers only.
#include "app/core/data_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/mm_table.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

// Runs each test once as the server edition (true) and once as the local one. The computer name
// holds a quote, so the notice statement works only if it doubles it.
class DataChangesTest : public AppDataTest, public ::testing::WithParamInterface<bool> {
 protected:
  DataChangesTest() : AppDataTest(GetParam()) {
    kiwa::ComputerName = "O'Neil";
    makeSetTable();
    makeMmTable();
    // Three rows share the notice's key, one of them this computer's own; the fourth has another
    // key and must stay untouched.
    kiwa::AD4->SQLExec(
        "INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'O''Neil', '')\r\n"
        "INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC-2', '')\r\n"
        "INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC-3', '')\r\n"
        "INSERT INTO set_t (KEY, S, S1) VALUES ('sever', 'PC-2', '')");
    // The backup mark and the stale flag both start as false, so a true found later comes from the
    // call under test.
    kiwa::MmExecMemo("INSERT INTO mm_t (syu, chk, memo) VALUES ('autobackup', false, :memo)", "");
    kiwa::DataDatesStale = false;
  }
  // The flag is global and outlives the test, so it goes back to stale.
  ~DataChangesTest() override { kiwa::DataDatesStale = true; }

  // The sort puts sever first and this computer's row second, so PC-2 is at index 2 and PC-3 at
  // index 3.
  std::vector<std::string> notices() {
    return rows("SELECT KEY, S, S1 FROM set_t ORDER BY KEY, S");
  }
};

TEST_P(DataChangesTest, MarksTheBackupAndTheDatesAndNotifiesOnlyTheOtherComputersOfAServer) {
  EXPECT_EQ(kiwa::ChangeNoticeSql("貼り付け", "O'Neil"),
            "UPDATE SET_T SET S1='貼り付け' WHERE key='定義設定' AND S<>'O''Neil'");
  EXPECT_FALSE(kiwa::AutoBackupDue());
  kiwa::DataChanged(kiwa::kNoticePaste);
  EXPECT_TRUE(kiwa::AutoBackupDue());
  EXPECT_TRUE(kiwa::DataDatesStale);
  const std::string word = GetParam() ? "貼り付け" : "";
  EXPECT_EQ(notices(),
            (std::vector<std::string>{"sever|PC-2|", "定義設定|O'Neil|", "定義設定|PC-2|" + word,
                                      "定義設定|PC-3|" + word}));
  // No word: no notice, but the backup and the dates are still marked.
  kiwa::DataDatesStale = false;
  kiwa::DataChanged("");
  EXPECT_TRUE(kiwa::DataDatesStale);
  // The earlier word is still there: an empty word does not clear a notice.
  EXPECT_EQ(notices()[2], "定義設定|PC-2|" + word);
}

TEST_P(DataChangesTest, AFailingBackupMarkStillNotifiesAndThenRaises) {
  // Without mm_t the backup mark cannot be written, which forces the error.
  kiwa::OnMmTable([] { kiwa::AD4->NonComitSQLExec("DROP TABLE mm_t"); });
  try {
    kiwa::DataChanged(kiwa::kNoticeCut);
    FAIL() << "no error raised";
  } catch (const kura::Exception& error) {
    EXPECT_EQ(error.Message().rfind(kiwa::kRolledBackPrefix, 0), 0u) << error.Message();
  }
  EXPECT_TRUE(kiwa::DataDatesStale);
  // The error came out only after the notice was written.
  EXPECT_EQ(notices()[3], GetParam() ? "定義設定|PC-3|切り取り" : "定義設定|PC-3|");
}

INSTANTIATE_TEST_SUITE_P(Editions, DataChangesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Server") : std::string("Local");
                         });

}  // namespace
}  // namespace kiwa_test
