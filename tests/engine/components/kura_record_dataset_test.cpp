// The record dataset and TKuraRecord: one caller's record shown with the fields of a cursor, on a
// local session and on a remote one against the real server.
#include "engine/components/kura_record_dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

class KuraRecordDataSetTest : public DataSetTest {
 protected:
  KuraRecordDataSetTest() {
    run("CREATE TABLE rec (Title VARCHAR(20), N INTEGER)");
    run("INSERT INTO rec VALUES ('first', 1)");
    run("INSERT INTO rec VALUES ('second', 2)");
    owner_.Open();
    cursor_ = owner_.Cursor();
    record_.assign(cursor_->RecordSize(), 0);
    old_.assign(cursor_->RecordSize(), 0);
    cursor_->SetToBegin();
    EXPECT_EQ(cursor_->GetNextRecord(record_.data()), 0);
    old_ = record_;
  }
  int32_t storedN() {
    bool isNull = true;
    int32_t value = 0;
    cursor_->FieldValues().GetTableFieldValue(2, record_.data(), isNull,
                                              reinterpret_cast<uint8_t*>(&value));
    return isNull ? -1 : value;
  }

  TTestTable& owner_ = table("rec");
  kura::TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> old_;
  kura::TKuraRecord record;
};

TEST_P(KuraRecordDataSetTest, OneRecordIsWalkedAndReachedAgainFromEitherEnd) {
  record.Attach(cursor_, 7, true, old_.data(), record_.data());
  kura::TKuraRecordDataSet& ds = record.DataSet();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.RecNo(), 7);
  ds.First();
  EXPECT_EQ(ds.FieldByName("Title")->AsString(), "first");
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  ds.First();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("N")->AsInteger(), 1);
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  ds.Last();
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("Title")->AsString(), "first");
  int walked = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++walked;
  EXPECT_EQ(walked, 1);
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_P(KuraRecordDataSetTest, EditsLandInTheCallersRecordAndOnlyThere) {
  record.Attach(cursor_, 1, true, old_.data(), record_.data());
  kura::TKuraRecordDataSet& ds = record.DataSet();
  // Outside an edit nothing changes and nothing is raised.
  const std::vector<uint8_t> before = record_;
  EXPECT_NO_THROW(ds.FieldByName("N")->SetAsInteger(5));
  EXPECT_EQ(record_, before);
  // A post without changes leaves the record as it was.
  ds.Edit();
  ds.Post();
  EXPECT_EQ(record_, before);
  record.BeginEdit();
  EXPECT_TRUE(record.IsEditing());
  record.EndEdit();
  EXPECT_FALSE(record.IsEditing());
  EXPECT_EQ(record_, before);
  // A change is posted into the record; the old values read from the old record.
  record.BeginEdit();
  ds.FieldByName("N")->SetAsInteger(77);
  EXPECT_EQ(ds.FieldByName("N")->OldValue().AsInteger(), 1);
  EXPECT_NO_THROW(ds.SetStateFieldValue(kura::dsOldValue, ds.FieldByName("N"), kura::Variant(3)));
  record.EndEdit();
  EXPECT_EQ(storedN(), 77);
  EXPECT_EQ(ds.FieldByName("N")->OldValue().AsInteger(), 1);
  // Attached again to another record, the dataset shows that one.
  std::vector<uint8_t> second(cursor_->RecordSize(), 0);
  ASSERT_EQ(cursor_->GetNextRecord(second.data()), 0);
  record.Attach(cursor_, 2, true, nullptr, second.data());
  EXPECT_EQ(ds.FieldByName("Title")->AsString(), "second");
  EXPECT_EQ(ds.RecNo(), 2);
  // The cursor's own field list serves as well.
  record.Attach(cursor_, 2, false, nullptr, second.data());
  EXPECT_EQ(ds.FieldByName("N")->AsInteger(), 2);
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraRecordDataSetTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
