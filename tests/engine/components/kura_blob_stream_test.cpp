// BLOB streams of the cursor and record datasets: the cases of a memo field in each state, the
// positions and sizes past the longest BLOB, on a local session and on a remote one against the
// real server.
#include "engine/components/kura_blob_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_record_dataset.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

using kura::TBlobStreamMode;
using kura::TKuraBlobStream;

// Drives BLOB streams over the Note memo of a two-record table and compares bytes, positions and
// sizes with worked-out values. The constructor makes the table through SQL, and the static
// helpers open a stream on a dataset's Note field, read it whole or write to it. The first test
// runs a list of cases, refilling the table before each one and comparing the stored rows after
// the dataset has closed. The second covers a dataset with no active record and a record wrapper
// fed straight from the cursor. Streams are released before the edit they belong to is posted,
// cancelled or ended.
class KuraBlobStreamTest : public DataSetTest {
 protected:
  KuraBlobStreamTest() {
    run("CREATE TABLE memo (Nr INTEGER, Note MEMO, PRIMARY KEY (Nr))");
    run("INSERT INTO memo VALUES (1, 'note 1')");
    run("INSERT INTO memo VALUES (2, 'note 2')");
  }
  static kura::TBlobField* note(kura::TDataSet& ds) {
    return static_cast<kura::TBlobField*>(ds.FieldByName("Note"));
  }
  static std::unique_ptr<TKuraBlobStream> stream(kura::TDataSet& ds, TBlobStreamMode mode) {
    return std::make_unique<TKuraBlobStream>(note(ds), mode);
  }
  static std::string readAll(kura::TStream& s) {
    s.SetPosition(0);
    std::string bytes(static_cast<size_t>(s.Size()), '\0');
    s.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
  }
  static void write(kura::TStream& s, const std::string& bytes) {
    s.WriteBuffer(bytes.data(), bytes.size());
  }
  std::vector<std::string> stored() { return run("SELECT Nr, Note FROM memo ORDER BY Nr"); }
};

// An empty result stands for the two original rows, so a case cannot use it to expect an empty
// table.
struct BlobCase {
  const char* name;
  // Works on the open dataset standing on record 1 and checks what the stream did; the result is
  // the stored rows expected afterwards (empty: unchanged).
  std::function<std::vector<std::string>(KuraBlobStreamTest&, TTestTable&)> run;
};

