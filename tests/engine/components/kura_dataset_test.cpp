// The cursor dataset over a table: navigation at both ends, counts and record numbers, bookmarks,
// editing with the engine's record checks and locks, copying appends, field rules, the buffer
// layout of the largest record and the batched remote walk; each on a local session and on a
// remote one against the real server.
#include "engine/components/kura_dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/kura_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/trace_record.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

// Exercises one open table from both sides: the dataset's fields, state and record numbers show
// what a user would see, and SQL through run shows what reached the table. makePlan(n) gives rows
// whose values follow from their number, so row 3 is t3 with N = 30 and "note 3", and the expected
// values rest on that. Each body runs once per session type, so its expectations must hold for
// both; only the batching test asks remote() and checks more there.
class KuraDataSetTest : public DataSetTest {};

TEST_P(KuraDataSetTest, NavigationReachesBothEndsWithoutExceptionsAndCountsTheRecords) {
  makePlan(5);
  TTestTable& t = table("plan");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 5);
  EXPECT_EQ(t.EngineRecordCount(), 5);
  EXPECT_EQ(title(t), "t1");
  EXPECT_EQ(t.RecNo(), 1);
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next()) seen.push_back(title(t) + "@" + std::to_string(t.RecNo()));
  EXPECT_EQ(seen, (std::vector<std::string>{"t1@1", "t2@2", "t3@3", "t4@4", "t5@5"}));
  EXPECT_NO_THROW(t.Next());  // past the end: EOF again, no error
  EXPECT_TRUE(t.Eof());
  // Running past the end keeps the last record current, so its fields stay readable at EOF.
  EXPECT_EQ(title(t), "t5");
  seen.clear();
  for (t.Last(); !t.Bof(); t.Prior()) seen.push_back(title(t));
  EXPECT_EQ(seen, (std::vector<std::string>{"t5", "t4", "t3", "t2", "t1"}));
  EXPECT_NO_THROW(t.Prior());
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecNo(), 1);
  t.SetRecNo(4);
  EXPECT_EQ(title(t), "t4");
  EXPECT_EQ(t.RecNo(), 4);
  // From record 4 only three steps back are possible. MoveBy answers the distance really moved, -3
  // and not -10, and running into the start sets Bof.
  EXPECT_EQ(t.MoveBy(-10), -3);
  EXPECT_TRUE(t.Bof());

  // An empty table: both ends at once, no record number.
  run("DELETE FROM plan");
  // The rows went away by SQL, behind the open dataset; reopening makes it read the table afresh.
  t.Close();
  t.Open();
  EXPECT_TRUE(t.Bof() && t.Eof() && t.IsEmpty());
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_NO_THROW(t.Last());
  EXPECT_NO_THROW(t.Next());
  EXPECT_TRUE(t.Eof());
}

TEST_P(KuraDataSetTest, CountsAndRecordNumbersFollowAnActiveFilter) {
  makePlan(6);
  TTestTable& t = table("plan");
  t.Open();
  // N > 30 keeps the rows with 40, 50 and 60. Record numbers then count within the filtered view,
  // so t4 is number 1 and t6 number 3.
  addCursorFilter(t, "N > 30");
  t.First();
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(title(t), "t4");
  EXPECT_EQ(t.RecNo(), 1);
  t.Last();
  EXPECT_EQ(t.RecNo(), 3);
  // Without the filtered counts a filtered view answers the table's count.
  kura::Engine->SetFilterRecordCounts(false);
  EXPECT_EQ(t.RecordCount(), 6);
  // The setting belongs to the shared engine object and not to this table, so it is put back for
  // the tests that follow. A failed EXPECT above does not leave the test, so this line is still
  // reached.
  kura::Engine->SetFilterRecordCounts(true);
}

