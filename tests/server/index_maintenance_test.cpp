// Adding and deleting indexes of a table with records, on a local session and on a remote one
// whose server runs the build (its data-loss callbacks come back through the callback channel).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/tables/index_file.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// What the data-loss callback saw, and how it answers.
struct TLossAnswers {
  bool stopAt = false;  // answer stop at the first call
  std::vector<std::string> contexts;
  // This is static because a callback is a plain function plus an owner pointer; the owner is the
  // TLossAnswers given to SetDataLostCallback, which must outlive the build. Each call appends one
  // context, so the length of contexts is the number of times the build asked.
  static void Call(void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
                   bool&) {
    auto& self = *static_cast<TLossAnswers*>(owner);
    EXPECT_EQ(cause, dlcKeyViolation);
    self.contexts.push_back(context);
    // The answer is written on every call, so with stopAt set the very first question is already
    // answered with false. The last flag is left as the caller passed it.
    continueOn = !self.stopAt;
  }
};

// Binary mode keeps the bytes unconverted, which the byte-for-byte comparisons rely on. A file
// that cannot be opened gives an empty string, not an error.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The field numbers go into the slots from 0 in the order given, which is the order of the key's
// parts. Everything else in the descriptor keeps what its construction gave it; nothing is checked
// here, so tests can build invalid definitions too.
TIndexDescriptor indexOver(const std::string& name, std::initializer_list<int16_t> fields,
                           bool unique) {
  TIndexDescriptor d;
  d.name = name;
  d.unique = unique ? 1 : 0;
  int i = 0;
  for (int16_t field : fields) d.fieldNumbers[i++] = field;
  return d;
}

class IndexMaintenanceTest : public kiwa_test::BothSessionsTest {
 protected:
  // The book table with records named N1.. whose Count fields hold counts.
  TDataCursor& bookWith(TDataDirectory& database, const std::vector<int>& counts) {
    kiwa_test::CreateBook(database);
    TDataCursor& cursor = database.CreateCursor();
    // Adding and deleting indexes is refused without exclusive access, and the mode is chosen
    // before the table is opened.
    cursor.SetExclusive(true);
    cursor.SetTableName("book");
    cursor.OpenTable();
    for (size_t i = 0; i < counts.size(); ++i) {
      // The name is the position plus one, so counts {5, 2} become N1 with 5 and N2 with 2.
      // Expected results below are read off the lists this way.
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "N" + std::to_string(i + 1));
      kiwa_test::SetInteger(cursor, record, 2, counts[i]);
      cursor.AppendRecord(record.data());
    }
    // The cursor is returned with the table still open. Each test frees it before closing the
    // database.
    return cursor;
  }
  // The names of the records in the cursor's current order.
  static std::vector<std::string> names(TDataCursor& cursor) {
    std::vector<std::string> result;
    std::vector<uint8_t> record(cursor.RecordSize());
    // Rewinding first makes the result independent of where the cursor stood, so the function can
    // be called repeatedly on one cursor.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      result.push_back(kiwa_test::GetText(cursor, record, 1));
    }
    return result;
  }
  std::filesystem::path file(const char* name) const { return folder_.Path() / "data" / name; }
};

