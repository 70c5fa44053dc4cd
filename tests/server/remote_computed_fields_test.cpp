// Record operations of a cursor with computed fields, on a local and on a remote session
// (kurasrv): the record buffers are longer than the stored record, the stored part is what is
// written, and every read fills the computed fields as a local cursor does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::GetInteger;
using kiwa_test::GetText;
using kiwa_test::NewBook;
using kiwa_test::SetInteger;

// The two numbers continue the table's own field numbers, so openComputed has to append the
// descriptors in this order.
constexpr int kTwice = 6;  // Count * 2
constexpr int kLoud = 7;   // UPPER(Name)

class RemoteComputedFieldsTest : public kiwa_test::BothSessionsTest {
 protected:
  // The table is made through the prober, not through the session under test, so the local and the
  // remote run start from the same table.
  RemoteComputedFieldsTest() { kiwa_test::CreateBook(prober_.OpenDatabase("data", dataFolder())); }
  // The book table with the two computed fields behind its own.
  TDataCursor& openComputed(TDataDirectory& database) {
    TDataCursor& cursor = kiwa_test::OpenBook(database);
    // This is a copy: the cursor's own list stays as it was until SetCursorFields takes the
    // extended one.
    std::vector<TFieldDescriptor> fields = cursor.CursorFields();
    auto computed = [&](int number, const char* name, TEngineDataType type, uint16_t size,
                        const char* text) {
      TFieldDescriptor d = NewFieldDescriptor(static_cast<int16_t>(number), name, type, size);
      // The flag and the physical size are set before AddExpression receives the descriptor, and
      // the descriptor joins the list only once it carries the resulting expression.
      d.computed = 1;
      ComputePhysicalSize(d);
      d.expression = cursor.ComputedFields().AddExpression(cursor.FieldValues(), d, text);
      fields.push_back(d);
    };
    computed(kTwice, "Twice", edtInteger, 0, "\"Count\" * 2");
    computed(kLoud, "Loud", edtString, 20, "UPPER(Name)");
    cursor.SetCursorFields(fields);
    return cursor;
  }
  // A buffer of the cursor's size whose computed part holds stale bytes.
  static std::vector<uint8_t> staleBuffer(TDataCursor& cursor) {
    // The stored part is zero and each byte from the stored record size up to RecordSize is 0xEE.
    // A read that delivered only the stored part would leave those bytes in place and fail
    // expectComputed.
    std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
    for (uint32_t i = cursor.FieldValues().GetRecordSize(); i < buffer.size(); ++i) {
      buffer[i] = 0xEE;
    }
    return buffer;
  }
  // Checks the stored name and both computed values; for "Alpha" with 5 these are 10 and "ALPHA".
  static void expectComputed(TDataCursor& cursor, const std::vector<uint8_t>& record,
                             const std::string& name, int count) {
    EXPECT_EQ(GetText(cursor, record, 1), name);
    EXPECT_EQ(GetInteger(cursor, record, kTwice), count * 2);
    std::string loud = name;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : loud) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetText(cursor, record, kLoud), loud);
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteComputedFieldsTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(RemoteComputedFieldsTest, RecordOperationsWorkAndReadsFillTheComputedFields) {
  struct TCase {
    const char* name;
    int count;
    int changed;
  };
  // The changes go to zero and away from it: Twice moves from 80 to 0 for Beta and from 0 to 100
  // for Gamma, so a result kept from before the modify shows up.
  const std::vector<TCase> cases = {{"Alpha", 5, 8}, {"Beta", 40, 0}, {"Gamma", 0, 50}};
  TDataDirectory& database = open();
  TDataCursor& cursor = openComputed(database);
  // Without a computed tail behind the stored record, staleBuffer would mark nothing and the
  // checks below would lose their point.
  ASSERT_GT(cursor.RecordSize(), cursor.FieldValues().GetRecordSize());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = NewBook(cursor, c.name);
    SetInteger(cursor, record, 2, c.count);
    cursor.AppendRecord(record.data());
    // The append leaves the cursor on the new record, which is what the read below returns.
    std::vector<uint8_t> read = staleBuffer(cursor);
    ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
    expectComputed(cursor, read, c.name, c.count);

    // An edit starts from the record as read.
    std::vector<uint8_t> edit = read;
    // Only the computed tail is spoiled again; the stored bytes stay as read.
    std::fill(edit.begin() + cursor.FieldValues().GetRecordSize(), edit.end(), 0xEE);
    ASSERT_EQ(cursor.GetCurrentRecord(edit.data(), true), 0);
    expectComputed(cursor, edit, c.name, c.count);
    SetInteger(cursor, edit, 2, c.changed);
    cursor.ModifyRecord(edit.data());
    // A fresh buffer keeps values computed in the edit buffer out of this check.
    read = staleBuffer(cursor);
    ASSERT_EQ(cursor.GetCurrentRecord(read.data(), false), 0);
    expectComputed(cursor, read, c.name, c.changed);
  }

  // The cursor still stands on the last record modified, Gamma with 50, so the clone must show 100
  // and "GAMMA".
  std::vector<uint8_t> clone = staleBuffer(cursor);
  ASSERT_EQ(cursor.CloneCurrentRecord(clone.data()), 0);
  expectComputed(cursor, clone, cases.back().name, cases.back().changed);

  // Reads through the records, both ways, fill the computed fields too.
  cursor.SetToBegin();
  // No index is set, so the records come back in the order they were appended.
  for (const TCase& c : cases) {
    std::vector<uint8_t> read = staleBuffer(cursor);
    ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
    expectComputed(cursor, read, c.name, c.changed);
  }
  // The loop stopped on Gamma without reading past it, so Gamma is the record deleted and the
  // prior one is Beta with its changed count of 0.
  std::vector<uint8_t> last = staleBuffer(cursor);
  ASSERT_EQ(cursor.GetCurrentRecord(last.data(), false), 0);
  cursor.DeleteRecord(last.data());
  std::vector<uint8_t> read = staleBuffer(cursor);
  ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
  expectComputed(cursor, read, cases[1].name, cases[1].changed);

  // The delete reached the table.
  TDataCursor& probe = kiwa_test::OpenBook(prober_.OpenDatabase("data", dataFolder()));
  probe.Refresh();
  // Three records were appended and one deleted.
  EXPECT_EQ(probe.Table()->DataFile()->Header().activeRecordCount, 2u);
}

