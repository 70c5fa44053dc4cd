// Collections with their update notices, and field and index definitions.

#include "platform/dataset/field_defs.h"

#include <gtest/gtest.h>

#include "platform/dataset/field_kinds.h"
#include "tests/platform/dataset/memory_dataset.h"

namespace kura {
namespace {

// These tests check the collections that describe fields and indexes: when they send update
// notices, how names are looked up, and how a definition turns into a live field. Each test makes
// its own memory dataset with no columns and never opens it, since the definitions need it just as
// an owner and as a source for the error prefix. The notice counter in the first test runs on from
// step to step, so its steps depend on their order.
TEST(FieldDefsTest, UpdateNoticesComeOncePerChangeOrBracket) {
  TOwned<testing::TMemoryDataSet> dataSet(new testing::TMemoryDataSet(nullptr, {}));
  dataSet->SetName("t");
  TFieldDefs& defs = dataSet->FieldDefs();
  int notices = 0;
  defs.OnUpdate = [&](TObject*) { ++notices; };
  defs.Add("idno", ftInteger);  // one bracket: one notice
  EXPECT_EQ(notices, 1);
  // Changing a property of one item also notifies the collection, outside any bracket.
  defs.Items(0)->SetSize(4);
  EXPECT_EQ(notices, 2);
  // Both additions fall inside one bracket, so the counter goes from 2 to 3 and not to 4.
  defs.BeginUpdate();
  defs.Add("memo1", ftMemo);
  defs.Add("name", ftString, 40, true);
  defs.EndUpdate();
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(defs.Count(), 3u);
  EXPECT_EQ(defs.Find("NAME")->Size(), 40);
  EXPECT_TRUE(defs.Find("name")->Required());
  // Field numbers count from 1 in order of definition, so the second definition has number 2.
  EXPECT_EQ(defs.Find("memo1")->FieldNo(), 2);
  try {
    defs.Find("x");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "t: 項目 'x' が見つかりません");
  }
  try {
    defs.Add("", ftString);
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "t: 項目名がありません");
  }
  defs.Delete(0);
  // The count moves from 3 to 4, so the refused Add above gave no notice.
  EXPECT_EQ(notices, 4);
  defs.Clear();
  // Clearing the two remaining definitions counts as one change.
  EXPECT_EQ(notices, 5);
  EXPECT_EQ(defs.Count(), 0u);
}

TEST(FieldDefsTest, DefinitionsMakeFieldsOfTheirKind) {
  TOwned<testing::TMemoryDataSet> dataSet(new testing::TMemoryDataSet(nullptr, {}));
  TFieldDefs& defs = dataSet->FieldDefs();
  // Expected sizes are those of the native value. With size 10 a string takes 11 bytes for its
  // terminator, and a variable byte field takes 12 for its length prefix. Blob kinds report 0, as
  // they have no fixed part.
  const struct {
    TFieldType type;
    size_t dataSize;
  } cases[] = {{ftString, 11},  {ftSmallint, 2}, {ftWord, 2},      {ftInteger, 4},
               {ftAutoInc, 4},  {ftLargeint, 8}, {ftBoolean, 2},   {ftFloat, 8},
               {ftCurrency, 8}, {ftBCD, 34},     {ftDate, 4},      {ftTime, 4},
               {ftDateTime, 8}, {ftBytes, 10},   {ftVarBytes, 12}, {ftMemo, 0},
               {ftBlob, 0},     {ftGraphic, 0},  {ftGuid, 39},     {ftFixedChar, 11}};
  int number = 0;
  for (const auto& c : cases) {
    // Adds the type number to a failure message, which would otherwise not tell which row of the
    // table failed.
    SCOPED_TRACE(static_cast<int>(c.type));
    TFieldDef* def = defs.Add("f" + std::to_string(number++), c.type,
                              c.type == ftGuid ? 38 : (c.type == ftBCD ? 4 : 10));
    TField* field = def->CreateField();
    EXPECT_EQ(field->DataType(), c.type);
    EXPECT_EQ(field->DataSize(), c.dataSize);
    EXPECT_EQ(field->IsBlob(), IsBlobFieldType(c.type));
    // The new field is attached to the dataset and owned by it, so the test does not delete it.
    EXPECT_EQ(field->DataSet(), dataSet.get());
    EXPECT_EQ(field->Owner(), dataSet.get());
  }
  EXPECT_EQ(dataSet->FieldCount(), std::size(cases));
  // A definition of this type may be added; the refusal comes when a field is asked for, as no
  // field kind serves it.
  TFieldDef* cursor = defs.Add("c", ftCursor);
  EXPECT_THROW(cursor->CreateField(), EDatabaseError);
}

TEST(IndexDefsTest, IndexForFieldsPrefersAnExactMatchThenAWholeLeadingField) {
  TOwned<testing::TMemoryDataSet> dataSet(new testing::TMemoryDataSet(nullptr, {}));
  TIndexDefs defs(dataSet.get());
  // "NameLong" begins with the letters of "name" but is another field, so it must not match.
  defs.Add("byNameLong", "NameLong", {});
  defs.Add("byNameDate", "name;date", {ixCaseInsensitive});
  defs.Add("expr", "name", {ixExpression});
  // No exact match exists yet. The expression index is passed over although its text is equal, and
  // the first index led by the whole field wins.
  EXPECT_EQ(defs.GetIndexForFields("NAME", false)->Name(), "byNameDate");
  defs.Add("byName", "Name", {});
  EXPECT_EQ(defs.GetIndexForFields("name", false)->Name(), "byName");
  // Asking for case-insensitive order rules out the exact match "byName", which lacks that option.
  EXPECT_EQ(defs.GetIndexForFields("name", true)->Name(), "byNameDate");
  EXPECT_EQ(defs.GetIndexForFields("nam", false), nullptr);
  try {
    // "date" is in an index but not as its leading field. GetIndexForFields would give nullptr
    // here; this call throws instead.
    defs.FindIndexForFields("date");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "項目 'date' のインデックスを持っていません");
  }
  EXPECT_EQ(defs.Find("BYNAME")->Fields(), "Name");
  EXPECT_THROW(defs.Find("none"), EDatabaseError);

  // Assign must carry over the order, the field lists and the options.
  TIndexDefs copy(dataSet.get());
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), defs.Count());
  EXPECT_EQ(copy.Items(1)->Fields(), "name;date");
  EXPECT_TRUE(copy.Items(1)->Options().Contains(ixCaseInsensitive));
}

}  // namespace
}  // namespace kura
