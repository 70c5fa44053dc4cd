// Ringing the pending alarms on the real engine with a fake clock: which alarms a tick takes (none
// lost, none twice, none from before the start, across midnight and long jumps), the box's caption
// and text with the fields a data set flags for alarms, the sounds before the box, and the choice
// lists of the alarm windows.
#include "app/core/alarm_ring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/alarm_choices.h"
#include "app/core/app_settings.h"
#include "app/core/clock.h"
#include "app/core/fake_clock.h"
#include "app/core/mm_table.h"
#include "app/core/string_helpers.h"
#include "app/core/today_alarms.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

using kiwa::AD4;

kura::TDateTime At(int day, int hours, int minutes) {
  kura::TDateTime date = 0, time = 0;
  kura::TryEncodeDate(2026, 12, day, date);
  kura::TryEncodeTime(hours, minutes, 0, 0, time);
  return date + time;
}

// Writes sounds and boxes, in order, to one list; a box may run work while it is open.
class RingLog : public ScriptedUi, public kura::IAudio {
 public:
  kiwa::TBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                              kiwa::TBoxButtons buttons) override {
    log.push_back("box " + caption + " | " + text);
    if (whileOpen) whileOpen();
    return ScriptedUi::MessageBox(text, caption, buttons);
  }
  void Play(const std::string& fileName) override { log.push_back("sound " + fileName); }
  void Stop() override {}

  std::vector<std::string> log;
  std::function<void()> whileOpen;
};

class AlarmRingTest : public AppDataTest {
 protected:
  AlarmRingTest() : clock_(At(15, 9, 15)) {
    kiwa::SetClock(&clock_);
    kiwa::SetUi(&log_);
    kiwa::SetAudio(&log_);
    kiwa::AlarmsRungUpTo = 0;
    kiwa::DataRoot = folderPath("sets");
    makeMmTable();
  }
  ~AlarmRingTest() override {
    kiwa::SetAudio(nullptr);
    kiwa::SetClock(nullptr);
    kiwa::AlarmsRungUpTo = 0;
    kiwa::TodayAlarms.clear();
    kiwa::AlarmTimes.clear();
    kiwa::DataRoot.clear();
  }
  void addAlarm(const std::string& syu, int date, int time, const std::string& dataName, int id,
                const std::string& memo, int select = 0, const std::string& wave = "") {
    kiwa::MmExecMemo(
        "INSERT INTO mm_t (syu, hizuke, gikoku, \"select\", wave, datamei, id, memo) "
        "VALUES (" +
            kiwa::QuotedText(syu) + ", " + std::to_string(date) + ", " + std::to_string(time) +
            ", " + std::to_string(select) + ", " + kiwa::QuotedText(wave) + ", " +
            kiwa::QuotedText(dataName) + ", " + std::to_string(id) + ", :memo)",
        memo);
  }
  // A data set of DataRoot with field definitions (block [1]) and records (idno, name, memo).
  void makeDataSet(const std::string& name, const std::string& block,
                   const std::vector<std::tuple<int, std::string, std::string>>& records) {
    std::filesystem::create_directories(folder_.Path() / "sets" / name);
    AD4->dataphhenko(kiwa::DataRoot + "\\" + name);
    makeSetTable();
    AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno INTEGER, timeline INTEGER, namae1 VARCHAR(40), "
        "tel1 VARCHAR(20), memo1 MEMO)");
    ASSERT_TRUE(
        AD4->ParamdataSave("INSERT INTO set_t (KEY, S, MEMO1) VALUES ('定義設定', 'PC-9', :m)", "m",
                           {"[1]\r\n" + block + "\r\n[END]"}));
    for (const auto& [idno, person, memo] : records) {
      ASSERT_TRUE(
          AD4->ParamdataSave("INSERT INTO yotei_t (idno, timeline, namae1, tel1, memo1) "
                             "VALUES (" +
                                 std::to_string(idno) + ", 20261215, :n, '03-1', :m)",
                             "n,m", {person, memo}));
    }
    AD4->dataphhenko(kiwa::DataPath);
  }
  // The due alarms of one tick after moving the clock to day/hours:minutes:seconds, as
  // "datamei hhnn" items.
  std::string tickAt(int day, int hours, int minutes, int seconds = 0) {
    const double target = At(day, hours, minutes) + seconds / 86400.0;
    clock_.Advance(static_cast<int64_t>((target - clock_.Now()) * 86400000.0 + 0.5));
    std::string due;
    for (const kiwa::ArarmType& alarm : kiwa::TakeDueAlarms()) {
      due += (due.empty() ? "" : ",") + alarm.datamei + " " + kiwa::PadNumber(alarm.gikoku, "0", 4);
    }
    return due;
  }

  kiwa::TFakeClock clock_;
  RingLog log_;
};

