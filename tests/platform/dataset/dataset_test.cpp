// The dataset state machine, driven through a small in-memory dataset.

#include "platform/dataset/dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/field_kinds.h"
#include "tests/platform/dataset/memory_dataset.h"

namespace kura {
namespace {

using testing::TFieldSpec;
using testing::TMemoryDataSet;

// Tests here push a three-record dataset through open, scroll, edit, insert, delete and close, and
// check its state, values, events and error texts. GoogleTest builds the fixture anew for each
// test, so a test starts with a closed dataset and an empty event list. Tests that care about
// order call recordEvents first, clear the list once the setup steps are over, and compare what
// remains. The names helper reads the rows back by walking the dataset, so it moves the cursor and
// respects an active filter.
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() {
    dataSet.reset(new TMemoryDataSet(
        nullptr,
        {{"id", ftInteger}, {"name", ftString, 10}, {"flag", ftBoolean}, {"day", ftDate}}));
    dataSet->SetName("memory");
    // Rows go straight into storage while the dataset is closed, so no state check or event takes
    // part. The nulls in rows two and three serve the tests of empty values.
    dataSet->AddStored({Variant(1), Variant("one"), Variant(true), Variant("2024/3/5")});
    dataSet->AddStored({Variant(2), Variant("two"), Variant(false), Variant::Null()});
    dataSet->AddStored({Variant(3), Variant("three"), Variant::Null(), Variant::Null()});
  }

  // Records every Before and After event in order.
  void recordEvents() {
    // The inner lambda holds copies of this and of the name pointer, so it stays valid after
    // recordEvents returns. The names are string literals, which live as long as the program.
    const auto hook = [this](const char* name) {
      return [this, name](TDataSet*) { events.push_back(name); };
    };
    TMemoryDataSet& d = *dataSet;
    d.BeforeOpen = hook("BeforeOpen");
    d.AfterOpen = hook("AfterOpen");
    d.BeforeClose = hook("BeforeClose");
    d.AfterClose = hook("AfterClose");
    d.BeforeInsert = hook("BeforeInsert");
    d.AfterInsert = hook("AfterInsert");
    d.BeforeEdit = hook("BeforeEdit");
    d.AfterEdit = hook("AfterEdit");
    d.BeforePost = hook("BeforePost");
    d.AfterPost = hook("AfterPost");
    d.BeforeCancel = hook("BeforeCancel");
    d.AfterCancel = hook("AfterCancel");
    d.BeforeDelete = hook("BeforeDelete");
    d.AfterDelete = hook("AfterDelete");
    d.BeforeScroll = hook("BeforeScroll");
    d.AfterScroll = hook("AfterScroll");
    d.OnNewRecord = hook("OnNewRecord");
  }

  // Starts from First, so the result does not depend on where the cursor was. It ends at Eof, and
  // a pending edit is posted or cancelled on the way because moving checks browse mode.
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
      result.push_back(dataSet->FieldByName("name")->AsString());
    }
    return result;
  }

  TOwned<TMemoryDataSet> dataSet;
  std::vector<std::string> events;
};

