// The cursor dataset's key buffers and ranges: setting, applying, cancelling and removing a range,
// key edits through the index fields only, a range from a master's fields, the index fields and
// changing the index; each on a local session and on a remote one against the real server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/field_kinds.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

using Titles = std::vector<std::string>;

class KuraDataSetKeysTest : public DataSetTest {
 protected:
  // Sets key buffer index to value in field (cleared first) and posts it.
  static void setKey(TTestTable& t, kura::TKuraKeyIndex index, const char* field, int value) {
    t.SetKeyBuffer(index, true);
    t.FieldByName(field)->SetValue(value);
    t.Post();
  }
};

TEST_P(KuraDataSetKeysTest, RangesSetApplyCancelAndReset) {
  makePlan(6);
  TTestTable& t = table("plan");
  t.Open();
  setKey(t, kura::kiRangeStart, "Num", 2);
  setKey(t, kura::kiRangeEnd, "Num", 4);
  EXPECT_EQ(t.State(), kura::dsBrowse);
  EXPECT_TRUE(t.ApplyKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t2", "t3", "t4"}));
  EXPECT_EQ(t.RecordCount(), 3);
  // Unchanged key buffers: nothing to do the second time.
  EXPECT_FALSE(t.ApplyKeyRange());

  // A key edit that is cancelled leaves the buffer as it was.
  t.SetKeyBuffer(kura::kiRangeEnd, false);
  EXPECT_EQ(t.State(), kura::dsSetKey);
  EXPECT_EQ(t.FieldByName("Num")->AsInteger(), 4);
  t.FieldByName("Num")->SetValue(6);
  t.Cancel();
  EXPECT_FALSE(t.ApplyKeyRange());
  // Only index fields take key values.
  t.SetKeyBuffer(kura::kiRangeEnd, false);
  EXPECT_EQ(messageOf([&] { t.FieldByName("Title")->SetValue("x"); }),
            "Field 'Title' is not in the current index");
  t.FieldByName("Num")->SetValue(5);
  t.Post();
  EXPECT_TRUE(t.ApplyKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t2", "t3", "t4", "t5"}));

  // A start never set (cleared) gives no lower bound.
  t.SetKeyBuffer(kura::kiRangeStart, true);
  t.Post();
  EXPECT_TRUE(t.ApplyKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t3", "t4", "t5"}));

  EXPECT_TRUE(t.ResetKeyRange());
  EXPECT_FALSE(t.ResetKeyRange());
  EXPECT_EQ(t.RecordCount(), 6);
  // After a reset the old range counts as new again.
  setKey(t, kura::kiRangeStart, "Num", 6);
  EXPECT_TRUE(t.ApplyKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t6"}));
  // Closing in a key edit gives it up.
  t.SetKeyBuffer(kura::kiRangeStart, false);
  t.Close();
  EXPECT_EQ(t.State(), kura::dsInactive);
}

TEST_P(KuraDataSetKeysTest, ChangedIndexLinkRangesAndIndexFields) {
  makePlan(6, {"CREATE INDEX ByN ON plan (N, Title)"});
  run("UPDATE plan SET N = 20 WHERE Num = 5");
  TTestTable& t = table("plan");
  t.Open();
  EXPECT_EQ(t.IndexFieldCount(), 1);
  EXPECT_EQ(t.IndexField(0)->FieldName(), "Num");
  EXPECT_EQ(messageOf([&] { t.IndexField(1); }), "Field index out of range");
  EXPECT_EQ(messageOf([&] { t.IndexField(-1); }), "Field index out of range");

  t.SetRecNo(3);
  const size_t bookmarkSize = t.BookmarkSize();
  t.ChangeIndex("ByN");
  EXPECT_NE(t.BookmarkSize(), bookmarkSize);
  EXPECT_EQ(t.IndexFieldCount(), 2);
  EXPECT_EQ(t.IndexField(1)->FieldName(), "Title");
  EXPECT_EQ(titles(t), (Titles{"t1", "t2", "t5", "t3", "t4", "t6"}));
  const kura::TBookmark mark = t.Bookmark();
  t.First();
  t.GotoBookmark(mark);
  EXPECT_EQ(title(t), "t6");

  // A master's fields give a range over the leading index fields.
  TTestTable& master = table("plan");
  master.Open();
  master.SetRecNo(2);  // N = 20
  t.SetLinkRanges({master.FieldByName("N")});
  EXPECT_TRUE(t.ApplyKeyRange());
  EXPECT_EQ(titles(t), (Titles{"t2", "t5"}));
  // Changing the index removes the range.
  t.ChangeIndex("");
  EXPECT_EQ(t.RecordCount(), 6);
  EXPECT_EQ(t.IndexField(0)->FieldName(), "Num");
  EXPECT_NE(engineCodeOf([&] { t.ChangeIndex("NoSuchIndex"); }), 0);
}

TEST_P(KuraDataSetKeysTest, AnIndexFieldTheDatasetLacksIsNamedInTheError) {
  makePlan(3);
  TTestTable& t = table("plan");
  // Persistent fields without the key field Num.
  auto* titleField = new kura::TStringField(&t);
  titleField->SetFieldName("Title");
  titleField->SetSize(20);
  titleField->SetDataSet(&t);
  t.Open();
  EXPECT_EQ(messageOf([&] { t.IndexField(0); }), "Cannot access index field 'Num'");

  // A table without a primary key is ordered by RecordID, which no field stands for, not even a
  // calculated one.
  run("CREATE TABLE loose (A INTEGER)");
  TTestTable& loose = table("loose");
  loose.UpdateFieldDefs();
  loose.FieldDefs().Items(0)->CreateField();
  auto* calc = new kura::TIntegerField(&loose);
  calc->SetFieldName("Twice");
  calc->SetFieldKind(kura::fkCalculated);
  calc->SetDataSet(&loose);
  loose.Open();
  ASSERT_EQ(loose.IndexFieldCount(), 1);
  EXPECT_EQ(loose.IndexFieldNumbers()[0], -1);
  EXPECT_EQ(messageOf([&] { loose.IndexField(0); }), "Cannot access index field 'RecordID'");
  EXPECT_FALSE(loose.GetIsIndexField(calc));
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraDataSetKeysTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