TEST_F(AlarmRingTest, EachAlarmRingsOnceAtTheFirstTickOfItsMinuteOrAfter) {
  addAlarm("データ", 20261215, 915, "A", 1, "");  // the start-up minute: before the program
  addAlarm("データ", 20261215, 900, "A", 1, "");  // earlier today
  addAlarm("データ", 20261215, 930, "B", 2, "");
  addAlarm("簡単", 20261215, 930, "A", 0, "");
  addAlarm("簡単", 20261215, 1000, "A", 0, "");
  addAlarm("簡単", 20261215, 1130, "A", 0, "");
  addAlarm("簡単", 20261215, 2359, "A", 0, "");
  addAlarm("簡単", 20261216, 0, "A", 0, "");
  addAlarm("簡単", 20261216, 700, "A", 0, "");
  addAlarm("簡単", 20261218, 800, "A", 0, "");
  addAlarm("起動時", 20261215, 1000, "", 0, "");
  EXPECT_EQ(tickAt(15, 9, 15, 30), "");  // nothing before the first load
  kiwa::LoadTodayAlarms();
  EXPECT_EQ(kiwa::AlarmTimes, "0930,1000,1130,2359,0930");
  struct Step {
    int day, hours, minutes, seconds;
    const char* due;
  } steps[] = {
      {15, 9, 29, 59, ""},
      {15, 9, 30, 0, "A 0930,B 0930"},
      {15, 9, 30, 59, ""},  // the same minute again
      {15, 9, 31, 0, ""},
      // The clock jumps (the computer slept): everything passed rings once, in list order.
      {15, 23, 59, 30, "A 1000,A 1130,A 2359"},
      // Across midnight the new day's alarms join.
      {16, 0, 0, 1, "A 0000"},
      {16, 6, 0, 0, ""},
      // Days later: the days between ring, the day of the clock joins.
      {18, 8, 0, 0, "A 0700,A 0800"},
      {18, 9, 0, 0, ""},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(tickAt(step.day, step.hours, step.minutes, step.seconds), step.due)
        << step.day << " " << step.hours << ":" << step.minutes;
  }
  EXPECT_TRUE(kiwa::TodayAlarms.empty());
  EXPECT_EQ(kiwa::AlarmTimes, "");
  // A reload after ringing brings none of them back.
  kiwa::LoadTodayAlarms();
  EXPECT_TRUE(kiwa::TodayAlarms.empty());
}

// While the box of one alarm is open the next one falls due: it stays pending, also through the
// reload after the box, and rings at the first tick after.
TEST_F(AlarmRingTest, AnAlarmDueWhileTheBoxIsOpenRingsAtTheNextTick) {
  addAlarm("簡単", 20261215, 930, "", 0, "会議");
  addAlarm("簡単", 20261215, 931, "", 0, "電話");
  kiwa::LoadTodayAlarms();
  clock_.Advance(15 * 60 * 1000);
  log_.whileOpen = [this] {
    log_.whileOpen = nullptr;
    clock_.Advance(5 * 60 * 1000);
  };
  kiwa::RingAlarms(kiwa::TakeDueAlarms());
  EXPECT_EQ(kiwa::AlarmTimes, "0931");
  kiwa::RingAlarms(kiwa::TakeDueAlarms());
  kiwa::RingAlarms(kiwa::TakeDueAlarms());
  EXPECT_EQ(log_.log,
            (std::vector<std::string>{"box 09時30分 簡単アラーム | [メッセージ]\r\n会議",
                                      "box 09時35分 簡単アラーム | [メッセージ]\r\n電話"}));
}

