// BLOB fields through a cursor of a local and of a remote session (kurasrv): contents written by
// record appends and modifications read back byte for byte, chains reused after a modify or a
// delete, handles kept open across a post, copies opened without a request, the copy of the
// current record, and computed fields over a stored BLOB.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/tables/blob_file.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::GetText;
using kiwa_test::SetText;

constexpr int kBody = 2;    // BLOB, no compression
constexpr int kPacked = 3;  // BLOB, compression level 6
constexpr int kRemark = 4;  // memo

// Bytes that do not compress (a simple generator) or, with repeat, that compress well.
std::vector<uint8_t> Contents(size_t size, uint8_t seed, bool repeat = false) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = repeat ? static_cast<uint8_t>('a' + i % 7) : static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

class RemoteBlobsTest : public kiwa_test::BothSessionsTest {
 protected:
  RemoteBlobsTest() {
    TDataCursor& cursor = prober_.OpenDatabase("data", dataFolder()).CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition d;
    d.tableName = "notes";
    d.blobBlockSize = 512;
    d.fields = {NewFieldDescriptor(1, "Name", edtString, 20),
                NewFieldDescriptor(2, "Body", edtBlob), NewFieldDescriptor(3, "Packed", edtBlob),
                NewFieldDescriptor(4, "Remark", edtBlob)};
    d.fields[0].required = 1;
    d.fields[2].compression = 6;
    d.fields[3].subType = estMemo;
    d.indexes = {TIndexDescriptor()};
    cursor.CreateTable(d, false);
    prober_.OpenDatabase("data", dataFolder()).FreeCursor(&cursor);
  }
  TDataCursor& openNotes(TDataDirectory& database) {
    return kiwa_test::OpenBook(database, "notes");
  }
  std::vector<uint8_t> newNote(TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    SetText(cursor, record, 1, name);
    return record;
  }
  // Opens field of record for writing (the handle stays open) and makes bytes its contents.
  void writeBlob(TDataCursor& cursor, std::vector<uint8_t>& record, int field,
                 const std::vector<uint8_t>& bytes) {
    cursor.OpenBlob(field, record.data(), false, false, true, boReadWrite);
    cursor.TruncateBlob(field, record.data(), true, 0);
    cursor.PutBlob(field, record.data(), true, static_cast<uint32_t>(bytes.size()), bytes.data(),
                   0);
  }
  // The contents of field of record through an open handle (opened and freed here when the field
  // holds none).
  std::vector<uint8_t> readBlob(TDataCursor& cursor, std::vector<uint8_t>& record, int field) {
    bool openHere = GetBlobReference(record.data(), cursor.CursorFields()[field - 1]) >= 0;
    if (openHere) cursor.OpenBlob(field, record.data());
    uint32_t size = cursor.GetBlobSize(field, record.data());
    std::vector<uint8_t> bytes(size, 0);
    EXPECT_EQ(cursor.GetBlob(field, record.data(), true, size + 10, bytes.data(), 0), size);
    if (openHere) cursor.FreeBlob(field, record.data());
    return bytes;
  }
  // The current record of a fresh cursor standing on the first record.
  std::vector<uint8_t> firstRecord(TDataCursor& cursor) {
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
    return record;
  }
  // Appends a record named name whose Body holds bytes.
  void appendNote(TDataCursor& cursor, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> record = newNote(cursor, name);
    writeBlob(cursor, record, kBody, bytes);
    cursor.AppendRecord(record.data());
    cursor.FreeBlob(kBody, record.data());
  }
  // The record named name, read by cursor, which stands on it; empty when there is none.
  std::vector<uint8_t> noteNamed(TDataCursor& cursor, const std::string& name) {
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    while (cursor.GetNextRecord(record.data()) == 0) {
      if (GetText(cursor, record, 1) == name) return record;
    }
    ADD_FAILURE() << "no record " << name;
    return {};
  }
  // The stored Body of the record named name and its first block, as the local prober reads them.
  std::pair<std::vector<uint8_t>, int32_t> storedBody(const std::string& name) {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& probe = openNotes(local);
    std::vector<uint8_t> record = noteNamed(probe, name);
    std::pair<std::vector<uint8_t>, int32_t> stored;
    if (!record.empty()) {
      stored.second = GetBlobReference(record.data(), probe.CursorFields()[kBody - 1]);
      stored.first = readBlob(probe, record, kBody);
    }
    local.FreeCursor(&probe);
    return stored;
  }
  // Blocks of the BLOB file as the local prober sees them.
  uint32_t blobBlocks() {
    TDataCursor& probe = openNotes(prober_.OpenDatabase("data", dataFolder()));
    probe.Refresh();
    uint32_t count = probe.Table()->BlobFile()->GetUnitCount();
    prober_.OpenDatabase("data", dataFolder()).FreeCursor(&probe);
    return count;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteBlobsTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(RemoteBlobsTest, AppendedContentsReadBackByteForByte) {
  struct TCase {
    const char* name;
    int field;
    std::vector<uint8_t> bytes;
  };
  const std::vector<TCase> cases = {{"small", kBody, Contents(10, 1)},
                                    {"blocks", kBody, Contents(5000, 2)},
                                    {"packed", kPacked, Contents(5000, 3, true)},
                                    {"packedraw", kPacked, Contents(3000, 4)}};
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = newNote(cursor, c.name);
    writeBlob(cursor, record, c.field, c.bytes);
    cursor.AppendRecord(record.data());
    // The handle stays open across the post and still gives the contents as written, not the
    // stored (compressed) form.
    EXPECT_EQ(readBlob(cursor, record, c.field), c.bytes);
    cursor.FreeBlob(c.field, record.data());
  }
  // A cursor that never saw the writes reads every value back from the file.
  TDataCursor& reader = openNotes(database);
  reader.SetToBegin();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record(reader.RecordSize(), 0);
    ASSERT_EQ(reader.GetNextRecord(record.data()), 0);
    EXPECT_EQ(GetText(reader, record, 1), c.name);
    EXPECT_EQ(readBlob(reader, record, c.field), c.bytes);
    EXPECT_EQ(reader.OpenBlob(c.field == kBody ? kPacked : kBody, record.data()), 0u);
  }
  // The repeating contents were stored compressed: far fewer blocks than 5000 bytes need.
  EXPECT_LT(blobBlocks(), 1u + 1 + 10 + 1 + 6 + 6);
}