TEST_P(KuraDataSetTest, BookmarksFindTheirRecordsAndAMissingOneIsNone) {
  makePlan(5);
  TTestTable& t = table("plan");
  t.Open();
  t.SetRecNo(3);
  const kura::TBookmark third = t.Bookmark();
  ASSERT_EQ(third.size(), t.BookmarkSize());
  t.Last();
  const kura::TBookmark last = t.Bookmark();
  EXPECT_TRUE(t.BookmarkValid(third));
  t.GotoBookmark(third);
  EXPECT_EQ(title(t), "t3");
  // Bookmarks compare by the position of their records; only the sign is promised for two real
  // ones.
  EXPECT_LT(t.CompareBookmarks(third, last), 0);
  EXPECT_GT(t.CompareBookmarks(last, third), 0);
  EXPECT_EQ(t.CompareBookmarks(third, third), 0);
  // None: no bookmark at all.
  const kura::TBookmark none;
  EXPECT_EQ(t.CompareBookmarks(none, none), 0);
  // An empty bookmark sorts after a real one, and two empty ones are equal.
  EXPECT_EQ(t.CompareBookmarks(none, third), 1);
  EXPECT_EQ(t.CompareBookmarks(third, none), -1);
  EXPECT_FALSE(t.BookmarkValid(none));
  // One byte short of BookmarkSize is already invalid.
  EXPECT_FALSE(t.BookmarkValid(kura::TBookmark(third.begin(), third.end() - 1)));
  // Going to an empty bookmark is a silent no-op that stays on t3, unlike the bookmark of a
  // deleted record further down, which throws.
  EXPECT_NO_THROW(t.GotoBookmark(none));
  EXPECT_EQ(title(t), "t3");
  // A record being inserted has none.
  t.Insert();
  EXPECT_TRUE(t.Bookmark().empty());
  t.Cancel();
  // A deleted record's bookmark no longer finds it.
  t.GotoBookmark(third);
  t.Delete();
  EXPECT_EQ(title(t), "t4");
  EXPECT_FALSE(t.BookmarkValid(third));
  EXPECT_ANY_THROW(t.GotoBookmark(third));
  // The failed jump must not leave the dataset stuck: it can still navigate.
  t.First();
  EXPECT_EQ(title(t), "t1");
}

TEST_P(KuraDataSetTest, InsertThenCancelLeavesTheTableAndEditPostAppendDeleteWrite) {
  makePlan(3);
  TTestTable& t = table("plan");
  t.Open();
  t.SetRecNo(2);
  t.Insert();
  EXPECT_EQ(t.State(), kura::dsInsert);
  // A record not yet posted has no number, so RecNo answers 0 as it does for an empty table.
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_TRUE(t.FieldByName("Title")->IsNull());
  t.FieldByName("Title")->SetAsString("never");
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(title(t), "t2");
  // Counting by SQL looks at the table itself, so a row written in spite of the Cancel would show
  // here.
  EXPECT_EQ(run("SELECT COUNT(*) FROM plan"), (std::vector<std::string>{"3"}));

  t.Edit();
  t.FieldByName("N")->SetAsInteger(222);
  // During an edit the old value comes from the record as it was before the edit, while the field
  // already answers the new one.
  EXPECT_EQ(t.FieldByName("N")->OldValue().AsInteger(), 20);
  EXPECT_EQ(t.FieldByName("N")->AsInteger(), 222);
  t.Post();
  t.Append();
  t.FieldByName("Title")->SetAsString("t4");
  t.FieldByName("N")->SetAsInteger(40);
  t.Post();
  EXPECT_EQ(title(t), "t4");
  EXPECT_EQ(t.RecNo(), 4);
  // Num was never set: posting fills in the auto-increment value, 4 after the existing 1 to 3.
  EXPECT_EQ(t.FieldByName("Num")->AsInteger(), 4);
  t.First();
  t.Delete();
  EXPECT_EQ(title(t), "t2");
  EXPECT_EQ(run("SELECT Num, Title, N FROM plan ORDER BY Num"),
            (std::vector<std::string>{"2|t2|222", "3|t3|30", "4|t4|40"}));
}

