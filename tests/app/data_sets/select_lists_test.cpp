// The selection lists read from the etc_t of a data set made from the repository's table
// definition, locally and through the real server on loopback.
#include "app/core/select_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/table_definition.h"
#include "tests/app/data_sets/data_set_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// Each test runs twice, once for either value of the bool handed to DataSetTest. The constructor
// makes the tables from the definition; a test then inserts etc_t rows with add, calls
// LoadSelectLists and compares the result through list and text. SelectLists is global, so it is
// emptied before and after each test to keep one test's entries out of the next.
class SelectListsTest : public ::testing::WithParamInterface<bool>, public DataSetTest {
 protected:
  SelectListsTest() : DataSetTest(GetParam()) {
    kiwa::RunTableDefinition(kiwa_fixture::DataSetDefinition(), kiwa::TablePassword,
                             kiwa::ComputerName, ad4().DefinitionTarget());
    kiwa::SelectLists = {};
  }
  ~SelectListsTest() override { kiwa::SelectLists = {}; }

  // The value chk goes into the statement as bare SQL, which lets a test pass NULL as well as true
  // and false. The texts are put between quotes as they are, so they must not hold a single quote.
  void add(int id, int syu, const std::string& str, const std::string& key, const char* chk) {
    ad4().NonComitSQLExec("INSERT INTO etc_t (ID, syu, str, \"key\", chk) VALUES (" +
                          std::to_string(id) + ", " + std::to_string(syu) + ", '" + str + "', '" +
                          key + "', " + chk + ")");
  }
  // List n as "id:str:key:chk" entries.
  static std::vector<std::string> list(int n) {
    std::vector<std::string> entries;
    // Lists count from 1 and the array from 0: list 3 is element 2. An n of 0 would wrap round to
    // a huge index.
    for (const kiwa::selectteigi& e : kiwa::SelectLists[static_cast<size_t>(n - 1)]) {
      entries.push_back(std::to_string(e.id) + ":" + e.str + ":" + e.key + ":" +
                        (e.chk ? "1" : "0"));
    }
    return entries;
  }
  static std::string text(int listNo, int id) {
    // The start value shows through when the lookup finds nothing and leaves the string alone.
    std::string found = "unchanged";
    kiwa::SelectListText(listNo, id, found);
    return found;
  }
};

TEST_P(SelectListsTest, LoadsTheFiveListsInIdOrderAndLooksTextsUp) {
  // Id 2 goes in before id 1, so the order expected below cannot come from the order of insertion.
  add(2, 1, "仕事", "W", "true");
  add(1, 1, "家庭", "H", "false");
  add(3, 3, "病院", "B", "NULL");
  add(0, 1, "id 0 is no entry", "", "true");
  add(4, 6, "list 6 does not exist", "", "true");
  add(5, 0, "list 0 does not exist", "", "true");
  kiwa::LoadSelectLists();
  EXPECT_EQ(list(1), (std::vector<std::string>{"1:家庭:H:0", "2:仕事:W:1"}));
  EXPECT_TRUE(list(2).empty());
  EXPECT_EQ(list(3), (std::vector<std::string>{"3:病院:B:0"}));
  EXPECT_TRUE(list(4).empty());
  EXPECT_TRUE(list(5).empty());

  struct Case {
    // Id 3 exists only in list 3, so asking list 1 for it must find nothing; lists 0 and 6 are out
    // of range.
    int listNo, id;
    const char* expected;
  } cases[] = {{1, 2, "仕事"},      {1, 1, "家庭"},      {3, 3, "病院"},      {1, 3, "unchanged"},
               {1, 0, "unchanged"}, {0, 1, "unchanged"}, {6, 4, "unchanged"}, {2, 1, "unchanged"}};
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.listNo, c.id), c.expected) << c.listNo << "/" << c.id;
  }
}

TEST_P(SelectListsTest, AReloadReplacesTheListsWithRowsAndKeepsTheOthers) {
  add(1, 1, "家庭", "H", "true");
  add(1, 2, "赤", "R", "true");
  kiwa::LoadSelectLists();
  ad4().NonComitSQLExec("DELETE FROM etc_t WHERE syu=2");
  ad4().NonComitSQLExec("UPDATE etc_t SET str='自宅' WHERE syu=1");
  kiwa::LoadSelectLists();
  EXPECT_EQ(list(1), (std::vector<std::string>{"1:自宅:H:1"}));
  // No row with syu 2 is left at the second load, so list 2 still holds what the first load put
  // there.
  EXPECT_EQ(list(2), (std::vector<std::string>{"1:赤:R:1"}));
}

INSTANTIATE_TEST_SUITE_P(Sessions, SelectListsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Remote" : "Local";
                         });

}  // namespace
}  // namespace kiwa_test