TEST_P(RemoteComputedFieldsTest, KeySearchesSendTheStoredRecordAndFillTheComputedFields) {
  TDataDirectory& database = open();
  TDataCursor& cursor = openComputed(database);
  for (const auto& [name, count] : {std::pair{"Delta", 3}, std::pair{"Omega", 7}}) {
    std::vector<uint8_t> record = NewBook(cursor, name);
    SetInteger(cursor, record, 2, count);
    cursor.AppendRecord(record.data());
  }
  cursor.SetIndexName("ByName");
  // Only the name is filled in for the search; the count of 7 is expected from the record found.
  std::vector<uint8_t> values = NewBook(cursor, "Omega");
  std::vector<uint8_t> out = staleBuffer(cursor);
  ASSERT_TRUE(cursor.LookupRecord(values.data(), out.data()));
  expectComputed(cursor, out, "Omega", 7);

  // Locate takes a count of fields and a pointer to their numbers; here that is the single field
  // 1, the name.
  const int16_t field = 1;
  values = NewBook(cursor, "Delta");
  out = staleBuffer(cursor);
  ASSERT_TRUE(cursor.Locate(1, &field, out.data(), 0, false, values.data()));
  expectComputed(cursor, out, "Delta", 3);
  // A name that was not appended makes Locate return false, and the output buffer is not examined
  // afterwards.
  values = NewBook(cursor, "Missing");
  EXPECT_FALSE(cursor.Locate(1, &field, out.data(), 0, false, values.data()));
}

}  // namespace
}  // namespace kura
