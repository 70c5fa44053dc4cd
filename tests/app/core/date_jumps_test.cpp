// The date jumps: the date an answer of the jump dialog gives, and the walk over the dates that
// hold records on the real engine (locally and on the server), with the list rebuilt only when
// the records, the data set or the listed result changed.
#include "app/core/date_jumps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/AVoiceUnit_K.h"
#include "app/core/change_notice_poll.h"
#include "app/core/clock.h"
#include "app/core/data_changes.h"
#include "app/core/deferred_speech.h"
#include "app/core/fake_clock.h"
#include "app/core/view_settings.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

TEST(JumpAnswerTest, DateOfEachAnswer) {
  struct Case {
    int kind;
    const char* answer;
    int32_t expected;
  };
  const Case cases[] = {
      {kiwa::kJumpByDays, "10", 20250311},
      {kiwa::kJumpByDays, "-7", 20250222},
      {kiwa::kJumpByDays, "-365", 20240301},
      {kiwa::kJumpByDays, "0", 20250301},
      // No number: nothing to jump to, and no error escapes.
      {kiwa::kJumpByDays, "-", 0},
      {kiwa::kJumpByDays, "--", 0},
      {kiwa::kJumpByDays, "5-3", 0},
      {kiwa::kJumpByDays, "99999999999", 0},
      // Beyond the dates whose periods stay 8-digit dates.
      {kiwa::kJumpByDays, "3000000", 0},
      {kiwa::kJumpByDays, "-800000", 0},
      {kiwa::kJumpToDate, "20240229", 20240229},
      {kiwa::kJumpToDate, "20250230", 0},
      {kiwa::kJumpToDate, "", 0},
      {3, "20240229", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kiwa::JumpDateFromAnswer(c.kind, 20250301, c.answer), c.expected)
        << c.kind << " " << c.answer;
  }
  EXPECT_EQ(kiwa::JumpDateFromAnswer(kiwa::kJumpByDays, 0, "3"), 0);
}

class SpokenTexts : public kura::ISpeech {
 public:
  void Speak(const std::string& text) override { texts.push_back(text); }
  void Stop() override {}
  std::vector<std::string> texts;
};

// Records on 10 January (the first of its two records in the trash), 15 January (all in the
// trash), 20 January and 1 March 2025.
class DataDatesTest : public AppDataTest, public ::testing::WithParamInterface<bool> {
 protected:
  DataDatesTest() : AppDataTest(GetParam()), clock_(0) {
    kiwa::SetClock(&clock_);
    kiwa::SetSpeech(&speech_);
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno AUTOINC, timeline INTEGER, delchk BOOLEAN, "
        "TyusyutuChk BOOLEAN)");
    kiwa::AD4->SQLExec(
        "INSERT INTO yotei_t (timeline, delchk, TyusyutuChk) VALUES (20250110, true, false)\r\n"
        "INSERT INTO yotei_t (timeline, delchk, TyusyutuChk) VALUES (20250110, false, false)\r\n"
        "INSERT INTO yotei_t (timeline, delchk, TyusyutuChk) VALUES (20250115, true, true)\r\n"
        "INSERT INTO yotei_t (timeline, delchk, TyusyutuChk) VALUES (20250120, false, true)\r\n"
        "INSERT INTO yotei_t (timeline, delchk, TyusyutuChk) VALUES (20250301, false, false)");
    kiwa::WeekBaseDay = 1;
    kiwa::YearBaseMonth = 4;
    kiwa::DataDatesStale = true;
  }
  ~DataDatesTest() override {
    kiwa::DeferredSpeech().FreeTimer();
    kiwa::SetSpeech(nullptr);
    kiwa::SetClock(nullptr);
    kiwa::WeekBaseDay = 1;
    kiwa::YearBaseMonth = 1;
    kiwa::DataDatesStale = true;
  }

  // The periods of the jumps of command from start..end in viewKind until none is found, each
  // "start-end", then what was said.
  std::string walk(int command, int viewKind, int32_t start, int32_t end, bool extraction = false) {
    std::string periods;
    speech_.texts.clear();
    for (int i = 0; i < 10; ++i) {
      kiwa::PrepareDataDates(extraction);
      const int32_t oldStart = start, oldEnd = end;
      if (!kiwa::JumpToDataDate(command, viewKind, start, end)) {
        // The period stays where it was.
        EXPECT_EQ(start, oldStart);
        EXPECT_EQ(end, oldEnd);
        break;
      }
      periods += std::to_string(start) + "-" + std::to_string(end) + " ";
    }
    clock_.Advance(60);
    return periods + "| " + (speech_.texts.empty() ? "" : speech_.texts.back());
  }

  kiwa::TFakeClock clock_;
  SpokenTexts speech_;
};

