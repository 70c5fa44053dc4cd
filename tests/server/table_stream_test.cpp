// Table streams through a cursor of a local and of a remote session (kurasrv): round trips in
// both modes (values, BLOBs, RecordHashes, and in mode 1 the RecordIDs), conversion of a value
// into a wider field of another type, and the refusal of streams that are not sound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "tests/server/made_tables_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// Builds a stream by hand: header, field entries, then raw record bytes.
class TStreamBuilder {
 public:
  // A stream opens with the digest of the default signature and an 8-byte version. Both are
  // written here, so a builder with nothing added already holds a complete header and Fields must
  // be the next call.
  TStreamBuilder() {
    const TSignatureDigest& digest = DefaultSignatureDigest();
    bytes_.assign(digest.begin(), digest.end());
    put64(43900);
  }
  // Writes the field list: [2] count, then for each field [1] type, [2] size, [1] zero, [1] name
  // length and the name without a terminator. An entry for "Name" takes 1 + 2 + 1 + 1 + 4 = 9
  // bytes. The length has a single byte, so a name may have at most 255 characters.
  TStreamBuilder& Fields(
      std::initializer_list<std::tuple<TEngineDataType, uint16_t, std::string>> fields) {
    put16(static_cast<uint16_t>(fields.size()));
    for (const auto& [type, size, name] : fields) {
      bytes_.push_back(type);
      put16(size);
      bytes_.push_back(0);
      bytes_.push_back(static_cast<uint8_t>(name.size()));
      bytes_.insert(bytes_.end(), name.begin(), name.end());
    }
    return *this;
  }
  // Appends raw bytes unchecked, which lets a test cut a value short or announce more than
  // follows. The records built below put a byte 1 in front of a value that is present.
  TStreamBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  TStreamBuilder& Int32(uint32_t value) {
    uint8_t b[4];
    EncodeFixed32(b, value);
    bytes_.insert(bytes_.end(), b, b + 4);
    return *this;
  }
  // Returns a reference into the builder. The tests that call it on a temporary builder copy the
  // vector within the same statement, before the temporary is gone.
  const std::vector<uint8_t>& Get() const { return bytes_; }

 private:
  void put16(uint16_t v) {
    uint8_t b[2];
    EncodeFixed16(b, v);
    bytes_.insert(bytes_.end(), b, b + 2);
  }
  void put64(uint64_t v) {
    uint8_t b[8];
    EncodeFixed64(b, v);
    bytes_.insert(bytes_.end(), b, b + 8);
  }
  std::vector<uint8_t> bytes_;
};

// Field numbers count from 1 and must follow the order of the descriptors in makeNotes.
constexpr int kName = 1;
constexpr int kBody = 2;
constexpr int kCount = 3;

class TableStreamTest : public kiwa_test::MadeTablesTest {
 protected:
  // Name String(20), Body BLOB, Count Integer.
  void makeNotes(const std::string& name) {
    makeTable(name,
              {NewFieldDescriptor(1, "Name", edtString, 20), NewFieldDescriptor(2, "Body", edtBlob),
               NewFieldDescriptor(3, "Count", edtInteger)});
  }
  // The BLOB is opened and filled on the record buffer before AppendRecord, and freed only after
  // it, because the append takes the contents from the open BLOB. An empty body opens no BLOB, so
  // Body stays as InitRecord left it and notes() reads it back as an empty string.
  void appendNote(TDataCursor& cursor, const std::string& name, const std::string& body, int n) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    kiwa_test::SetText(cursor, record, kName, name);
    kiwa_test::SetInteger(cursor, record, kCount, n);
    if (!body.empty()) {
      cursor.OpenBlob(kBody, record.data(), false, false, true, boReadWrite);
      cursor.PutBlob(kBody, record.data(), true, static_cast<uint32_t>(body.size()),
                     reinterpret_cast<const uint8_t*>(body.data()), 0);
    }
    cursor.AppendRecord(record.data());
    if (!body.empty()) cursor.FreeBlob(kBody, record.data());
  }
  struct TNote {
    std::string name;
    std::string body;
    int count;
    uint32_t id;
    std::array<uint8_t, 16> hash;
  };
  // Reads the whole table from the start in the cursor's current order; a result other than 0 from
  // GetNextRecord ends the walk. RecordID and RecordHash come straight out of the record buffer
  // through static functions, so they belong to the row just read.
  std::vector<TNote> notes(TDataCursor& cursor) {
    std::vector<TNote> all;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      TNote note{kiwa_test::GetText(cursor, record, kName), "",
                 kiwa_test::GetInteger(cursor, record, kCount),
                 TDataCursor::GetRecordID(record.data()),
                 TDataCursor::GetRecordHash(record.data())};
      bool isNull = true;
      // Without a target buffer the call only answers whether the BLOB is NULL. A NULL body is
      // never opened, so there is nothing to free for it.
      cursor.GetFieldValue(kBody, record.data(), isNull, nullptr);
      if (!isNull) {
        const uint32_t size = cursor.OpenBlob(kBody, record.data());
        // GetBlob writes straight into the string, which must have its full size before the call.
        note.body.resize(size);
        cursor.GetBlob(kBody, record.data(), true, size,
                       reinterpret_cast<uint8_t*>(note.body.data()), 0);
        cursor.FreeBlob(kBody, record.data());
      }
      all.push_back(note);
    }
    return all;
  }
};

