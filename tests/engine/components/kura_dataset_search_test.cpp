// Locate and Lookup on the cursor dataset: indexed and unindexed fields, case-insensitive and
// partial keys, several fields, the errors of a bad field list or value list; each on a local
// session and on a remote one against the real server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "platform/dataset/field_kinds.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

class KuraDataSetSearchTest : public DataSetTest {
 protected:
  // plan with a second title "Beta" on row 4 and "beta" on row 5 and "Beta" on row 6.
  void makeSearchPlan() {
    makePlan(6);
    run("UPDATE plan SET Title = 'Beta' WHERE Num = 4");
    run("UPDATE plan SET Title = 'betamax' WHERE Num = 5");
    run("UPDATE plan SET Title = 'Beta', N = 70 WHERE Num = 6");
  }
};

TEST_P(KuraDataSetSearchTest, LocateFindsOnAnyFieldsWithItsOptions) {
  makeSearchPlan();
  struct Case {
    std::string fields;
    kura::Variant values;
    kura::TLocateOptions options;
    int expectedNum;  // 0: not found
  };
  using kura::Variant;
  const std::vector<Case> cases = {
      {"Num", 3, {}, 3},  // the primary key
      {"N", 20, {}, 2},   // no index leads N
      {"N", 25, {}, 0},
      {"Title", "beta", {}, 0},  // exact case
      {"Title", "beta", {kura::loCaseInsensitive}, 4},
      {"Title", "bet", {kura::loPartialKey}, 5},
      {"Title", "BET", {kura::loPartialKey, kura::loCaseInsensitive}, 4},
      {"Title;N", Variant::FromArray({"Beta", 70}), {}, 6},
      {"Title; N", Variant::FromArray({"Beta", 71}), {}, 0},
  };
  TTestTable& t = table("plan");
  t.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields + " = " + kura::VarToStr(c.values.IsArray() ? c.values[0] : c.values));
    t.SetRecNo(1);
    EXPECT_EQ(t.Locate(c.fields, c.values, c.options), c.expectedNum != 0);
    // Not found: the dataset stays.
    EXPECT_EQ(t.FieldByName("Num")->AsInteger(), c.expectedNum != 0 ? c.expectedNum : 1);
    // The window around the record is read again: the next record follows it.
    const int after = (c.expectedNum != 0 ? c.expectedNum : 1) + 1;
    t.Next();
    if (after <= 6) {
      EXPECT_EQ(t.FieldByName("Num")->AsInteger(), after);
    }
  }
}

TEST_P(KuraDataSetSearchTest, LookupAnswersValuesWithoutMovingAndNullWhenNone) {
  makeSearchPlan();
  TTestTable& t = table("plan");
  t.Open();
  t.SetRecNo(2);
  EXPECT_EQ(t.Lookup("N", 30, "Title"), kura::Variant("t3"));
  const kura::Variant both = t.Lookup("Title;N", kura::Variant::FromArray({"Beta", 70}), "Num;N");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsInteger(), 6);
  EXPECT_EQ(both[1].AsInteger(), 70);
  EXPECT_TRUE(t.Lookup("N", 99, "Title").IsNull());
  EXPECT_EQ(t.FieldByName("Num")->AsInteger(), 2);
  t.Next();
  EXPECT_EQ(title(t), "t3");
}

TEST_P(KuraDataSetSearchTest, LocateRejectsBadFieldAndValueLists) {
  makeSearchPlan();
  TTestTable& t = table("plan");
  // Persistent fields: the table's, and a calculated one that has no table field.
  t.UpdateFieldDefs();
  for (size_t i = 0; i < t.FieldDefs().Count(); ++i) t.FieldDefs().Items(i)->CreateField();
  auto* calc = new kura::TIntegerField(&t);
  calc->SetFieldName("Twice");
  calc->SetFieldKind(kura::fkCalculated);
  calc->SetDataSet(&t);
  t.Open();
  std::string many;
  for (int i = 0; i < 129; ++i) many += i == 0 ? "Num" : ";Num";
  using kura::Variant;
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { t.Locate("", 1, {}); }, "No fields specified for locate"},
      {[&] { t.Locate(many, 1, {}); }, "Too many fields for locate"},
      {[&] { t.Locate("Note", "x", {}); }, "Blob field 'Note' not allowed in locate or lookup"},
      {[&] { t.Lookup("Note", "x", "Num"); }, "Blob field 'Note' not allowed in locate or lookup"},
      {[&] { t.Locate("Twice", 2, {}); }, "項目 'Twice' が見つかりません"},
      {[&] { t.Locate("Nope", 2, {}); }, "項目 'Nope' が見つかりません"},
      // One value for each field, no more and no fewer.
      {[&] {
         t.Locate("Num;N", Variant::FromArray({4, 40, 1}), {});
       },
       "Locate was given 3 values for 2 fields"},
      {[&] { t.Locate("Num;N", Variant::FromArray({4}), {}); },
       "Locate was given 1 values for 2 fields"},
      {[&] { t.Locate("Num;N", 4, {}); }, "Locate was given 1 values for 2 fields"},
      {[&] {
         t.Locate("Num", Variant::FromArray({4, 40}), {});
       },
       "Locate was given 2 values for 1 fields"},
  };
  for (const auto& [work, expected] : cases) {
    EXPECT_NE(messageOf(work).find(expected), std::string::npos) << expected;
    EXPECT_EQ(t.State(), kura::dsBrowse);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraDataSetSearchTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
