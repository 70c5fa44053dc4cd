// The record operations on the real engine: the statements they build, copy and paste (memo
// included, sources untouched), cut to the trash, and a failing cut that leaves nothing to paste.
#include "app/core/record_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/AVoiceUnit_K.h"
#include "app/core/clock.h"
#include "app/core/data_changes.h"
#include "app/core/deferred_speech.h"
#include "app/core/fake_clock.h"
#include "app/core/mm_table.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

class SpokenTexts : public kura::ISpeech {
 public:
  void Speak(const std::string& text) override { texts.push_back(text); }
  void Stop() override {}
  std::vector<std::string> texts;
};

kiwa::mmc Field(const std::string& name) {
  kiwa::mmc field;
  field.fieldName = name;
  return field;
}

TEST(RecordOpsScriptsTest, StatementsOfTheOperations) {
  EXPECT_EQ(kiwa::TrashScript({3, 8}),
            "UPDATE yotei_t SET delchk=true WHERE idno=3|UPDATE yotei_t SET delchk=true WHERE "
            "idno=8");
  EXPECT_EQ(kiwa::TrashScript({}), "");
  EXPECT_EQ(kiwa::IdList({3, 8, 12}), "3,8,12");
  // idno and timeline are left out, and so is a name that is no plain column name; an id that is
  // no number is skipped.
  const kiwa::Gdat fields = {Field("idno"),     Field("timeline"),
                             Field("koumoku1"), Field("x FROM set_t;--"),
                             Field("memo1"),    Field("time")};
  EXPECT_EQ(kiwa::PasteScript(fields, "3,8;DROP,12", 20250301),
            "INSERT INTO yotei_t (koumoku1,memo1,time,timeline) SELECT koumoku1,memo1,time,"
            "20250301 FROM yotei_t WHERE idno=3|INSERT INTO yotei_t (koumoku1,memo1,time,timeline) "
            "SELECT koumoku1,memo1,time,20250301 FROM yotei_t WHERE idno=12");
  EXPECT_EQ(kiwa::PasteScript(fields, "", 20250301), "");
}

class RecordGroupOpsTest : public AppDataTest {
 protected:
  RecordGroupOpsTest() : clock_(0) {
    kiwa::SetClock(&clock_);
    kiwa::SetSpeech(&speech_);
    makeMmTable();
    kiwa::MmExecMemo("INSERT INTO mm_t (syu, chk, memo) VALUES ('autobackup', false, :memo)", "");
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno AUTOINC, timeline INTEGER, koumoku1 VARCHAR(40), memo1 MEMO, "
        "delchk BOOLEAN DEFAULT FALSE)");
    kiwa::AD4->SQLExec(
        "INSERT INTO yotei_t (timeline, koumoku1) VALUES (20250227, '会議')\r\n"
        "INSERT INTO yotei_t (timeline, koumoku1) VALUES (20250227, '通院')");
    kiwa::AD4->ParamdataSave("UPDATE yotei_t SET memo1=:memo WHERE idno=1", "memo",
                             {"持ち物\r\n傘"});
    kiwa::FieldTable = {Field("timeline"), Field("koumoku1"), Field("memo1")};
    kiwa::CopiedIds.clear();
  }
  ~RecordGroupOpsTest() override {
    kiwa::DeferredSpeech().FreeTimer();
    kiwa::SetSpeech(nullptr);
    kiwa::SetClock(nullptr);
    kiwa::FieldTable.clear();
    kiwa::CopiedIds.clear();
  }
  // What was said once the deferred speech is due.
  std::string said() {
    clock_.Advance(60);
    std::string text = speech_.texts.empty() ? "" : speech_.texts.back();
    speech_.texts.clear();
    return text;
  }
  kiwa::TFakeClock clock_;
  SpokenTexts speech_;
};

TEST_F(RecordGroupOpsTest, CopyPasteAndCut) {
  kiwa::CutRecords({1, 2}, false);
  EXPECT_EQ(said(), "2件のコピー");
  EXPECT_EQ(kiwa::CopiedIds, "1,2");
  EXPECT_FALSE(kiwa::AutoBackupDue());  // a copy changes no data
  kiwa::DataDatesStale = false;
  kiwa::PasteRecords(20250301);
  EXPECT_EQ(said(), "2件の貼り付け");
  EXPECT_TRUE(kiwa::AutoBackupDue());
  EXPECT_TRUE(kiwa::DataDatesStale);
  kiwa::CutRecords({1}, true);
  EXPECT_EQ(said(), "1件の切り取りコピー");
  EXPECT_EQ(
      rows("SELECT idno, timeline, koumoku1, memo1, delchk FROM yotei_t ORDER BY idno"),
      (std::vector<std::string>{"1|20250227|会議|持ち物\r\n傘|True", "2|20250227|通院||False",
                                "3|20250301|会議|持ち物\r\n傘|False", "4|20250301|通院||False"}));
}

TEST_F(RecordGroupOpsTest, AFailingCutLeavesNothingToPaste) {
  kiwa::CutRecords({1}, false);
  kiwa::AD4->NonComitSQLExec("DROP TABLE yotei_t");
  EXPECT_THROW(kiwa::CutRecords({1}, true), kura::Exception);
  EXPECT_EQ(kiwa::CopiedIds, "");
  EXPECT_EQ(said(), "1件のコピー");  // nothing spoken for the failed cut
  EXPECT_FALSE(kiwa::AutoBackupDue());
  kiwa::PasteRecords(20250301);
  EXPECT_EQ(said(), "0件の貼り付け");
}

}  // namespace
}  // namespace kiwa_test