TEST_F(DataSetTest, NavigationSetsBofAndEofWithoutExceptions) {
  dataSet->Open();
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_EQ(dataSet->RecNo(), 1);
  EXPECT_EQ(dataSet->RecordCount(), 3);
  dataSet->Next();
  dataSet->Next();
  // Standing on the last record is not yet Eof. It takes one more Next, which finds nothing, to
  // set it.
  EXPECT_FALSE(dataSet->Eof());
  // The field is defined as "id", so this lookup also shows that case is ignored.
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 3);
  dataSet->Next();  // past the end: Eof, still on the last record
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 3);
  // The result is the distance really moved: from record 3 there are two records back to the
  // first, so a request for -5 gives -2.
  EXPECT_EQ(dataSet->MoveBy(-5), -2);
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 1);
  dataSet->Last();
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_EQ(dataSet->RecNo(), 3);
  EXPECT_EQ(names(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(DataSetTest, FieldsReadTheirValuesAndLookupFailsWithTheDatasetsName) {
  dataSet->Open();
  EXPECT_EQ(dataSet->FieldCount(), 4u);
  EXPECT_EQ(dataSet->FieldByName("flag")->AsString(), "True");
  EXPECT_EQ(dataSet->FieldByName("day")->AsString(), "2024/03/05");
  // A semicolon list gives one value per named field in list order, so index 1 is the name.
  EXPECT_EQ(dataSet->FieldValues("id;name")[1].AsString(), "one");
  dataSet->Next();
  // Record two was stored with no day. Its not-null byte is 0, so typed reads fall back to an
  // empty text and 0 instead of throwing.
  EXPECT_TRUE(dataSet->FieldByName("day")->IsNull());
  EXPECT_TRUE(dataSet->FieldByName("day")->Value().IsNull());
  EXPECT_EQ(dataSet->FieldByName("day")->AsString(), "");
  EXPECT_EQ(dataSet->FieldByName("day")->AsInteger(), 0);
  // FindField reports an unknown name with nullptr, while FieldByName throws. The "memory" prefix
  // in the text comes from SetName in the fixture.
  EXPECT_EQ(dataSet->FindField("missing"), nullptr);
  try {
    dataSet->FieldByName("missing");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "memory: 項目 'missing' が見つかりません");
  }
  EXPECT_THROW(dataSet->FieldByName("id")->SetAsInteger(5), EDatabaseError);  // not editing
}

TEST_F(DataSetTest, EventsComeInOrder) {
  recordEvents();
  dataSet->Open();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("uno");
  dataSet->Post();
  dataSet->Insert();
  dataSet->FieldByName("id")->SetAsInteger(9);
  dataSet->Post();
  // Removes the record just posted with id 9, which is why the last check finds three names again,
  // with "uno" in place of "one".
  dataSet->Delete();
  dataSet->Close();
  // Edit and Post cause no scroll events, as the cursor stays on its record. Insert and Delete do:
  // BeforeScroll fires inside their own Before and After pair, and AfterScroll follows the After
  // event.
  const std::vector<std::string> expected = {
      "BeforeOpen",   "AfterOpen",   "AfterScroll",  "BeforeEdit",   "AfterEdit",
      "BeforePost",   "AfterPost",   "BeforeInsert", "BeforeScroll", "OnNewRecord",
      "AfterInsert",  "AfterScroll", "BeforePost",   "AfterPost",    "BeforeDelete",
      "BeforeScroll", "AfterDelete", "AfterScroll",  "BeforeClose",  "AfterClose"};
  EXPECT_EQ(events, expected);
  // Stored records outlive Close, so the posted edit is still there on reopening.
  dataSet->Open();
  EXPECT_EQ(names(), (std::vector<std::string>{"uno", "two", "three"}));
}

TEST_F(DataSetTest, InsertAndAppendPlaceTheNewRecord) {
  dataSet->Open();
  dataSet->Next();
  dataSet->Insert();
  // The record being inserted has no place among the stored ones yet, so its number reads 0.
  EXPECT_EQ(dataSet->RecNo(), 0);
  dataSet->FieldByName("name")->SetAsString("between");
  dataSet->Post();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "between");
  // Values are taken in field order, here id and name. The record goes to the end even though the
  // cursor stands on "between".
  dataSet->AppendRecord({Variant(4), Variant("four")});
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 4);
  // Insert was called on "two", so the new record sits just before it.
  EXPECT_EQ(names(), (std::vector<std::string>{"one", "between", "two", "three", "four"}));
}

TEST_F(DataSetTest, CloseInEditCancels) {
  recordEvents();
  dataSet->Open();
  // Drops the events of opening, so that the comparison starts at Edit.
  events.clear();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("changed");
  // Closing throws a pending change away even when a field was modified. This differs from
  // CheckBrowseMode, which posts it.
  dataSet->Close();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforeCancel",
                                              "AfterCancel", "BeforeClose", "AfterClose"}));
  dataSet->Open();
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "one");
}

TEST_F(DataSetTest, CheckBrowseModePostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  recordEvents();
  dataSet->Open();
  dataSet->Edit();
  // Entering edit state alone does not count as a change. The flag decides below between posting
  // and cancelling.
  EXPECT_FALSE(dataSet->Modified());
  dataSet->FieldByName("id")->SetAsInteger(10);
  EXPECT_TRUE(dataSet->Modified());
  // The old value comes from the copy InternalEdit made, so it stays 1 while the field already
  // reads 10.
  EXPECT_EQ(dataSet->FieldByName("id")->OldValue().AsInteger(), 1);
  events.clear();
  dataSet->CheckBrowseMode();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforePost", "AfterPost"}));
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 10);

  // Nothing is assigned in this second edit, so leaving it cancels. The cancel events must be over
  // before BeforeScroll fires.
  dataSet->Edit();
  events.clear();
  dataSet->Next();  // moving checks browse mode first
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeCancel", "AfterCancel", "BeforeScroll",
                                              "AfterScroll"}));
  EXPECT_EQ(dataSet->State(), dsBrowse);
}

