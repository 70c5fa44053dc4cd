// Data sources, data links and master links over the in-memory dataset.

#include "platform/dataset/data_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "tests/platform/dataset/memory_dataset.h"

namespace kura {
namespace {

using testing::TMemoryDataSet;

// Records the notices a link hears.
class RecordingLink : public TDataLink {
 public:
  // The notices in the order they arrive. A record notice without a field is logged as "record",
  // one with a field under the field's name.
  std::vector<std::string> heard;

 protected:
  void ActiveChanged() override { heard.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { heard.push_back(Editing() ? "editing" : "browsing"); }
  void RecordChanged(TField* field) override {
    heard.push_back(field == nullptr ? "record" : "field " + field->FieldName());
  }
  void DataSetScrolled(int) override { heard.push_back("scrolled"); }
  void CheckBrowseMode() override { heard.push_back("check"); }
};

// Returns a closed dataset with the ids 1 to records and the names n1, n2 and so on, so a test can
// tell from either field which record it is on.
TOwned<TMemoryDataSet> makeDataSet(int records) {
  TOwned<TMemoryDataSet> dataSet(
      new TMemoryDataSet(nullptr, {{"id", ftInteger}, {"name", ftString, 10}}));
  for (int i = 1; i <= records; ++i) {
    dataSet->AddStored({Variant(i), Variant("n" + std::to_string(i))});
  }
  return dataSet;
}

TEST(DataLinkTest, LinkHearsStateScrollsAndFieldChanges) {
  TOwned<TMemoryDataSet> dataSet = makeDataSet(3);
  TOwned<TDataSource> source(new TDataSource(nullptr));
  source->SetDataSet(dataSet.get());
  RecordingLink link;
  link.SetDataSource(source.get());
  EXPECT_FALSE(link.Active());
  // Open gives "active", Next "check" and "scrolled", Edit "check", "editing" and "record", the
  // assignment "field name", Post "check", "browsing" and "record", and Close "inactive".
  dataSet->Open();
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("x");
  dataSet->Post();
  dataSet->Close();
  // Moving and editing check browse mode first; the post re-reads the window (record).
  const std::vector<std::string> expected = {"active",   "check",  "scrolled",   "check",
                                             "editing",  "record", "field name", "check",
                                             "browsing", "record", "inactive"};
  EXPECT_EQ(link.heard, expected);
}

TEST(DataLinkTest, BufferCountWidensTheDatasetsWindow) {
  TOwned<TMemoryDataSet> dataSet = makeDataSet(10);
  TOwned<TDataSource> source(new TDataSource(nullptr));
  source->SetDataSet(dataSet.get());
  RecordingLink link;
  link.SetDataSource(source.get());
  // The count is set while the dataset is closed and takes effect when it opens.
  link.SetBufferCount(4);
  dataSet->Open();
  EXPECT_EQ(dataSet->BufferCount(), 4);
  EXPECT_EQ(link.RecordCount(), 4);
  EXPECT_EQ(link.ActiveRecord(), 0);
  // Going from id 1 to 6 shifts the four-row window just far enough to hold ids 3 to 6, which puts
  // the current record on row 3. Going back 4 shifts it to ids 2 to 5, with the current record on
  // row 0.
  dataSet->MoveBy(5);
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 6);
  EXPECT_EQ(link.ActiveRecord(), 3);  // the current record is the window's last row
  dataSet->MoveBy(-4);
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 2);
  EXPECT_EQ(link.ActiveRecord(), 0);
  dataSet->Last();
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 10);
  // The move from id 10 lands exactly on id 1, and that does not yet set Bof. It takes a Prior
  // that finds no earlier record.
  dataSet->MoveBy(-9);
  EXPECT_TRUE(!dataSet->Bof());
  dataSet->Prior();
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 1);
  // Shrinking the window must not move the dataset off its current record.
  link.SetBufferCount(1);
  EXPECT_EQ(dataSet->BufferCount(), 1);
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 1);
  dataSet->Next();
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 2);
  {
    // The dataset takes the larger count of its two links, 5 against 1, and goes back to 1 when
    // this link is destroyed at the end of the block. The current record stays the same both
    // times.
    RecordingLink wide;
    wide.SetBufferCount(5);
    wide.SetDataSource(source.get());
    EXPECT_EQ(dataSet->BufferCount(), 5);
    EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 2);
  }
  EXPECT_EQ(dataSet->BufferCount(), 1);  // the wide link is gone
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 2);
}