TEST_P(RemoteBlobsTest, ModifyAndDeleteReuseTheChain) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  appendNote(cursor, "one", Contents(5000, 5));
  const uint32_t blocks = blobBlocks();

  // A shorter value, then a longer one again: the same blocks hold them.
  for (size_t size : {size_t{10}, size_t{4000}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> edit = firstRecord(cursor);
    ASSERT_EQ(cursor.GetCurrentRecord(edit.data(), true), 0);
    writeBlob(cursor, edit, kBody, Contents(size, 6));
    cursor.ModifyRecord(edit.data());
    cursor.FreeBlob(kBody, edit.data());
    EXPECT_EQ(blobBlocks(), blocks);
    TDataCursor& reader = openNotes(database);
    std::vector<uint8_t> stored = firstRecord(reader);
    EXPECT_EQ(readBlob(reader, stored, kBody), Contents(size, 6));
    database.FreeCursor(&reader);
  }

  // Truncating through an edit shortens the stored value.
  std::vector<uint8_t> edit = firstRecord(cursor);
  ASSERT_EQ(cursor.GetCurrentRecord(edit.data(), true), 0);
  cursor.OpenBlob(kBody, edit.data(), false, false, true, boReadWrite);
  cursor.TruncateBlob(kBody, edit.data(), true, 100);
  cursor.ModifyRecord(edit.data());
  cursor.FreeBlob(kBody, edit.data());
  std::vector<uint8_t> shortened = firstRecord(cursor);
  std::vector<uint8_t> expected = Contents(4000, 6);
  expected.resize(100);
  EXPECT_EQ(readBlob(cursor, shortened, kBody), expected);

  // The deleted record's chain is emptied and taken over by the next record in its slot.
  std::vector<uint8_t> victim = firstRecord(cursor);
  cursor.DeleteRecord(victim.data());
  appendNote(cursor, "two", Contents(4500, 7));
  EXPECT_EQ(blobBlocks(), blocks);
  TDataCursor& reader = openNotes(database);
  std::vector<uint8_t> stored = firstRecord(reader);
  EXPECT_EQ(GetText(reader, stored, 1), "two");
  EXPECT_EQ(readBlob(reader, stored, kBody), Contents(4500, 7));
}

