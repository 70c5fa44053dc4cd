// The program's table mm_t: its helpers in the program folder of the local edition (and back at
// the data set afterwards, also after an error), today's alarms, the once-a-day start-up
// schedule, and the same path on the server edition.
#include "app/core/mm_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/clock.h"
#include "app/core/fake_clock.h"
#include "app/core/startup_schedule.h"
#include "app/core/string_helpers.h"
#include "app/core/today_alarms.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

using kiwa::AD4;

// The day and the time of day are encoded separately and added into one value.
kura::TDateTime At(int hours, int minutes) {
  kura::TDateTime day = 0, time = 0;
  kura::TryEncodeDate(2026, 12, 15, day);
  kura::TryEncodeTime(hours, minutes, 0, 0, time);
  return day + time;
}

// Gives each test an mm_t table and a fixed present of 15 December 2026, 09:15. The globals set or
// filled here would carry over into later tests, so the destructor resets them.
class MmTableTest : public AppDataTest {
 protected:
  explicit MmTableTest(bool remote = false) : AppDataTest(remote), clock_(At(9, 15)) {
    kiwa::SetClock(&clock_);
    // Today is held here as well as in the clock, so both must name the same day. The schedule
    // tests later move on by changing this number alone.
    kiwa::TodayInt = 20261215;
    // With 0 no alarm counts as rung yet; a value left by another test could hide alarms.
    kiwa::AlarmsRungUpTo = 0;
    makeMmTable();
  }
  ~MmTableTest() override {
    kiwa::SetClock(nullptr);
    kiwa::TodayInt = 0;
    kiwa::TodayAlarms.clear();
    kiwa::AlarmTimes.clear();
    kiwa::AlarmsRungUpTo = 0;
    kiwa::DataRoot.clear();
  }
  // The memo goes in as a parameter, while the names are written into the statement through
  // QuotedText, which a name such as O'Neil needs. The select column is quoted because the word is
  // an SQL keyword.
  void addAlarm(const std::string& syu, int date, int time, const std::string& dataName, int id,
                const std::string& memo) {
    kiwa::MmExecMemo(
        "INSERT INTO mm_t (syu, hizuke, gikoku, \"select\", datamei, id, memo) "
        "VALUES (" +
            kiwa::QuotedText(syu) + ", " + std::to_string(date) + ", " + std::to_string(time) +
            ", 1, " + kiwa::QuotedText(dataName) + ", " + std::to_string(id) + ", :memo)",
        memo);
  }

  kiwa::TFakeClock clock_;
};

TEST_F(MmTableTest, HelpersWorkInTheProgramFolderAndReturnToTheDataSet) {
  // The apostrophe checks that the helpers quote the data set's name in their statements.
  kiwa::DataName = "O'Neil";
  addAlarm("データ", 20261215, 930, "O'Neil", 7, "");
  addAlarm("データ", 20261215, 930, "other", 7, "");
  kiwa::MmExecMemo("INSERT INTO mm_t (syu, chk, memo) VALUES ('autobackup', false, :memo)", "");
  // The helpers have switched folders by now. That the data module is back here, and that mm_t.dat
  // lies in the program folder and not in the data folder, shows both halves of the switch.
  EXPECT_EQ(directory(), kiwa::DataPath);
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "program" / "mm_t.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "data" / "mm_t.dat"));

  // A row that is not found gives 0 instead of an error, both for an id and for a number read from
  // a column.
  EXPECT_GT(kiwa::MmIdnoOf(7), 0);
  EXPECT_EQ(kiwa::MmIdnoOf(8), 0);
  EXPECT_EQ(kiwa::MmReadNumber("データ", "gikoku"), 930);
  EXPECT_EQ(kiwa::MmReadNumber("カレンダー", "hizuke"), 0);
  // The row being edited does not take its own slot; a second one does.
  EXPECT_FALSE(kiwa::AlarmSlotTaken(20261215, 930, "O'Neil"));
  EXPECT_TRUE(kiwa::AlarmSlotTaken(20261215, 930, ""));
  // The autobackup row exists but its chk is false, so nothing is due until the marking statement
  // has run.
  EXPECT_FALSE(kiwa::AutoBackupDue());
  kiwa::MmExecMemo(kiwa::kMarkAutoBackupSql, "");
  EXPECT_TRUE(kiwa::AutoBackupDue());
  EXPECT_TRUE(kiwa::MmDataExists("SELECT * FROM mm_t WHERE syu='autobackup'"));

  // The old text shows that a missing row empties the memo and does not just leave it alone.
  std::string memo = "old";
  EXPECT_FALSE(kiwa::MmReadMemo("SELECT * FROM mm_t WHERE syu='カレンダー'", memo));
  EXPECT_EQ(memo, "");
  // The memo has a line break and Japanese text, and must come back exactly as it was stored.
  kiwa::MmExecMemo("INSERT INTO mm_t (syu, memo) VALUES ('カレンダー', :memo)",
                   "[2026]\r\n1215=記念日");
  EXPECT_TRUE(kiwa::MmReadMemo("SELECT * FROM mm_t WHERE syu='カレンダー'", memo));
  EXPECT_EQ(memo, "[2026]\r\n1215=記念日");
  EXPECT_EQ(directory(), kiwa::DataPath);

  // A failing statement still leaves the data module on the data set.
  EXPECT_THROW(kiwa::MmExecMemo("UPDATE nosuch SET memo=:memo", ""), kura::Exception);
  EXPECT_EQ(directory(), kiwa::DataPath);
  EXPECT_THROW(kiwa::MmDataExists("SELECT * FROM nosuch"), kura::Exception);
  EXPECT_EQ(directory(), kiwa::DataPath);
}