TEST_P(KuraBlobStreamTest, TheCasesOfAMemoField) {
  const std::vector<std::string> unchanged = {"1|note 1", "2|note 2"};
  const std::vector<BlobCase> cases = {
      {"a read stream while browsing reads the whole value",
       [](KuraBlobStreamTest&, TTestTable& t) {
         auto s = stream(t, kura::bmRead);
         EXPECT_EQ(readAll(*s), "note 1");
         // On a table dataset a read stream answers 0 bytes written and raises nothing, unlike the
         // record dataset in the next test.
         EXPECT_EQ(s->Write("x", 1), 0u);
         return std::vector<std::string>{};
       }},
      {"a write stream while browsing is refused",
       [](KuraBlobStreamTest&, TTestTable& t) {
         // Making the stream is what raises, so no write is needed to provoke the refusal.
         EXPECT_EQ(messageOf([&] { stream(t, kura::bmWrite); }), kura::SNotEditing);
         EXPECT_EQ(messageOf([&] { stream(t, kura::bmReadWrite); }), kura::SNotEditing);
         return std::vector<std::string>{};
       }},
      {"a write stream empties the value before the first write",
       [](KuraBlobStreamTest&, TTestTable& t) {
         t.Edit();
         {
           // The inner block ends the stream's life before Modified is checked and the record
           // posted.
           auto s = stream(t, kura::bmWrite);
           EXPECT_EQ(s->Size(), 0);
           write(*s, "xy");
         }
         EXPECT_TRUE(note(t)->Modified());
         t.Post();
         return std::vector<std::string>{"1|xy", "2|note 2"};
       }},
      {"a read-write stream keeps the value",
       [](KuraBlobStreamTest&, TTestTable& t) {
         t.Edit();
         {
           auto s = stream(t, kura::bmReadWrite);
           // "note 1" is 6 bytes long, so the end is position 6 and "!" becomes the seventh byte.
           EXPECT_EQ(s->Seek(0, kura::soEnd), 6);
           write(*s, "!");
         }
         t.Post();
         return std::vector<std::string>{"1|note 1!", "2|note 2"};
       }},
      {"seeking past the end and writing grows the value with zeros",
       [](KuraBlobStreamTest&, TTestTable& t) {
         t.Edit();
         auto s = stream(t, kura::bmReadWrite);
         // 4 past the end of 6 bytes is position 10. The seek alone leaves the size at 6; only the
         // write that follows grows the value.
         EXPECT_EQ(s->Seek(4, kura::soEnd), 10);
         EXPECT_EQ(s->Size(), 6);
         write(*s, "z");
         // 6 old bytes, 4 zeros for positions 6 to 9 and "z" at 10 make 11. The length is passed
         // because a string built from a plain literal would stop at the first zero.
         EXPECT_EQ(readAll(*s), std::string("note 1\0\0\0\0z", 11));
         s->SetSize(3);
         EXPECT_EQ(readAll(*s), "not");
         // Growing again from 3 to 5 has to give zeros, not the "e" and the blank that stood there
         // before the cut.
         s->SetSize(5);
         EXPECT_EQ(readAll(*s), std::string("not\0\0", 5));
         s.reset();
         t.Cancel();
         return std::vector<std::string>{};
       }},
      {"a second stream of the same edit works on the value the first one wrote",
       [](KuraBlobStreamTest&, TTestTable& t) {
         t.Edit();
         // The temporary stream dies at the end of the statement, so each of these lines opens its
         // stream after the one before is gone.
         write(*stream(t, kura::bmWrite), "abc");
         EXPECT_EQ(readAll(*stream(t, kura::bmRead)), "abc");
         // A new read-write stream stands at position 0, so "X" replaces only the "a" of "abc".
         write(*stream(t, kura::bmReadWrite), "X");
         EXPECT_EQ(note(t)->AsString(), "Xbc");
         t.Post();
         return std::vector<std::string>{"1|Xbc", "2|note 2"};
       }},
      {"the field's own value travels through the streams",
       [](KuraBlobStreamTest&, TTestTable& t) {
         t.Next();
         t.Edit();
         note(t)->SetAsString("whole");
         t.Post();
         EXPECT_EQ(note(t)->AsString(), "whole");
         std::vector<uint8_t> bytes;
         EXPECT_EQ(t.GetBlobFieldData(note(t)->FieldNo(), bytes), 5u);
         EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "whole");
         return std::vector<std::string>{"1|note 1", "2|whole"};
       }},
      {"positions and sizes past the longest BLOB raise before the cursor is asked",
       [](KuraBlobStreamTest&, TTestTable& t) {
         t.Edit();
         auto s = stream(t, kura::bmReadWrite);
         const int64_t limit = kura::kMaxBlobStreamSize;
         // With 6 bytes and position 0, -7 from the end gives -1, and limit - 5 from the end gives
         // limit + 1, one too far each way. The INT64 extremes test the range check at the ends of
         // the offset type.
         for (const auto& bad : std::vector<std::function<void()>>{
                  [&] { s->Seek(-1, kura::soBeginning); },
                  [&] { s->Seek(-7, kura::soEnd); },
                  [&] { s->Seek(limit + 1, kura::soBeginning); },
                  [&] { s->Seek(limit - 5, kura::soEnd); },
                  [&] { s->Seek(INT64_MAX, kura::soCurrent); },
                  [&] { s->Seek(INT64_MIN, kura::soEnd); },
                  [&] { s->SetSize(limit + 1); },
                  [&] { s->SetSize(-1); },
              }) {
           EXPECT_THROW(bad(), kura::EStreamError);
         }
         // None of the refused calls may have moved the position.
         EXPECT_EQ(s->Seek(0, kura::soCurrent), 0);
         EXPECT_EQ(s->Seek(limit - 1, kura::soBeginning), limit - 1);
         // Two bytes from limit - 1 would end at limit + 1. The write must fail as a whole,
         // leaving position and size as they were.
         EXPECT_THROW(write(*s, "ab"), kura::EStreamError);
         EXPECT_EQ(s->Position(), limit - 1);
         EXPECT_EQ(s->Size(), 6);
         // The cursor itself refuses such a length.
         EXPECT_EQ(engineCodeOf([&] {
                     kura::TRecordBuffer record = nullptr;
                     ASSERT_TRUE(t.GetActiveRecordBuffer(record));
                     // Calling the cursor directly goes round the stream's own range check. The
                     // sum is done in uint32_t, where INT32_MAX + 1 is 2147483648 and does not
                     // overflow.
                     t.Cursor()->TruncateBlob(note(t)->FieldNo(), record, true,
                                              uint32_t{INT32_MAX} + 1);
                   }),
                   kura::KURA_INVALIDBLOBLEN);
         EXPECT_EQ(s->Size(), 6);
         s.reset();
         t.Cancel();
         return std::vector<std::string>{};
       }},
  };
  for (const BlobCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases post changes, so the rows are made afresh to keep the cases independent of their
    // order.
    run("DELETE FROM memo");
    run("INSERT INTO memo VALUES (1, 'note 1')");
    run("INSERT INTO memo VALUES (2, 'note 2')");
    TTestTable& t = table("memo");
    t.Open();
    const std::vector<std::string> expected = c.run(*this, t);
    t.Close();
    EXPECT_EQ(stored(), expected.empty() ? unchanged : expected);
  }
}