TEST_P(RemoteBlobsTest, CloneCopiesTheContentsIntoNewChains) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0xAB);
  EXPECT_EQ(cursor.CloneCurrentRecord(buffer.data()), KURA_NOCURRREC);
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));

  std::vector<uint8_t> record = newNote(cursor, "orig");
  writeBlob(cursor, record, kBody, Contents(1500, 8));
  writeBlob(cursor, record, kPacked, Contents(800, 9, true));
  cursor.AppendRecord(record.data());
  cursor.FreeAllBlobs(true);

  ASSERT_EQ(cursor.CloneCurrentRecord(buffer.data()), 0);
  EXPECT_EQ(GetText(cursor, buffer, 1), "orig");
  SetText(cursor, buffer, 1, "copy");
  // The copy is open for writing: changing it before the post leaves the original alone.
  std::vector<uint8_t> tail = {1, 2, 3};
  cursor.PutBlob(kBody, buffer.data(), true, 3, tail.data(), 1500);
  cursor.AppendRecord(buffer.data());
  cursor.FreeAllBlobs(true);

  TDataCursor& reader = openNotes(database);
  std::vector<uint8_t> original = firstRecord(reader);
  std::vector<uint8_t> copy(reader.RecordSize(), 0);
  ASSERT_EQ(reader.GetNextRecord(copy.data()), 0);
  EXPECT_EQ(GetText(reader, copy, 1), "copy");
  std::vector<uint8_t> grown = Contents(1500, 8);
  grown.insert(grown.end(), tail.begin(), tail.end());
  EXPECT_EQ(readBlob(reader, copy, kBody), grown);
  EXPECT_EQ(readBlob(reader, original, kBody), Contents(1500, 8));
  EXPECT_EQ(readBlob(reader, copy, kPacked), Contents(800, 9, true));
  EXPECT_NE(GetBlobReference(copy.data(), reader.CursorFields()[kBody - 1]),
            GetBlobReference(original.data(), reader.CursorFields()[kBody - 1]));
}

TEST_P(RemoteBlobsTest, HandlesAreCheckedAndShared) {
  TDataCursor& cursor = openNotes(open());
  std::vector<uint8_t> record = newNote(cursor, "h");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.GetBlobSize(kBody, record.data()); }), KURA_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenBlob(1, record.data()); }), KURA_NOTABLOB);
  // Two opens of one field share the copy; the field names it until the second free.
  EXPECT_EQ(cursor.OpenBlob(kBody, record.data(), false, false, true, boReadWrite), 0u);
  EXPECT_EQ(cursor.OpenBlob(kBody, record.data()), 0u);
  std::vector<uint8_t> bytes = Contents(50, 10);
  cursor.PutBlob(kBody, record.data(), true, 50, bytes.data(), 0);
  std::vector<uint8_t> part(100, 0);
  EXPECT_EQ(cursor.GetBlob(kBody, record.data(), true, 100, part.data(), 10), 40u);
  EXPECT_EQ(cursor.GetBlob(kBody, record.data(), true, 100, part.data(), 50), 0u);
  std::vector<uint8_t> stale = record;
  cursor.FreeBlob(kBody, record.data());
  EXPECT_LT(GetBlobReference(record.data(), cursor.CursorFields()[kBody - 1]), 0);
  cursor.FreeBlob(kBody, record.data());
  EXPECT_EQ(GetBlobReference(record.data(), cursor.CursorFields()[kBody - 1]), 0);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.FreeBlob(kBody, record.data()); }), KURA_INVALIDBLOBHANDLE);
  // The freed handle left in a copy of the record is stale.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenBlob(kBody, stale.data()); }), KURA_INVALIDBLOBOFFSET);
}

TEST_P(RemoteBlobsTest, CopiesOfOtherRecordsStayOutOfAPost) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  appendNote(cursor, "a", Contents(700, 11));

  // An unmodified copy of the first record is open while a second record is appended: its chain
  // must not become the second record's.
  std::vector<uint8_t> reading = firstRecord(cursor);
  cursor.OpenBlob(kBody, reading.data());
  std::vector<uint8_t> second = newNote(cursor, "b");
  writeBlob(cursor, second, kPacked, Contents(300, 12, true));
  cursor.AppendRecord(second.data());
  cursor.FreeBlob(kPacked, second.data());

  // A modified, unposted copy of the first record does not fail the post of a third one, and
  // is not written with it.
  std::vector<uint8_t> editing = firstRecord(cursor);
  writeBlob(cursor, editing, kPacked, Contents(200, 13));
  appendNote(cursor, "c", Contents(900, 14));
  EXPECT_EQ(readBlob(cursor, editing, kPacked), Contents(200, 13)) << "the copy stays as it was";
  EXPECT_EQ(readBlob(cursor, reading, kBody), Contents(700, 11));

  TDataCursor& reader = openNotes(database);
  std::vector<uint8_t> stored = firstRecord(reader);
  EXPECT_EQ(readBlob(reader, stored, kBody), Contents(700, 11));
  EXPECT_TRUE(readBlob(reader, stored, kPacked).empty());
  for (const auto& [body, packed] : {std::pair{std::vector<uint8_t>{}, Contents(300, 12, true)},
                                     std::pair{Contents(900, 14), std::vector<uint8_t>{}}}) {
    ASSERT_EQ(reader.GetNextRecord(stored.data()), 0);
    SCOPED_TRACE(GetText(reader, stored, 1));
    EXPECT_EQ(readBlob(reader, stored, kBody), body);
    EXPECT_EQ(readBlob(reader, stored, kPacked), packed);
  }
}

