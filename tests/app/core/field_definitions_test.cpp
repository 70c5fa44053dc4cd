// Loading the field definitions of a data set, and taking over the settings rows of a data set
// carried over from another computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/field_table.h"
#include "app/core/string_helpers.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {
namespace {

using kiwa::AD4;

class FieldDefinitionsTest : public AppDataTest {
 protected:
  FieldDefinitionsTest() { makeSetTable(); }
  // A 定義設定 row of computer with a block [1] of one field, and its エディタ設定 row.
  void addRows(const std::string& computer, const std::string& shownName) {
    ASSERT_TRUE(AD4->ParamdataSave(
        "INSERT INTO set_t (KEY, S, MEMO1) VALUES ('定義設定', " + kiwa::QuotedText(computer) +
            ", :m)",
        "m", {"[1]\r\nnamae1=規定=名前,名称=" + shownName + ",表示=1\r\n[END]\r\n"}));
    ASSERT_TRUE(AD4->SQLExec("INSERT INTO set_t (KEY, S) VALUES ('エディタ設定', " +
                             kiwa::QuotedText(computer) + ")"));
  }
  std::vector<std::string> owners() { return rows("SELECT KEY, S FROM set_t ORDER BY KEY"); }
};

TEST_F(FieldDefinitionsTest, ReadsThisComputersBlockWithoutAsking) {
  addRows("OTHER", "他");
  kiwa::ComputerName = "O'Neil's PC";
  addRows(kiwa::ComputerName, "氏名");
  ASSERT_TRUE(AD4->TeigiDataSet("1", "memo1"));
  EXPECT_TRUE(ui_.boxes.empty());
  ASSERT_EQ(kiwa::FieldTable.size(), 1u);
  EXPECT_EQ(AD4->teiginamesyutoku("namae1"), "氏名");
  // Without any row there is nothing to take over and nothing to ask.
  AD4->NonComitSQLExec("DELETE FROM set_t");
  EXPECT_TRUE(AD4->TeigiDataSet("1", "memo1"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(kiwa::FieldTable.empty());
}

TEST_F(FieldDefinitionsTest, AnotherComputersRowsAreTakenOverOnlyAfterYes) {
  addRows("OTHER", "");
  kiwa::ComputerName = "O'Neil's PC";
  ui_.answers = {kiwa::TBoxAnswer::kNo};
  kiwa::FieldTable.clear();
  EXPECT_FALSE(AD4->TeigiDataSet("1", "memo1"));
  EXPECT_EQ(ui_.boxes, std::vector<std::string>{"定義の設定を変更しますか"});
  EXPECT_EQ(owners(), (std::vector<std::string>{"エディタ設定|OTHER", "定義設定|OTHER"}));
  EXPECT_TRUE(kiwa::FieldTable.empty());

  ui_.answers = {kiwa::TBoxAnswer::kYes};
  ASSERT_TRUE(AD4->TeigiDataSet("1", "memo1"));
  EXPECT_EQ(owners(),
            (std::vector<std::string>{"エディタ設定|O'Neil's PC", "定義設定|O'Neil's PC"}));
  EXPECT_EQ(AD4->teiginamesyutoku("namae1"), "名前");  // no 名称: the default name
  // Now the rows are this computer's: no second question.
  ASSERT_TRUE(AD4->TeigiDataSet("1", "memo1"));
  EXPECT_EQ(ui_.boxes.size(), 2u);
}

TEST_F(FieldDefinitionsTest, TheServerEditionNeverAsks) {
  addRows("OTHER", "他");
  kiwa::RunMode = 1;
  EXPECT_TRUE(AD4->TeigiDataSet("1", "memo1"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(kiwa::FieldTable.empty());
  EXPECT_EQ(owners(), (std::vector<std::string>{"エディタ設定|OTHER", "定義設定|OTHER"}));
}

}  // namespace
}  // namespace kiwa_test