// Loads three records into a table that already has four. The values and hashes must come across
// unchanged while the RecordIDs must differ, as mode 0 lets the target number its own records.
TEST_P(TableStreamTest, ModeZeroKeepsValuesAndHashes) {
  makeNotes("source");
  makeNotes("target");
  TDataCursor& source = openTable("source");
  appendNote(source, "one", "first body", 1);
  appendNote(source, "two", "", 2);
  // The body is 3003 bytes long and ends in other letters than it starts with, so a lost or
  // displaced tail shows in the comparison.
  appendNote(source, "three", std::string(3000, 'z') + "end", 3);
  TDataCursor& target = openTable("target");
  // The four rows use up the low RecordIDs in the target. In an empty target the loaded records
  // could get the same numbers as in the source, and the check that the IDs differ would fail.
  for (int i = 0; i < 4; ++i) appendNote(target, "old" + std::to_string(i), "", -i);

  std::vector<uint8_t> stream = source.SaveToStream(0, false);
  std::vector<int> percents;
  // The lambda captures nothing, so that it converts to a plain function pointer; the vector
  // reaches it as the owner and must live as long as the cursor may report progress.
  target.SetProgressCallback(&percents, [](void* owner, int percent) {
    static_cast<std::vector<int>*>(owner)->push_back(percent);
  });
  target.LoadFromStream(stream.data(), stream.size(), 0, true);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);

  std::vector<TNote> before = notes(source);
  std::vector<TNote> after = notes(target);
  ASSERT_EQ(after.size(), 7u);
  for (size_t i = 0; i < before.size(); ++i) {
    // The target's own rows come first, so source row i is compared with target row 4 + i: rows 0
    // to 2 with rows 4 to 6.
    const TNote& a = before[i];
    const TNote& b = after[4 + i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.hash, b.hash) << a.name;
    EXPECT_NE(a.id, b.id) << a.name;
  }
}

TEST_P(TableStreamTest, ModeOneKeepsRecordIDs) {
  makeNotes("source");
  makeNotes("target");
  TDataCursor& source = openTable("source");
  appendNote(source, "gone", "", 0);
  appendNote(source, "one", "first", 1);
  appendNote(source, "two", "second", 2);
  // A gap in the RecordIDs, so that a copy cannot match them by counting.
  source.SetToBegin();
  std::vector<uint8_t> record(source.RecordSize(), 0);
  ASSERT_EQ(source.GetNextRecord(record.data()), 0);
  // The buffer still holds the row just read, "gone", and that row is the one deleted. The stream
  // then carries the RecordIDs 2 and 3.
  source.DeleteRecord(record.data());

  std::vector<uint8_t> stream = source.SaveToStream(1, false);
  TDataCursor& target = openTable("target");
  target.LoadFromStream(stream.data(), stream.size(), 1, false);
  std::vector<TNote> before = notes(source);
  std::vector<TNote> after = notes(target);
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].id, after[i].id);
    EXPECT_EQ(before[i].hash, after[i].hash);
    EXPECT_EQ(before[i].body, after[i].body);
  }
  // The loop would also pass if both tables had been renumbered alike. This fixed value rules that
  // out: "gone" had RecordID 1, so the first record left has 2.
  EXPECT_EQ(after[0].id, 2u);
}