// The name generator makes each test's suffix Local or Remote in place of a parameter index.
INSTANTIATE_TEST_SUITE_P(Sessions, IndexMaintenanceTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

// Counts 5, 2, 5, 9, 2 belong to N1 to N5. N3 repeats the 5 of N1 and N5 repeats the 2 of N2, so
// the build asks twice and three records stay. In Count order these are N2 (2), N1 (5) and N4 (9).
TEST_P(IndexMaintenanceTest, AUniqueBuildRemovesTheLaterDuplicatesOnlyWhenAnswered) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {5, 2, 5, 9, 2});
  TLossAnswers answers;
  cursor.SetDataLostCallback(&answers, &TLossAnswers::Call);
  TIndexDescriptor byCount = indexOver("ByCount", {2}, true);
  cursor.AddSecondaryIndex(byCount);
  // indexOver sets neither of these members; AddSecondaryIndex fills them in on the descriptor it
  // was passed.
  EXPECT_EQ(byCount.keySize, 5);
  EXPECT_EQ(byCount.keyFieldCount, 1);
  // There is one question per removed record, and its context is the name of the index being
  // built.
  EXPECT_EQ(answers.contexts, (std::vector<std::string>{"ByCount", "ByCount"}));
  EXPECT_EQ(cursor.GetTotalRecordCount(), 3u);
  cursor.SetIndexName("ByCount");
  EXPECT_EQ(names(cursor), (std::vector<std::string>{"N2", "N1", "N4"}));
  // The old indexes lost the removed records' keys too.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(names(cursor), (std::vector<std::string>{"N1", "N2", "N4"}));

  // A non-unique index never asks.
  answers.contexts.clear();
  TIndexDescriptor byDay = indexOver("ByDay", {5}, false);
  cursor.AddSecondaryIndex(byDay);
  EXPECT_TRUE(answers.contexts.empty());
  EXPECT_EQ(byDay.keySize, 5 + 4);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(IndexMaintenanceTest, AStoppedUniqueBuildLeavesTheFilesByteIdentical) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {4, 4, 1, 1, 3});
  // The table is closed before its files are read, and again before the comparison, so both
  // snapshots are taken in the same state.
  cursor.CloseTable();
  const std::string data = fileBytes(file("book.dat"));
  const std::string index = fileBytes(file("book.idx"));
  cursor.OpenTable();
  TLossAnswers answers;
  answers.stopAt = true;
  cursor.SetDataLostCallback(&answers, &TLossAnswers::Call);
  TIndexDescriptor byCount = indexOver("ByCount", {2}, true);
  // A stop is not an error: the call returns normally, and only the checks below show that no
  // index was added.
  cursor.AddSecondaryIndex(byCount);
  // The list holds two duplicate pairs, 4 with 4 and 1 with 1. A single entry therefore proves
  // that the build ended at the first answer and did not go on to the second pair.
  EXPECT_EQ(answers.contexts.size(), 1u);
  // The one secondary index left is ByName, which the book table has from its creation.
  EXPECT_EQ(cursor.Table()->IndexFile()->GetSecondaryIndexCount(), 1);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 5u);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetIndexName("ByCount"); }), KURA_INVALIDINDEXNAME);
  cursor.CloseTable();
  EXPECT_EQ(fileBytes(file("book.dat")), data);
  EXPECT_EQ(fileBytes(file("book.idx")), index);
  EXPECT_FALSE(std::filesystem::exists(file("book.ibk")));
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(IndexMaintenanceTest, ABuildThatFailsPutsTheIndexFileBackAndRaises) {
  if (GetParam() == stRemote) GTEST_SKIP() << "the failure is raised inside the build's process";
  TDataDirectory& database = open();
  // The repeated 3 is essential: without a duplicate the callback would not be called and nothing
  // would throw.
  TDataCursor& cursor = bookWith(database, {3, 8, 3});
  cursor.CloseTable();
  const std::string data = fileBytes(file("book.dat"));
  const std::string index = fileBytes(file("book.idx"));
  cursor.OpenTable();
  // A failure in the middle of the build: the data-loss callback throws.
  cursor.SetDataLostCallback(nullptr, [](void*, TDataLossCause, const std::string&, bool&, bool&) {
    throw std::runtime_error("callback failed");
  });
  TIndexDescriptor byCount = indexOver("ByCount", {2}, true);
  // The callback's own exception type reaches the caller, unlike the stop answer, which ends the
  // build without raising.
  EXPECT_THROW(cursor.AddSecondaryIndex(byCount), std::runtime_error);
  EXPECT_EQ(cursor.Table()->IndexFile()->GetSecondaryIndexCount(), 1);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 3u);
  cursor.CloseTable();
  EXPECT_EQ(fileBytes(file("book.dat")), data);
  EXPECT_EQ(fileBytes(file("book.idx")), index);
  EXPECT_FALSE(std::filesystem::exists(file("book.ibk")));
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(IndexMaintenanceTest, DefinitionErrorsAndGuardsComeFirst) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {1, 2});
  // Seventeen times Name: 17 x 21 = 357 key bytes, above (1024 - 13) / 3 = 337.
  TIndexDescriptor wide =
      indexOver("Wide", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false);
  // A name made only of spaces counts as missing.
  TIndexDescriptor blank = indexOver("  ", {2}, false);
  // Index names are compared without regard to case, so this one collides with ByName.
  TIndexDescriptor taken = indexOver("byname", {2}, false);
  // A zero slot followed by a used one makes the field list invalid.
  TIndexDescriptor gap = indexOver("Gap", {2, 0, 3}, false);
  struct {
    TIndexDescriptor* definition;
    uint16_t code;
  } cases[] = {{&wide, KURA_INVALIDKEY},
               {&blank, KURA_INDEXNAMEREQUIRED},
               {&taken, KURA_INDEXEXISTS},
               {&gap, KURA_INVALIDIDXDESC}};
  // The cursor holds exclusive access here, so each refusal comes from the definition itself and
  // not from the access check.
  for (auto& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] { cursor.AddSecondaryIndex(*c.definition); }), c.code)
        << c.definition->name;
  }
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteIndex("Nothing"); }), KURA_INVALIDINDEXNAME);
  EXPECT_EQ(cursor.Table()->IndexFile()->GetSecondaryIndexCount(), 1);
  cursor.CloseTable();
  cursor.SetExclusive(false);
  cursor.OpenTable();
  TIndexDescriptor fine = indexOver("Fine", {2}, false);
  // This definition is valid, and ByName in the next check does exist, so shared access is the
  // only ground for refusing either call.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AddSecondaryIndex(fine); }), KURA_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteIndex("ByName"); }), KURA_NEEDEXCLACCESS);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(IndexMaintenanceTest, DeletingTheMiddleOfThreeIndexesFreesAllItsPages) {
  TDataDirectory& database = open();
  std::vector<int> counts;
  // Since 101 is prime, the values run through 0 to 100 in scattered order (0, 37, 74, 10, ...)
  // and then repeat. Over 400 records each value occurs three or four times, so ByCount has many
  // equal keys.
  for (int i = 0; i < 400; ++i) counts.push_back((i * 37) % 101);
  TDataCursor& cursor = bookWith(database, counts);
  TIndexDescriptor byCount = indexOver("ByCount", {2}, false);
  // Field 1 is the name, which differs in every record, so this unique build finds no duplicates
  // and all 400 records stay.
  TIndexDescriptor bySerial = indexOver("BySerial", {3, 1}, true);
  cursor.AddSecondaryIndex(byCount);
  cursor.AddSecondaryIndex(bySerial);
  // Buffered pages are written out first, so that the file size measured next includes both new
  // indexes.
  cursor.FlushBuffers(true);
  const auto sizeBefore = std::filesystem::file_size(file("book.idx"));

  // The spaces and lower case are deliberate: the name still has to find ByCount.
  cursor.DeleteIndex(" bycount ");
  EXPECT_EQ(cursor.CurrentIndex(), 0);
  TIndexFile& indexes = *cursor.Table()->IndexFile();
  // This is an ASSERT because the next check reads descriptor 2, which exists only if two
  // secondary indexes remain.
  ASSERT_EQ(indexes.GetSecondaryIndexCount(), 2);
  // Number 0 is the primary index, so ByName, ByCount and BySerial were 1, 2 and 3. With ByCount
  // gone, BySerial moves down from 3 to 2.
  EXPECT_EQ(indexes.GetIndexDescriptor(2).name, "BySerial");
  cursor.SetIndexName("BySerial");
  EXPECT_EQ(names(cursor).size(), 400u);
  EXPECT_EQ(names(cursor).front(), "N1");

  // Building the same index again takes exactly the freed pages: the file does not grow.
  TIndexDescriptor again = indexOver("ByCount", {2}, false);
  cursor.AddSecondaryIndex(again);
  cursor.FlushBuffers(true);
  EXPECT_EQ(std::filesystem::file_size(file("book.idx")), sizeBefore);
  cursor.SetIndexName("ByCount");
  EXPECT_EQ(names(cursor).size(), 400u);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(IndexMaintenanceTest, DeletingAUserPrimaryIndexRestoresTheDefaultOne) {
  TDataDirectory& database = open();
  TTableDefinition definition = kiwa_test::BookDefinition("keyed");
  // Slot 0 of the definition is the primary index; here it becomes a unique key on the name, with
  // an empty index name.
  definition.indexes[0] = indexOver("", {1}, true);
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, true);
  for (const char* name : {"C", "A", "B"}) {
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, name);
    cursor.AppendRecord(record.data());
  }
  EXPECT_FALSE(cursor.PrimaryIsRecordID());
  // The empty name addresses the primary index. It is replaced and not just dropped, as the next
  // check shows.
  cursor.DeleteIndex("");
  EXPECT_TRUE(cursor.PrimaryIsRecordID());
  // This is the order of appending. The deleted key on the name would have given A, B, C.
  EXPECT_EQ(names(cursor), (std::vector<std::string>{"C", "A", "B"}));
  cursor.CloseTable();
  cursor.OpenTable();
  // Reading again after a reopen shows that the restored index is stored with the table and not
  // just held by the open cursor.
  EXPECT_EQ(names(cursor), (std::vector<std::string>{"C", "A", "B"}));
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

}  // namespace
}  // namespace kura