TEST_P(KuraBlobStreamTest, AnEmptyDatasetAndARecordDatasetOutsideAnEdit) {
  run("DELETE FROM memo");
  TTestTable& t = table("memo");
  t.Open();
  // No active record: the stream stays closed, whatever the mode.
  for (TBlobStreamMode mode : {kura::bmRead, kura::bmWrite}) {
    auto s = stream(t, mode);
    EXPECT_FALSE(s->Opened());
    char byte = 0;
    EXPECT_EQ(s->Read(&byte, 1), 0u);
    EXPECT_EQ(s->Write("x", 1), 0u);
    EXPECT_EQ(s->Size(), 0);
  }
  t.Close();

  // A record dataset turns a write stream outside an edit into a read stream, whose writes
  // fail loudly instead of vanishing.
  run("INSERT INTO memo VALUES (1, 'note 1')");
  t.Open();
  // Declared before wrapper, the buffer outlives it. It must not be resized once its address has
  // been handed to Attach.
  std::vector<uint8_t> record(t.Cursor()->RecordSize(), 0);
  t.Cursor()->SetToBegin();
  ASSERT_EQ(t.Cursor()->GetNextRecord(record.data()), 0);
  kura::TKuraRecord wrapper;
  wrapper.Attach(t.Cursor(), 1, true, nullptr, record.data());
  {
    auto s = stream(wrapper.DataSet(), kura::bmWrite);
    EXPECT_TRUE(s->Opened());
    EXPECT_EQ(readAll(*s), "note 1");
    EXPECT_THROW(write(*s, "x"), kura::EStreamError);
  }
  // In an edit the record's BLOB is written.
  wrapper.BeginEdit();
  // Without BeginEdit the same bmWrite stream was only readable, as the block above shows.
  write(*stream(wrapper.DataSet(), kura::bmWrite), "trigger");
  wrapper.EndEdit();
  // This reads through the wrapper and not with stored(), so it shows the BLOB of the record and
  // says nothing about the row in the table.
  EXPECT_EQ(readAll(*stream(wrapper.DataSet(), kura::bmRead)), "trigger");
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraBlobStreamTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