TEST_P(DataDatesTest, WalksTheDatesHoldingRecordsInEachView) {
  const char* none = "| これより先はありません";
  // A date whose first record is in the trash is found; one with all its records there is not.
  EXPECT_EQ(walk(19, 1, 20250101, 20250101),
            "20250110-20250110 20250120-20250120 20250301-20250301 " + std::string(none));
  EXPECT_EQ(walk(18, 1, 20250301, 20250301),
            "20250120-20250120 20250110-20250110 " + std::string(none));
  // Week view (weeks from Sunday): from the week of 20 January on.
  EXPECT_EQ(walk(19, 2, 20250119, 20250125), "20250223-20250301 " + std::string(none));
  EXPECT_EQ(walk(18, 3, 20250301, 20250331), "20250101-20250131 " + std::string(none));
  // Year view from April: 1 March 2025 and January 2025 lie in the same year.
  EXPECT_EQ(walk(19, 4, 20230401, 20240331), "20240401-20250331 " + std::string(none));
}

TEST_P(DataDatesTest, RebuildsTheListOnlyAfterAChangeOrForAnotherList) {
  EXPECT_EQ(walk(19, 1, 20250120, 20250120), "20250301-20250301 | これより先はありません");
  kiwa::AD4->SQLExec("INSERT INTO yotei_t (timeline, delchk) VALUES (20250401, false)");
  // Still fresh: the list is not read again (a jump is cheap), so the new date is not there yet.
  EXPECT_EQ(walk(19, 1, 20250301, 20250301), "| これより先はありません");
  kiwa::DataDatesStale = true;
  EXPECT_EQ(walk(19, 1, 20250301, 20250301), "20250401-20250401 | これより先はありません");

  // The extraction result's list: its marked dates out of the trash only.
  kiwa::AD4->NonComitSQLExec("SELECT * INTO \"MEMORY/TEMP\" FROM yotei_t");
  EXPECT_EQ(walk(19, 1, 20250101, 20250101, true), "20250120-20250120 | これより先はありません");
  // The main window's next jump lists the records again, though nothing changed.
  EXPECT_EQ(walk(18, 1, 20250501, 20250501),
            "20250401-20250401 20250301-20250301 20250120-20250120 20250110-20250110 | "
            "これより先はありません");

  if (GetParam()) {
    // Server edition: another computer's change notice makes the list stale.
    makeSetTable();
    kiwa::AD4->SQLExec("INSERT INTO set_t (KEY, S, S1) VALUES ('定義設定', 'PC-1', '追加')");
    std::string word;
    EXPECT_TRUE(kiwa::TakeChangeNotice(word));
    EXPECT_TRUE(kiwa::DataDatesStale);
  } else {
    // Another data set: its own dates, though nothing was marked.
    kiwa::AD4->dataphhenko(kiwa::ProgramFolder);
    kiwa::DataPath = kiwa::ProgramFolder;
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno AUTOINC, timeline INTEGER, delchk "
        "BOOLEAN)");
    kiwa::AD4->SQLExec("INSERT INTO yotei_t (timeline, delchk) VALUES (20250105, false)");
    EXPECT_EQ(walk(19, 1, 20250101, 20250101), "20250105-20250105 | これより先はありません");
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, DataDatesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Server") : std::string("Local");
                         });

}  // namespace
}  // namespace kiwa_test