TEST_P(KuraDataSetTest, AChangeByAnotherSessionGivesTheChangedRecordError) {
  makePlan(2);
  TTestTable& mine = table("plan");
  TTestTable& theirs = table("plan", &databaseOf(*newSession("second")));
  mine.Open();
  theirs.Open();
  theirs.Edit();
  theirs.FieldByName("N")->SetAsInteger(99);
  theirs.Post();
  // The record shown was read before the other session's change.
  EXPECT_EQ(mine.FieldByName("N")->AsInteger(), 10);
  // Edit checks the record shown against the stored one, and N went from 10 to 99 in between. The
  // code covers a changed record too, although the row still exists.
  EXPECT_EQ(engineCodeOf([&] { mine.Edit(); }), kura::KURA_KEYORRECDELETED);
  EXPECT_EQ(mine.State(), kura::dsBrowse);
  // Rereading the record is what makes the next Edit acceptable; without it the same error would
  // come again.
  mine.Refresh();
  EXPECT_EQ(mine.FieldByName("N")->AsInteger(), 99);
  mine.Edit();
  mine.FieldByName("N")->SetAsInteger(100);
  mine.Post();
  // A delete of a record another session changed meanwhile is refused in the same way.
  theirs.Refresh();
  theirs.Last();
  // This read has to come before the other session's edit. Read afterwards, the record would
  // already carry the new title and the delete would have nothing to refuse.
  mine.Last();
  theirs.Edit();
  theirs.FieldByName("Title")->SetAsString("x");
  theirs.Post();
  EXPECT_EQ(engineCodeOf([&] { mine.Delete(); }), kura::KURA_KEYORRECDELETED);
  EXPECT_EQ(run("SELECT Num, Title, N FROM plan ORDER BY Num"),
            (std::vector<std::string>{"1|t1|100", "2|x|20"}));
}

TEST_P(KuraDataSetTest, ALockedRecordIsFreedByCancel) {
  makePlan(2);
  kura::TKuraSession* second = newSession("second");
  // One retry and a short wait make the refused Edit below come back quickly.
  second->SetLockRetryCount(1);
  second->SetLockWaitTime(5);
  TTestTable& mine = table("plan");
  TTestTable& theirs = table("plan", &databaseOf(*second));
  mine.Open();
  theirs.Open();
  mine.Edit();
  // The lock is taken by Edit, not first by Post, so the second session fails as soon as it tries
  // to edit.
  EXPECT_NE(engineCodeOf([&] { theirs.Edit(); }), 0);
  EXPECT_EQ(theirs.State(), kura::dsBrowse);
  // Cancel writes nothing, so the other session's copy of the record is still current and it can
  // edit without a Refresh.
  mine.Cancel();
  theirs.Edit();
  theirs.FieldByName("N")->SetAsInteger(7);
  theirs.Post();
  mine.Refresh();
  EXPECT_EQ(mine.FieldByName("N")->AsInteger(), 7);
}

TEST_P(KuraDataSetTest, ACopyingAppendCopiesTheCurrentRecordWithoutItsAutoIncrementValue) {
  makePlan(3);
  TTestTable& t = table("plan");
  t.SetCopyOnAppend(true);
  t.Open();
  t.SetRecNo(2);
  t.Append();
  // The copy leaves the key field empty so that Post can give it a new number; a copied 2 would
  // clash with the row it came from.
  EXPECT_TRUE(t.FieldByName("Num")->IsNull());
  EXPECT_EQ(title(t), "t2");
  EXPECT_EQ(t.FieldByName("N")->AsInteger(), 20);
  // Note is a blob field, and its content has to come along with the plain fields. The SQL at the
  // end checks that it was stored as well.
  EXPECT_EQ(t.FieldByName("Note")->AsString(), "note 2");
  t.Post();
  EXPECT_EQ(t.FieldByName("Num")->AsInteger(), 4);
  // An insert copies too; without the setting a new record starts empty.
  t.First();
  t.Insert();
  EXPECT_EQ(title(t), "t1");
  t.Cancel();
  t.SetCopyOnAppend(false);
  t.Append();
  EXPECT_TRUE(t.FieldByName("Title")->IsNull());
  t.Cancel();
  EXPECT_EQ(run("SELECT Num, Title, N, Note FROM plan ORDER BY Num"),
            (std::vector<std::string>{"1|t1|10|note 1", "2|t2|20|note 2", "3|t3|30|note 3",
                                      "4|t2|20|note 2"}));
}