TEST_F(DataSetTest, DeleteInInsertCancels) {
  recordEvents();
  dataSet->Open();
  dataSet->Insert();
  events.clear();
  dataSet->Delete();
  // Cancelling an insert moves back to a stored record, so scroll events are mixed in. Cancelling
  // an edit, as in CloseInEditCancels, gives none.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeCancel", "BeforeScroll", "AfterCancel",
                                              "AfterScroll"}));
  EXPECT_EQ(dataSet->StoredCount(), 3u);
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 1);
  // Deleting the last record has no following one to show, so the dataset falls back to the record
  // before it, id 2.
  dataSet->Last();
  dataSet->Delete();
  EXPECT_EQ(dataSet->StoredCount(), 2u);
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 2);
  dataSet->Delete();
  dataSet->Delete();
  EXPECT_TRUE(dataSet->IsEmpty());
  try {
    dataSet->Delete();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "memory: データセットが空のため, この操作は実行できません");
  }
}

TEST_F(DataSetTest, RequiredFieldsAndStateErrors) {
  // The fourth value marks id as required; this dataset starts with no records.
  TOwned<TMemoryDataSet> strict(
      new TMemoryDataSet(nullptr, {{"id", ftInteger, 0, true}, {"name", ftString, 5}}));
  strict->Open();
  strict->Append();
  strict->FieldByName("name")->SetAsString("x");
  try {
    strict->Post();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "項目 'id' には値が必要です");
  }
  // A failed Post keeps the insert state and the typed values, so the caller can mend the record
  // or cancel it.
  EXPECT_EQ(strict->State(), dsInsert);
  strict->Cancel();
  EXPECT_TRUE(strict->IsEmpty());
  try {
    // After Cancel the state is browse, where there is nothing to post.
    strict->Post();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Dataset is not in edit or insert mode");
  }
  strict->Close();
  EXPECT_THROW(strict->First(), EDatabaseError);
  EXPECT_THROW(strict->RecordCount(), EDatabaseError);
}

TEST_F(DataSetTest, ErrorHandlerMayRetryOrAbort) {
  TOwned<TMemoryDataSet> strict(new TMemoryDataSet(nullptr, {{"id", ftInteger, 0, true}}));
  strict->Open();
  int calls = 0;
  // Post fails at first because id is null. The handler fills it in and asks for a retry, and a
  // call count of 1 shows that the second attempt passed. A retry without mending would meet the
  // same error.
  strict->OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& action) {
    ++calls;
    d->FieldByName("id")->SetAsInteger(7);  // mend the record, then retry
    action = daRetry;
  };
  strict->Append();
  strict->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(strict->FieldByName("id")->AsInteger(), 7);
  strict->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  strict->Append();
  // daAbort ends Post with EAbort in place of the database error, and the record stays pending in
  // insert state.
  EXPECT_THROW(strict->Post(), EAbort);
  EXPECT_EQ(strict->State(), dsInsert);
}

TEST_F(DataSetTest, TemporaryStateIsRestoredWhenAHandlerThrows) {
  dataSet->Open();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("pending");
  // A filter handler that fails while the dataset is in its filter state.
  TDataSetState seen = dsInactive;
  dataSet->SetOnFilterRecord([&](TDataSet* d, bool&) {
    seen = d->State();
    throw EDatabaseError("filter failed");
  });
  dataSet->SetFiltered(true);
  EXPECT_THROW(dataSet->Next(), EDatabaseError);  // posts, then the filter runs and fails
  EXPECT_EQ(seen, dsFilter);
  // The edit was posted before the filter failed, so the state to return to is browse, not edit.
  EXPECT_EQ(dataSet->State(), dsBrowse);
  // Without this, later record moves would run the throwing filter again.
  dataSet->SetFiltered(false);

  dataSet->Edit();
  dataSet->OnCalcFields = [&](TDataSet* d) {
    seen = d->State();
    throw EDatabaseError("calc failed");
  };
  // SetFieldData stores the value first and then reports the change, which runs the calculation
  // handler. The exception therefore reaches the caller with the new value already in the buffer.
  EXPECT_THROW(dataSet->FieldByName("id")->SetAsInteger(4), EDatabaseError);
  EXPECT_EQ(seen, dsCalcFields);
  EXPECT_EQ(dataSet->State(), dsEdit);
  EXPECT_TRUE(dataSet->Modified());  // the value was stored before the handler ran
  // GetRecord works out calculated fields too, so a throwing handler left in place could break the
  // Cancel below.
  dataSet->OnCalcFields = nullptr;
  dataSet->Cancel();
}