TEST_P(TableStreamTest, ValuesConvertIntoWiderFieldsOfAnotherType) {
  makeTable("wide", {NewFieldDescriptor(1, "N", edtString, 40)});
  TDataCursor& cursor = openTable("wide");
  // An Integer of the stream lands in a String field: the conversion needs more than 4 bytes.
  std::vector<uint8_t> stream =
      TStreamBuilder().Fields({{edtInteger, 4, "n"}}).Bytes({1}).Int32(1234567890).Get();
  // The stream calls its field "n" and the table "N", so the load must find fields without regard
  // to case. The 4 bytes of the Integer become ten digits of text.
  cursor.LoadFromStream(stream.data(), stream.size(), 0, false);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 1), "1234567890");
}

TEST_P(TableStreamTest, UnsoundStreamsAreRefused) {
  makeNotes("notes");
  TDataCursor& cursor = openTable("notes");
  // Fields returns a reference to the temporary builder, and auto makes a copy of it, so withName
  // stays valid after this statement.
  const auto withName = TStreamBuilder().Fields({{edtString, 21, "Name"}});
  std::vector<uint8_t> foreign = withName.Get();
  foreign[0] ^= 1;
  std::vector<uint8_t> shortHeader(DefaultSignatureDigest().begin(),
                                   DefaultSignatureDigest().end());
  // One byte follows the digest where the version needs eight.
  shortHeader.push_back(1);
  std::vector<uint8_t> cutEntry = withName.Get();
  // The entry still announces a name of four bytes, but only "Na" is left of it.
  cutEntry.resize(cutEntry.size() - 2);
  // The cases follow the order in which a stream is read: signature, version, field list, then
  // record bytes. In "value cut short" two of an Integer's four bytes are there; "BLOB longer than
  // the stream" announces 99 bytes and holds one; "record header cut short" has eight bytes, too
  // few for the header that mode 1 puts before a record.
  struct TCase {
    const char* what;
    std::vector<uint8_t> stream;
    uint8_t mode;
    uint16_t code;
  } cases[] = {
      {"foreign signature", foreign, 0, KURA_LOADSTREAMERROR},
      {"short version", shortHeader, 0, KURA_LOADSTREAMERROR},
      {"no fields", TStreamBuilder().Fields({}).Bytes({0, 0, 0}).Get(), 0, KURA_LOADSTREAMERROR},
      {"entry cut short", cutEntry, 0, KURA_LOADSTREAMERROR},
      {"unknown field", TStreamBuilder().Fields({{edtInteger, 4, "Nope"}}).Get(), 0,
       KURA_OUTOFRANGE},
      {"value cut short",
       TStreamBuilder().Fields({{edtInteger, 4, "Count"}}).Bytes({1, 5, 0}).Get(), 0,
       KURA_LOADSTREAMERROR},
      {"BLOB into an Integer",
       TStreamBuilder().Fields({{edtBlob, 4, "Count"}}).Bytes({1}).Int32(2).Bytes({7, 7}).Get(), 0,
       KURA_LOADSTREAMERROR},
      {"BLOB longer than the stream",
       TStreamBuilder().Fields({{edtBlob, 4, "Body"}}).Bytes({1}).Int32(99).Bytes({7}).Get(), 0,
       KURA_LOADSTREAMERROR},
      {"Integer into a BLOB",
       TStreamBuilder().Fields({{edtInteger, 4, "Body"}}).Bytes({1}).Int32(2).Get(), 0,
       KURA_LOADSTREAMERROR},
      {"record header cut short",
       TStreamBuilder().Fields({{edtInteger, 4, "Count"}}).Int32(1).Int32(1).Get(), 1,
       KURA_LOADSTREAMERROR},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorCodeOf(
                  [&] { cursor.LoadFromStream(c.stream.data(), c.stream.size(), c.mode, false); }),
              c.code)
        << c.what;
  }
  // One cursor serves all the cases, so a count of 0 shows that none of the refused streams left a
  // record behind, not even those that fail in the middle of one.
  EXPECT_EQ(cursor.GetTotalRecordCount(), 0u);
  // An empty stream appends nothing.
  cursor.LoadFromStream(nullptr, 0, 0, false);
  // A stream that holds only the field list is sound.
  std::vector<uint8_t> bare = withName.Get();
  cursor.LoadFromStream(bare.data(), bare.size(), 0, false);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 0u);
}

// Runs each TEST_P of this suite twice, with GetParam() giving stLocal and then stRemote. The
// lambda's result becomes part of the test name, where only letters, digits and underscores may
// stand.
INSTANTIATE_TEST_SUITE_P(Sessions, TableStreamTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return std::string(info.param == stLocal ? "Local" : "Remote");
                         });

}  // namespace
}  // namespace kura