TEST_P(RemoteBlobsTest, CopyOfAnotherRecordGetsAChainOfItsOwn) {
  // A record read and its BLOB opened (changed or not); the buffer then appended as a new record,
  // or the field put into the buffer of another record that is modified. A field put there
  // without a copy open names the source's chain only: the target keeps its own value.
  struct TCase {
    const char* name;
    bool modify;
    bool open;
    bool change;
  };
  const std::vector<TCase> cases = {{"append", false, true, false},
                                    {"append-changed", false, true, true},
                                    {"modify", true, true, false},
                                    {"modify-changed", true, true, true},
                                    {"modify-unopened", true, false, false}};
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  const TFieldDescriptor& body = cursor.CursorFields()[kBody - 1];
  uint8_t seed = 40;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = std::string(c.name) + "<";
    const std::string target = std::string(c.name) + ">";
    const std::vector<uint8_t> original = Contents(1200, seed++);
    const std::vector<uint8_t> changed = Contents(300, seed++);
    appendNote(cursor, source, original);
    const std::vector<uint8_t> own = Contents(600, seed++);
    if (c.modify) appendNote(cursor, target, own);

    std::vector<uint8_t> copy = noteNamed(cursor, source);
    if (c.open) cursor.OpenBlob(kBody, copy.data(), false, false, true, boReadWrite);
    if (c.change) writeBlob(cursor, copy, kBody, changed);
    if (c.modify) {
      std::vector<uint8_t> edit = noteNamed(cursor, target);
      ASSERT_EQ(cursor.GetCurrentRecord(edit.data(), true), 0);
      std::copy_n(copy.data() + body.offset, 9, edit.data() + body.offset);
      cursor.ModifyRecord(edit.data());
    } else {
      SetText(cursor, copy, 1, target);
      cursor.AppendRecord(copy.data());
    }
    cursor.FreeAllBlobs(true);

    const auto [sourceBytes, sourceChain] = storedBody(source);
    const auto [targetBytes, targetChain] = storedBody(target);
    EXPECT_EQ(sourceBytes, original);
    EXPECT_EQ(targetBytes, !c.open ? own : c.change ? changed : original);
    EXPECT_NE(sourceChain, targetChain);
    // Deleting the target empties its chain only.
    std::vector<uint8_t> victim = noteNamed(cursor, target);
    cursor.DeleteRecord(victim.data());
    EXPECT_EQ(storedBody(source).first, original);
  }
}

TEST_P(RemoteBlobsTest, FreedCopyLeavesTheWrittenChainInTheBuffer) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  TDataCursor& reader = openNotes(database);
  const TFieldDescriptor& body = cursor.CursorFields()[kBody - 1];
  const TFieldDescriptor& packed = cursor.CursorFields()[kPacked - 1];
  auto expectStored = [&](const std::vector<uint8_t>& buffer, const TFieldDescriptor& field) {
    std::vector<uint8_t> stored = firstRecord(reader);
    EXPECT_GT(GetBlobReference(stored.data(), field), 0);
    EXPECT_EQ(GetBlobReference(buffer.data(), field), GetBlobReference(stored.data(), field));
    EXPECT_EQ(GetRecordBlobId(buffer.data(), field), GetRecordBlobId(stored.data(), field));
  };
  // A new BLOB posted by an append.
  std::vector<uint8_t> record = newNote(cursor, "a");
  writeBlob(cursor, record, kBody, Contents(800, 15));
  cursor.AppendRecord(record.data());
  cursor.FreeBlob(kBody, record.data());
  expectStored(record, body);

  // A new and a rewritten BLOB posted by a modify.
  std::vector<uint8_t> edit = firstRecord(cursor);
  ASSERT_EQ(cursor.GetCurrentRecord(edit.data(), true), 0);
  writeBlob(cursor, edit, kPacked, Contents(400, 16));
  writeBlob(cursor, edit, kBody, Contents(600, 17));
  cursor.ModifyRecord(edit.data());
  cursor.FreeAllBlobs(false);
  cursor.FreeBlob(kPacked, edit.data());
  cursor.FreeBlob(kBody, edit.data());
  expectStored(edit, packed);
  expectStored(edit, body);

  // Posting the same buffer again keeps both BLOBs.
  std::vector<uint8_t> scratch = firstRecord(cursor);
  ASSERT_EQ(cursor.GetCurrentRecord(scratch.data(), true), 0);
  SetText(cursor, edit, 1, "renamed");
  cursor.ModifyRecord(edit.data());
  std::vector<uint8_t> stored = firstRecord(reader);
  EXPECT_EQ(GetText(reader, stored, 1), "renamed");
  EXPECT_EQ(readBlob(reader, stored, kPacked), Contents(400, 16));
  EXPECT_EQ(readBlob(reader, stored, kBody), Contents(600, 17));
}