// The order is by data set name, then by time: A at 930, A at 1000, B at 930. AlarmTimes follows
// that order with four-digit times, so it is not sorted by time as a whole.
TEST_F(MmTableTest, TodaysAlarmsLaterThanNowInDataSetOrder) {
  addAlarm("データ", 20261215, 930, "B", 2, "");
  addAlarm("簡単", 20261215, 1000, "A", 0, "電話する");
  addAlarm("データ", 20261215, 930, "A", 1, "");
  addAlarm("データ", 20261215, 915, "A", 3, "");   // this minute: rung already
  addAlarm("データ", 20261214, 1200, "A", 4, "");  // another day
  // This row is for today and later than now, but its kind is not an alarm, so it must not appear
  // in the list.
  kiwa::MmExecMemo(
      "INSERT INTO mm_t (syu, hizuke, gikoku, memo) VALUES ('起動時', 20261215, 1300, :memo)", "");
  kiwa::LoadTodayAlarms();
  EXPECT_EQ(kiwa::AlarmTimes, "0930,1000,0930");
  std::vector<std::string> alarms;
  for (const kiwa::ArarmType& alarm : kiwa::TodayAlarms) {
    alarms.push_back(alarm.datamei + " " + alarm.syu + " " + std::to_string(alarm.gikoku) + " " +
                     std::to_string(alarm.id) + " " + alarm.memo + (alarm.simple ? " simple" : "") +
                     " " + std::to_string(alarm.select));
  }
  // The two blanks before the last number surround an empty memo. The 簡単 row is the one marked
  // simple.
  EXPECT_EQ(alarms,
            (std::vector<std::string>{"A データ 930 1  1", "A 簡単 1000 0 電話する simple 1",
                                      "B データ 930 2  1"}));
  EXPECT_EQ(directory(), kiwa::DataPath);
  // A reload keeps the alarms that have not rung, also when their minute has passed.
  clock_.Advance(16 * 60 * 1000);  // 09:31
  // Picking by the present time alone would lose both 0930 alarms here.
  kiwa::LoadTodayAlarms();
  EXPECT_EQ(kiwa::AlarmTimes, "0930,1000,0930");
}

// Two data sets of DataRoot, each with its field definitions and today's records.
class StartupScheduleTest : public MmTableTest {
 protected:
  // Set A renames namae1 to 氏名 and switches tel1 off, while B keeps the standard name 名前. The
  // expected text shows which definition was used for which set.
  StartupScheduleTest() {
    kiwa::DataRoot = folderPath("sets");
    makeDataSet("A",
                "namae1=規定=名前,名称=氏名,起動時=1\r\nmemo1=規定=メモ,起動時=1\r\n"
                "timeline=規定=日付,起動時=1\r\ntel1=規定=電話,起動時=0");
    makeDataSet("B", "namae1=規定=名前,起動時=1");
  }
  void makeDataSet(const std::string& name, const std::string& block) {
    std::filesystem::create_directories(folder_.Path() / "sets" / name);
    // Tables are created in the folder the data module is on, so it is moved to the new set first
    // and back to the usual one at the end.
    AD4->dataphhenko(kiwa::DataRoot + "\\" + name);
    makeSetTable();
    AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno INTEGER, timeline INTEGER, delchk BOOLEAN, "
        "namae1 VARCHAR(40), tel1 VARCHAR(20), memo1 MEMO)");
    // The field definitions are stored as one memo between [1] and [END], the same form that
    // FlaggedFields is given below.
    ASSERT_TRUE(
        AD4->ParamdataSave("INSERT INTO set_t (KEY, S, MEMO1) VALUES ('定義設定', 'PC-9', :m)", "m",
                           {"[1]\r\n" + block + "\r\n[END]"}));
    AD4->dataphhenko(kiwa::DataPath);
  }
  // Every record gets 03 as its tel1. The field is not flagged, so that number must not turn up in
  // the schedule.
  void addRecord(const std::string& dataSet, int date, bool trash, const std::string& name,
                 const std::string& memo) {
    AD4->dataphhenko(kiwa::DataRoot + "\\" + dataSet);
    ASSERT_TRUE(AD4->ParamdataSave(
        "INSERT INTO yotei_t (idno, timeline, delchk, namae1, tel1, memo1) VALUES (1, " +
            std::to_string(date) + ", " + kiwa::BoolToWord(trash) + ", :n, '03', :m)",
        "n,m", {name, memo}));
    AD4->dataphhenko(kiwa::DataPath);
  }
};