TEST_P(KuraDataSetTest, FieldRulesLabelsAndOrigins) {
  makePlan(2);
  TTestTable& t = table("plan");
  t.Open();
  kura::TField* titleField = t.FieldByName("Title");
  EXPECT_EQ(titleField->DisplayLabel(), "Title");
  // The setting reaches fields that already exist; the dataset is not reopened in between.
  t.SetAutoDisplayLabels(true);
  EXPECT_EQ(titleField->DisplayLabel(), "Title text");
  EXPECT_EQ(titleField->Origin(), "plan.Title");
  EXPECT_TRUE(t.FieldByName("Num")->IsIndexField());
  EXPECT_FALSE(titleField->IsIndexField());
  // Although Num is the key it is not required, since an append may leave it empty for the
  // auto-increment value.
  EXPECT_FALSE(t.FieldByName("Num")->Required());
  // Outside the edit states a field cannot be set.
  EXPECT_EQ(messageOf([&] { titleField->SetAsString("x"); }), kura::SNotEditing);
  titleField->SetReadOnly(true);
  t.Edit();
  // The dataset is in edit state now, so the refusal comes from the field's read-only setting, and
  // the message names the field by its display label.
  EXPECT_EQ(messageOf([&] { titleField->SetAsString("x"); }),
            "Field 'Title text' cannot be modified");
  // Old values cannot be written, even for a writable field during an edit.
  EXPECT_EQ(messageOf([&] {
              t.SetStateFieldValue(kura::dsOldValue, t.FieldByName("N"), kura::Variant(1));
            }),
            "Field 'N' cannot be modified");
  t.Cancel();
}

TEST_P(KuraDataSetTest, FieldDefinitionsAndTheBufferOfEachState) {
  makePlan(2);
  // Without a cursor the dataset cannot open.
  kura::TKuraDataSet bare(nullptr);
  EXPECT_EQ(messageOf([&] { bare.Open(); }), "Error creating table handle");
  EXPECT_FALSE(bare.Active());
  // A hidden field gets no definition and no field.
  TTestTable& t = table("plan");
  // The hook changes the cursor's field descriptors before the dataset builds its definitions from
  // them. Index 2 counts from zero and is the third column, N.
  t.prepare = [](kura::TDataCursor& cursor) {
    std::vector<kura::TFieldDescriptor> fields = cursor.CursorFields();
    fields[2].hidden = 1;
    cursor.SetCursorFields(fields);
  };
  t.Open();
  EXPECT_EQ(t.FieldDefs().Count(), 3u);
  EXPECT_EQ(t.FindField("N"), nullptr);
  // Note keeps number 4 although only three definitions remain: field numbers follow the table's
  // columns, not the visible fields.
  EXPECT_EQ(t.FieldByName("Note")->FieldNo(), 4);
  // Calculated values read the record being calculated; old values the record before the edit.
  std::vector<std::string> calculated;
  // Assigned after Open, so the list holds only the calls made by the First and Next below, one
  // for each. RecNo inside the handler must belong to the record being calculated.
  t.OnCalcFields = [&](kura::TDataSet* ds) {
    calculated.push_back(ds->FieldByName("Title")->AsString() + "@" + std::to_string(ds->RecNo()));
  };
  t.First();
  t.Next();
  EXPECT_EQ(calculated, (std::vector<std::string>{"t1@1", "t2@2"}));
  t.Edit();
  t.FieldByName("Title")->SetAsString("changed");
  EXPECT_EQ(t.FieldByName("Title")->OldValue().AsString(), "t2");
  t.Cancel();
  EXPECT_EQ(title(t), "t2");
}

TEST_P(KuraDataSetTest, TheMaintenanceAdaptersCallTheirEvents) {
  makePlan(1);
  TTestTable& t = table("plan");
  t.Open();
  std::vector<std::string> heard;
  t.OnImportProgress = [&](kura::TObject* sender, uint16_t percent) {
    EXPECT_EQ(sender, &t);
    heard.push_back("import " + std::to_string(percent));
  };
  t.OnVerifyProgress = [&](kura::TObject*, const std::string& step, uint16_t percent) {
    heard.push_back(step + " " + std::to_string(percent));
  };
  t.OnRepairLog = [&](kura::TObject*, const std::string& line) { heard.push_back(line); };
  t.OnDataLost = [&](kura::TObject*, kura::TDataLossCause cause, const std::string& context,
                     bool& continueOn, bool&) {
    heard.push_back(context + " " + std::to_string(cause));
    continueOn = false;
  };
  kura::TDataCursor& cursor = *t.Cursor();
  // The cursor holds a plain function and a context pointer. The adapter turns the pointer back
  // into the dataset and calls the event named as its template argument, with the dataset as
  // sender.
  cursor.SetProgressCallback(&t, &TTestTable::ProgressAdapter<&TTestTable::OnImportProgress>);
  cursor.SetStatusCallback(&t, &TTestTable::SteppedProgressAdapter<&TTestTable::OnVerifyProgress>);
  cursor.SetLogCallback(&t, &TTestTable::LogAdapter<&TTestTable::OnRepairLog>);
  cursor.SetDataLostCallback(&t, &TTestTable::DataLostAdapter);
  // A percentage above 100 is cut, so the event hears 100.
  cursor.ReportProgress(150);
  cursor.ReportStatus("step", 40);
  cursor.ReportLog("line");
  bool continueOn = true, stopAsking = false;
  // The handler's answer travels back through the reference, so the false it sets in continueOn
  // reaches the caller.
  cursor.ReportDataLoss(kura::dlcKeyViolation, "index", continueOn, stopAsking);
  EXPECT_FALSE(continueOn);
  // An event not assigned is skipped.
  cursor.SetProgressCallback(&t, &TTestTable::ProgressAdapter<&TTestTable::OnExportProgress>);
  cursor.ReportProgress(10);
  EXPECT_EQ(heard, (std::vector<std::string>{"import 100", "step 40", "line", "index 1"}));
}