TEST_P(RemoteBlobsTest, CopyOpenedWithoutARequestIsPosted) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  // New records: the copy survives a post that fails on the record and reaches the table with
  // the next one.
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "kept");
    std::vector<uint8_t> record = newNote(cursor, "");
    cursor.OpenBlob(kBody, record.data(), true, temporary, true, boReadWrite);
    const std::vector<uint8_t> bytes = Contents(900, temporary ? 21 : 20);
    cursor.PutBlob(kBody, record.data(), true, 900, bytes.data(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { cursor.AppendRecord(record.data()); }), KURA_REQDERR);
    EXPECT_EQ(readBlob(cursor, record, kBody), bytes);
    SetText(cursor, record, 1, temporary ? "temporary" : "kept");
    cursor.AppendRecord(record.data());
    if (!temporary) cursor.FreeBlob(kBody, record.data());
  }
  // A modify rewrites the stored value in its own chain.
  const uint32_t blocks = blobBlocks();
  std::vector<uint8_t> edit = firstRecord(cursor);
  ASSERT_EQ(cursor.GetCurrentRecord(edit.data(), true), 0);
  cursor.OpenBlob(kBody, edit.data(), true, false, true, boReadWrite);
  cursor.TruncateBlob(kBody, edit.data(), true, 0);
  cursor.PutBlob(kBody, edit.data(), true, 300, Contents(300, 22).data(), 0);
  cursor.ModifyRecord(edit.data());
  cursor.FreeBlob(kBody, edit.data());
  EXPECT_EQ(blobBlocks(), blocks);

  TDataCursor& reader = openNotes(database);
  std::vector<uint8_t> stored = firstRecord(reader);
  EXPECT_EQ(GetText(reader, stored, 1), "kept");
  EXPECT_EQ(readBlob(reader, stored, kBody), Contents(300, 22));
  ASSERT_EQ(reader.GetNextRecord(stored.data()), 0);
  EXPECT_EQ(GetText(reader, stored, 1), "temporary");
  EXPECT_EQ(readBlob(reader, stored, kBody), Contents(900, 21));
}

TEST_P(RemoteBlobsTest, ComputedFieldReadsTheStoredBlob) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openNotes(database);
  std::vector<uint8_t> record = newNote(cursor, "m");
  const std::string text = "quiet words";
  writeBlob(cursor, record, kRemark, std::vector<uint8_t>(text.begin(), text.end()));
  cursor.AppendRecord(record.data());
  cursor.FreeBlob(kRemark, record.data());

  TDataCursor& reader = openNotes(database);
  std::vector<TFieldDescriptor> fields = reader.CursorFields();
  TFieldDescriptor shout;
  shout.number = static_cast<int16_t>(fields.size() + 1);
  shout.name = "Shout";
  shout.type = edtString;
  shout.size = 20;
  shout.computed = 1;
  ComputePhysicalSize(shout);
  shout.expression =
      reader.ComputedFields().AddExpression(reader.FieldValues(), shout, "UPPER(Remark)");
  fields.push_back(shout);
  reader.SetCursorFields(fields);
  // Setting a stored field evaluates the computed one over the record's stored memo.
  std::vector<uint8_t> stored = firstRecord(reader);
  SetText(reader, stored, 1, "n");
  EXPECT_EQ(GetText(reader, stored, shout.number), "QUIET WORDS");
}

}  // namespace
}  // namespace kura