TEST_F(DataSetTest, FilterShowsOnlyAcceptedRecords) {
  dataSet->Open();
  // The handler reads fields in filter state, where they come from the record being judged and not
  // from the active one. Id 2 is refused, so the walk goes from record 1 to record 3.
  dataSet->SetOnFilterRecord(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName("id")->AsInteger() != 2; });
  dataSet->SetFiltered(true);
  EXPECT_EQ(names(), (std::vector<std::string>{"one", "three"}));
}

TEST_F(DataSetTest, BookmarksCompareAndFindTheirRecord) {
  dataSet->Open();
  const TBookmark first = dataSet->Bookmark();
  dataSet->Last();
  const TBookmark last = dataSet->Bookmark();
  // The order follows the records' present positions in storage.
  EXPECT_LT(dataSet->CompareBookmarks(first, last), 0);
  EXPECT_GT(dataSet->CompareBookmarks(last, first), 0);
  EXPECT_EQ(dataSet->CompareBookmarks(first, first), 0);
  // An empty bookmark sorts after one that names a record.
  EXPECT_EQ(dataSet->CompareBookmarks(TBookmark(), first), 1);
  dataSet->GotoBookmark(first);
  EXPECT_EQ(dataSet->FieldByName("id")->AsInteger(), 1);
  EXPECT_TRUE(dataSet->BookmarkValid(last));
  dataSet->Last();
  dataSet->Delete();
  // The id of a deleted record is not handed out again, so an old bookmark can't land on another
  // record.
  EXPECT_FALSE(dataSet->BookmarkValid(last));
  EXPECT_THROW(dataSet->GotoBookmark(last), EDatabaseError);
  dataSet->Insert();
  EXPECT_TRUE(dataSet->Bookmark().empty());  // a record being inserted has no bookmark
  dataSet->Cancel();
}

TEST_F(DataSetTest, FieldValuesConvertAndNameTheFieldOnError) {
  dataSet->Open();
  dataSet->Edit();
  TField* id = dataSet->FieldByName("id");
  id->SetAsString("42");
  EXPECT_EQ(id->AsInteger(), 42);
  try {
    id->SetAsString("abc");
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'abc' は項目 'id' の値として正しくありません");
  }
  // Conversion fails before anything is stored, so the earlier 42 survives.
  EXPECT_EQ(id->AsInteger(), 42);
  // For a number field an empty text means null, not zero.
  id->SetAsString("");
  EXPECT_TRUE(id->IsNull());
  TField* name = dataSet->FieldByName("name");
  name->SetAsString("あいうえ");  // 12 bytes into 10: cut after the third character
  // Each of these characters takes 3 bytes in UTF-8. Three fill 9 bytes, and the tenth would hold
  // a piece of the fourth, so it is left out.
  EXPECT_EQ(name->AsString(), "あいう");
  TField* day = dataSet->FieldByName("day");
  day->SetAsString("2023-12-31");
  // Dates count days from 1899-12-30, which makes 2023-12-31 day 45291. Dashes are accepted as
  // well as slashes.
  EXPECT_EQ(day->AsDateTime(), 45291);
  TField* flag = dataSet->FieldByName("flag");
  flag->SetAsString("false");
  EXPECT_FALSE(flag->AsBoolean());
  EXPECT_THROW(flag->SetAsString("maybe"), EConvertError);
  // Id is null by now, but it was not defined as required, so the post goes through.
  dataSet->Post();
}

TEST_F(DataSetTest, ReadOnlyDatasetRefusesEdits) {
  dataSet->ReadOnlyData = true;
  dataSet->Open();
  try {
    dataSet->Edit();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "memory: 読み取り専用のデータセットは変更できません");
  }
  // Append is refused like Edit, and neither attempt leaves browse state.
  EXPECT_THROW(dataSet->Append(), EDatabaseError);
  EXPECT_EQ(dataSet->State(), dsBrowse);
}

}  // namespace
}  // namespace kura