TEST_P(KuraDataSetTest, TheLargestRecordOpensWalksAndPosts) {
  // 130 texts of 500 characters (502 bytes each with the terminator and the null flag), a text of
  // 240 and the 25-byte header give 65527 bytes, the largest record (65528 as a multiple of 8);
  // the primary key on a long text makes the bookmark long too.
  std::string columns;
  for (int i = 1; i <= 130; ++i) columns += "C" + std::to_string(i) + " VARCHAR(500), ";
  // In numbers: 130 * 502 = 65260, plus 242 for K and 25 for the header, is 65527.
  run("CREATE TABLE wide (" + columns + "K VARCHAR(240), PRIMARY KEY (C1))");
  run("INSERT INTO wide (C1, C130, K) VALUES ('a', 'first', 'k1')");
  run("INSERT INTO wide (C1, C130, K) VALUES ('b', 'second', 'k2')");
  TTestTable& t = table("wide");
  t.Open();
  EXPECT_EQ(t.Cursor()->RecordSize(), 65528u);
  // The record alone still fits in 16 bits, but the dataset's whole buffer does not; a size or
  // offset kept in 16 bits would wrap here.
  EXPECT_GT(t.BufferSize(), 65535u);
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("C130")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  // The walk ended at EOF with the last record still current, so this marks row b.
  const kura::TBookmark second = t.Bookmark();
  t.First();
  t.GotoBookmark(second);
  t.Edit();
  // Fills the last long column to its limit, near the end of the record. K lies right behind it,
  // so an overrun would show in the SQL result below.
  t.FieldByName("C130")->SetAsString(std::string(500, 'z'));
  t.Post();
  t.Append();
  t.FieldByName("C1")->SetAsString("c");
  t.FieldByName("K")->SetAsString("k3");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(run("SELECT C1, K, LENGTH(C130) FROM wide ORDER BY C1"),
            (std::vector<std::string>{"a|k1|5", "b|k2|500", "c|k3|0"}));
}

TEST_P(KuraDataSetTest, AForwardWalkReadsRecordsInBatches) {
  makePlan(100);
  TTestTable& t = table("plan");
  int nextRequests = 0;
  session_->OnRemoteTrace = [&](kura::TObject*, const kura::TTraceRecord& record) {
    // Only requests are counted, so other trace records with the same code do not raise the
    // number.
    if (record.kind == kura::TTraceKind::kRequest &&
        record.requestCode == kura::REQUEST_GETNEXTRECORD) {
      ++nextRequests;
    }
  };
  // Switched on before Open so that records read while opening count too, and off again before the
  // checks, because the handler refers to locals of this test while the session belongs to the
  // fixture.
  session_->SetRemoteTrace(true);
  t.Open();
  int count = 0;
  int64_t sum = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++count;
    sum += t.FieldByName("N")->AsInteger();
  }
  session_->SetRemoteTrace(false);
  EXPECT_EQ(count, 100);
  // The sum 10 + 20 + ... + 1000 catches a record skipped and another read twice at the edge of a
  // batch, which the count alone would miss.
  EXPECT_EQ(sum, 10 * 5050);
  // One request per record would need about 100; at most 10 means batches of about ten records or
  // more. A local session has no such requests to count.
  if (remote()) {
    EXPECT_GT(nextRequests, 0);
    EXPECT_LE(nextRequests, 10);
  }
}

// Runs every test above once for each session type, with sessionName supplying the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Sessions, KuraDataSetTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