TEST_F(AlarmRingTest, TheBoxShowsTheFlaggedFieldsAndTheSoundsComeFirst) {
  makeDataSet("家庭",
              "namae1=規定=名前,名称=氏名,ｱﾗｰﾑ=1\r\nmemo1=規定=メモ,ｱﾗｰﾑ=1\r\ntel1=規定=電話",
              {{5, "山田", "持ち物\r\n傘"}, {6, "", ""}});
  makeDataSet("O'Neil", "tel1=規定=電話,ｱﾗｰﾑ=1", {{5, "x", ""}});
  std::filesystem::create_directories(folder_.Path() / "program" / "wave");
  for (const char* name : {"a.wav", "b.wav"}) {
    std::ofstream(folder_.Path() / "program" / "wave" / name) << "RIFF";
  }
  std::ofstream(folder_.Path() / "program" / "outside.wav") << "RIFF";
  const std::string wave = kiwa::ProgramFolder + "\\wave\\";
  // Each case on a day of its own, at 09:30.
  int date = 20261215;
  struct Case {
    const char* name;
    std::function<void()> add;
    std::vector<std::string> log;
  } cases[] = {
      {"one data alarm",
       [&] { addAlarm("データ", date, 930, "家庭", 5, "", 1, "a.wav"); },
       {"sound " + wave + "a.wav",
        "box 09時30分 データアラーム | 氏名 = 山田\r\n[メモ]\r\n持ち物\r\n傘"}},
      {"a simple alarm without text, sound only, no sound for dialog only",
       [&] {
         addAlarm("簡単", date, 930, "", 0, "", 2, "b.wav");
         addAlarm("簡単", date, 930, "", 0, "x", 0, "a.wav");
       },
       {"sound " + wave + "b.wav",
        "box 09時30分 複数アラーム | [メッセージ]\r\n設定なし\r\n\r\n[メッセージ]\r\nx"}},
      {"several data sets, a record without values, a missing record, missing and stray sounds",
       [&] {
         addAlarm("データ", date, 930, "家庭", 6, "", 1, "missing.wav");
         addAlarm("データ", date, 930, "家庭", 99, "", 1, "..\\outside.wav");
         addAlarm("データ", date, 930, "O'Neil", 5, "", 1, "b.wav");
         addAlarm("データ", date, 930, "..\\家庭", 5, "", 1, "a.wav");
       },
       {"sound " + wave + "a.wav", "sound " + wave + "b.wav",
        "box 09時30分 複数アラーム | \r\n\r\n電話 = 03-1\r\n\r\n\r\n\r\n"}},
  };
  for (Case& c : cases) {
    c.add();
    kiwa::AlarmsRungUpTo = 0;
    tickAt(date % 100, 9, 29);
    kiwa::LoadTodayAlarms();
    clock_.Advance(60 * 1000);
    log_.log.clear();
    kiwa::RingAlarms(kiwa::TakeDueAlarms());
    EXPECT_EQ(log_.log, c.log) << c.name;
    EXPECT_EQ(directory(), kiwa::DataPath) << c.name;
    ++date;
  }
}

// The wave list offers the wave files of the program's Wave folder in name order; the kinds with
// sound are offered only when there is a wave file.
TEST(AlarmChoices, WavesAndKinds) {
  TempFolder folder;
  kiwa::ProgramFolder = "c:\\prog";
  const kiwa::TChoiceList none = kiwa::WaveChoices("a.wav");
  EXPECT_EQ(none.items, std::vector<std::string>{"設定なし"});
  EXPECT_EQ(none.chosen, 0);
  const kiwa::TChoiceList onlyDialog = kiwa::AlarmKindChoices(none, 2);
  EXPECT_EQ(onlyDialog.items, std::vector<std::string>{"ダイアログのみ"});
  EXPECT_EQ(onlyDialog.chosen, 0);

  std::filesystem::create_directories(folder.DriveC() / "prog" / "Wave" / "sub.wav");
  for (const char* name : {"b.wav", "A.WAV", "notes.txt", "c.wav.bak"}) {
    std::ofstream(folder.DriveC() / "prog" / "Wave" / name) << "x";
  }
  const kiwa::TChoiceList waves = kiwa::WaveChoices("b.wav");
  EXPECT_EQ(waves.items, (std::vector<std::string>{"設定なし", "A.WAV", "b.wav", "c.wav.bak"}));
  EXPECT_EQ(waves.chosen, 2);
  EXPECT_EQ(kiwa::WaveChoices("gone.wav").chosen, 0);
  const std::vector<std::string> kinds = {"ダイアログのみ", "WAVEとダイアログ", "WAVEを鳴らす"};
  for (auto [current, chosen] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}}) {
    const kiwa::TChoiceList list = kiwa::AlarmKindChoices(waves, current);
    EXPECT_EQ(list.items, kinds);
    EXPECT_EQ(list.chosen, chosen) << current;
  }
  kiwa::ProgramFolder.clear();
}

}  // namespace
}  // namespace kiwa_test