TEST(DataLinkTest, EditingInsideAWideWindowKeepsTheRecordsInOrder) {
  TOwned<TMemoryDataSet> dataSet = makeDataSet(6);
  TOwned<TDataSource> source(new TDataSource(nullptr));
  source->SetDataSet(dataSet.get());
  RecordingLink link;
  link.SetBufferCount(4);
  link.SetDataSource(source.get());
  dataSet->Open();
  dataSet->MoveBy(2);  // on n3
  dataSet->Insert();
  dataSet->FieldByName("name")->SetAsString("new");
  // The new record takes the place of n3 on row 2 of the window, and n3 moves down behind it.
  EXPECT_EQ(link.ActiveRecord(), 2);
  dataSet->Cancel();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "n3");
  dataSet->Insert();
  dataSet->FieldByName("name")->SetAsString("new");
  dataSet->Post();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "new");
  dataSet->Next();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "n3");
  // Deleting n3 makes the record after it current.
  dataSet->Delete();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "n4");
  std::vector<std::string> order;
  // The walk passes six records through a window of four, so it also shows that the window refills
  // in the right order after the insert and the delete.
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
    order.push_back(dataSet->FieldByName("name")->AsString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"n1", "n2", "new", "n4", "n5", "n6"}));
  dataSet->Last();
  // From the last record, the appended one goes behind n6, which is why Prior leads back to n6.
  dataSet->Append();
  dataSet->FieldByName("name")->SetAsString("end");
  dataSet->Post();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "end");
  dataSet->Prior();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "n6");
}

TEST(DataLinkTest, MasterLinkFollowsTheMastersRecord) {
  TOwned<TMemoryDataSet> master = makeDataSet(2);
  TOwned<TMemoryDataSet> detail = makeDataSet(0);
  TOwned<TDataSource> source(new TDataSource(nullptr));
  source->SetDataSet(master.get());
  // The link belongs to the detail dataset and takes its source from the master. The detail needs
  // no records here, as the test looks at the notices alone.
  TMasterDataLink link(detail.get());
  std::vector<std::string> heard;
  link.OnMasterChange = [&](TMasterDataLink* l) {
    // Reading the first linked field inside the event shows that the link already stands on the
    // master's new record.
    heard.push_back("change " + l->Fields()[0]->AsString());
  };
  link.OnMasterDisable = [&](TMasterDataLink*) { heard.push_back("disable"); };
  // The name is given before there is a master to look it up in. It is resolved by the time the
  // open master gives its first notice.
  link.SetFieldNames("id");
  link.SetDataSource(source.get());
  detail->Open();
  master->Open();
  master->Next();
  master->Close();
  // Opening the master reports id 1, Next reports id 2, and Close gives the disable notice.
  // Attaching the closed master and opening the detail add nothing.
  EXPECT_EQ(heard, (std::vector<std::string>{"change 1", "change 2", "disable"}));
  master->Open();
  EXPECT_THROW(link.SetFieldNames("nothing"), EDatabaseError);  // the master has no such field
  // The failed call does not keep the former "id" field: the list is left empty.
  EXPECT_TRUE(link.Fields().empty());
}

TEST(DataLinkTest, CircularLinksAreRefused) {
  TOwned<TMemoryDataSet> dataSet = makeDataSet(1);
  TOwned<TDataSource> source(new TDataSource(nullptr));
  // The error message begins with the name of the source, so it needs one.
  source->SetName("source");
  source->SetDataSet(dataSet.get());
  TMasterDataLink link(dataSet.get());  // the dataset would be its own master
  try {
    link.SetDataSource(source.get());
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "source: Circular data links are not allowed");
  }
  // The refused source is not kept, so the link is as it was before the call.
  EXPECT_EQ(link.DataSource(), nullptr);
}

TEST(DataLinkTest, FreeingTheDatasetOrTheSourceLeavesNoDanglingLinks) {
  TOwned<TMemoryDataSet> dataSet = makeDataSet(2);
  TOwned<TDataSource> source(new TDataSource(nullptr));
  source->SetDataSet(dataSet.get());
  RecordingLink link;
  link.SetDataSource(source.get());
  dataSet->Open();
  dataSet.reset();  // closes, and the source forgets it
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  // A source without a dataset reports the inactive state.
  EXPECT_EQ(source->State(), dsInactive);
  source.reset();
  EXPECT_EQ(link.DataSource(), nullptr);

  // A dataset owned by another component goes with it; its source is told.
  TOwned<TComponent> form(new TComponent(nullptr));
  // The form owns this dataset, so the test does not free it. It is still open when the form goes.
  auto* owned = new TMemoryDataSet(form.get(), {{"id", ftInteger}});
  TOwned<TDataSource> second(new TDataSource(nullptr));
  second->SetDataSet(owned);
  owned->Open();
  form.reset();
  EXPECT_EQ(second->DataSet(), nullptr);
}

}  // namespace
}  // namespace kura