TEST_F(StartupScheduleTest, BuiltOnceADayFromTheFlaggedFields) {
  // namae1 is dropped because its ｱﾗｰﾑ is 0, and x y although its flag is 1, since its name
  // contains a blank.
  EXPECT_EQ(kiwa::FlaggedFields(
                "[1]\r\nnamae1=起動時=1,ｱﾗｰﾑ=0\r\ntel1=ｱﾗｰﾑ=1\r\nx y=ｱﾗｰﾑ=1\r\n[END]", "ｱﾗｰﾑ"),
            "tel1");
  // Of the four records of A only this one adds text: the others are in the trash, from yesterday,
  // or have nothing in their flagged text fields.
  addRecord("A", 20261215, false, "山田", "持ち物\r\n傘");
  addRecord("A", 20261215, true, "ゴミ箱", "");
  addRecord("A", 20261214, false, "昨日", "");
  addRecord("A", 20261215, false, "", "");
  addRecord("B", 20261215, false, "O'Neil", "");
  std::string text = "old";
  kiwa::StartupScheduleText("A,B", text);
  // A one-line field is written as name = value, and a memo as its name in brackets with the text
  // below it. A blank line separates the data sets. The date is flagged in A but not spoken of.
  EXPECT_EQ(text, "氏名 = 山田\r\n[メモ]\r\n持ち物\r\n傘\r\n\r\n名前 = O'Neil");
  EXPECT_EQ(directory(), kiwa::DataPath);
  // The second call on the same day gives an empty text, because the date of the last build is
  // kept in the 起動時 row.
  kiwa::StartupScheduleText("A,B", text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(kiwa::MmReadNumber("起動時", "hizuke"), 20261215);
  // The next day it is built again, in the same row.
  kiwa::TodayInt = 20261216;
  addRecord("B", 20261216, false, "翌日", "");
  kiwa::StartupScheduleText("A,B", text);
  EXPECT_EQ(text, "名前 = 翌日");
  EXPECT_TRUE(kiwa::MmDataExists("SELECT * FROM mm_t WHERE syu='起動時' and hizuke=20261216"));
  int rows = 0;
  // The count runs directly on the data module, so it needs OnMmTable to be where mm_t is. One row
  // means the date was updated and no second row added.
  kiwa::OnMmTable([&] { rows = AD4->SQLCOUNT("SELECT * FROM mm_t WHERE syu='起動時'"); });
  EXPECT_EQ(rows, 1);

  // A data set that cannot be read raises, and the data module is back on the data set.
  kiwa::TodayInt = 20261217;
  // The folder exists but holds no tables, so the build fails on the second set, after A has been
  // read.
  std::filesystem::create_directories(folder_.Path() / "sets" / "empty");
  EXPECT_THROW(kiwa::StartupScheduleText("A,empty", text), kura::Exception);
  EXPECT_EQ(directory(), kiwa::DataPath);
  // The stored date is still the 16th, so the failed day is not recorded as built.
  EXPECT_EQ(kiwa::MmReadNumber("起動時", "hizuke"), 20261216);
}

// The server edition keeps mm_t in its database: nothing is switched.
class MmTableRemoteTest : public MmTableTest {
 protected:
  MmTableRemoteTest() : MmTableTest(true) {}
};

// Runs the same helpers as the local tests and expects the directory to be the same before and
// after.
TEST_F(MmTableRemoteTest, HelpersRunOnTheServersDatabase) {
  const std::string folder = directory();
  kiwa::MmExecMemo("INSERT INTO mm_t (syu, chk, memo) VALUES ('autobackup', true, :memo)", "");
  EXPECT_TRUE(kiwa::AutoBackupDue());
  addAlarm("簡単", 20261215, 1000, "", 0, "会議");
  kiwa::LoadTodayAlarms();
  EXPECT_EQ(kiwa::AlarmTimes, "1000");
  std::string text = "old";
  // With no data sets the text is empty, yet the day is still recorded as done.
  kiwa::StartupScheduleText("", text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(kiwa::MmReadNumber("起動時", "hizuke"), 20261215);
  EXPECT_EQ(directory(), folder);
  // Here mm_t.dat lies in the data folder, the reverse of the local edition.
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "data" / "mm_t.dat"));
}

}  // namespace
}  // namespace kiwa_test
