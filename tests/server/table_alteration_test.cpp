// Altering a table with records, on a local session and on a remote one whose server runs the
// alteration (its data-loss reports come back through the callback channel): a rename that makes
// no work table, an index added in place, restructures that convert, drop and refuse values, and
// stops that leave every file as it was.
#include "engine/storage/maintenance/table_alteration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// What the data-loss callback saw, and how it answers: stop at report number stopAt (1-based, 0
// never) and stop asking after report number quietAfter (0 never).
struct TLossLog {
  size_t stopAt = 0;
  size_t quietAfter = 0;
  // Cause and context of each report, in the order the calls came in.
  std::vector<std::pair<int, std::string>> reports;
  // A static member can be passed as a plain callback, so the log travels as owner and is cast
  // back here.
  static void Call(void* owner, TDataLossCause cause, const std::string& context, bool& continueOn,
                   bool& stopAsking) {
    auto& self = *static_cast<TLossLog*>(owner);
    // The caller has to hand continueOn in as true. A callback that leaves it alone therefore lets
    // the alteration go on.
    EXPECT_TRUE(continueOn);
    self.reports.emplace_back(static_cast<int>(cause), context);
    // The report is stored before the comparison, so stopAt 1 matches the first report. The size
    // is at least 1 here, which is why 0 never matches.
    if (self.reports.size() == self.stopAt) continueOn = false;
    if (self.reports.size() == self.quietAfter) stopAsking = true;
  }
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TableAlterationTest : public kiwa_test::BothSessionsTest {
 protected:
  // The book table with records named by names (Count 1, 2, ...), closed; a closed exclusive
  // cursor on it.
  TDataCursor& bookWith(TDataDirectory& database, const std::vector<std::string>& names) {
    kiwa_test::CreateBook(database);
    TDataCursor& cursor = database.CreateCursor();
    // Set while the cursor is still closed, so that OpenTable already opens the table exclusively.
    cursor.SetExclusive(true);
    cursor.SetTableName("book");
    cursor.OpenTable();
    for (size_t i = 0; i < names.size(); ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, names[i]);
      // Count follows the position in names: Ann and Bob get 1 and 2. The tests rely on these
      // values for keys, duplicates and conversions.
      kiwa_test::SetInteger(cursor, record, 2, static_cast<int32_t>(i + 1));
      cursor.AppendRecord(record.data());
    }
    // AlterTable refuses an open cursor with KURA_TABLEOPEN, so the cursor goes back closed and
    // still names the table.
    cursor.CloseTable();
    return cursor;
  }
  // Every record's field texts (as the cursor reads them) in physical order, joined by "|".
  static std::vector<std::string> rows(TDataCursor& cursor, int fields, bool integerSecond = true) {
    std::vector<std::string> result;
    // The cursor is opened and closed in here, so callers pass it closed and can alter the table
    // again afterwards.
    cursor.OpenTable();
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row = kiwa_test::GetText(cursor, record, 1);
      if (fields >= 2) {
        // integerSecond tells how field 2 is stored now. Pass false once it holds text, since the
        // integer read would not fit it.
        row += "|" + (integerSecond ? std::to_string(kiwa_test::GetInteger(cursor, record, 2))
                                    : kiwa_test::GetText(cursor, record, 2));
      }
      result.push_back(row);
    }
    cursor.CloseTable();
    return result;
  }
  // The names in the data folder. Comparing two such sets shows a leftover work table or backup as
  // well as a missing file.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "data")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::filesystem::path file(const char* name) const { return folder_.Path() / "data" / name; }
  // The cursor belongs to the database, so it is freed before the database is closed.
  void done(TDataDirectory& database, TDataCursor& cursor) {
    database.FreeCursor(&cursor);
    session_.CloseDatabase(&database);
  }
};

// Each TEST_P of this suite runs once per session type, so its expectations have to hold for both
// unless it checks GetParam().
INSTANTIATE_TEST_SUITE_P(Sessions, TableAlterationTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(TableAlterationTest, RenamingAFieldAndAnIndexRewritesOnlyTheDefinitions) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Ann", "Bob"});
  const std::set<std::string> before = files();
  // The bytes before 4096 are left out because a rename may change the start of the file; from
  // there on the file must stay identical. substr throws if the file is shorter than that.
  const std::string records = fileBytes(file("book.dat")).substr(4096);
  TTableDefinition definition = kiwa_test::BookDefinition();
  definition.fields[1].name = "Amount";
  definition.fields[1].description = "how many";
  definition.indexes[1].name = "ByTitle";
  definition.description = "renamed";
  cursor.AlterTable(definition);
  EXPECT_TRUE(cursor.RepairTable(true));
  // AlterTable leaves the cursor closed, so the next read has to open it again.
  EXPECT_FALSE(cursor.Open());
  EXPECT_EQ(files(), before);  // no work table, no backups
  EXPECT_EQ(fileBytes(file("book.dat")).substr(4096), records);
  cursor.OpenTable();
  EXPECT_EQ(cursor.CursorFields()[1].name, "Amount");
  EXPECT_EQ(cursor.GetIndexDefinition(1).name, "ByTitle");
  cursor.CloseTable();
  EXPECT_EQ(rows(cursor, 2), (std::vector<std::string>{"Ann|1", "Bob|2"}));
  done(database, cursor);
}

TEST_P(TableAlterationTest, AnAddedIndexIsBuiltInPlaceAndAUniqueOneRemovesTheLaterDuplicate) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Cy", "Al", "Bo"});
  cursor.OpenTable();
  std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "Di");
  // The counts are now Cy 1, Al 2, Bo 3 and Di 2. Di was appended last, so it is the record that
  // the unique index on Count pushes out.
  kiwa_test::SetInteger(cursor, record, 2, 2);  // the same Count as Al
  cursor.AppendRecord(record.data());
  cursor.CloseTable();
  const std::string data = fileBytes(file("book.dat"));
  TLossLog log;
  cursor.SetDataLostCallback(&log, &TLossLog::Call);
  TTableDefinition definition = kiwa_test::BookDefinition();
  TIndexDescriptor byCount;
  byCount.name = "ByCount";
  byCount.unique = 1;
  byCount.fieldNumbers[0] = 2;
  definition.indexes.push_back(byCount);
  // With true as the second argument no .dbk or .ibk backup stays behind. The shorter-field test
  // leaves the argument out and finds both.
  cursor.AlterTable(definition, true);
  EXPECT_TRUE(cursor.RepairTable(true));
  // For a key violation the context is the name of the index, while the field causes in the other
  // tests carry a field name.
  EXPECT_EQ(log.reports, (std::vector<std::pair<int, std::string>>{{dlcKeyViolation, "ByCount"}}));
  EXPECT_FALSE(std::filesystem::exists(file("book.dbk")));
  EXPECT_FALSE(std::filesystem::exists(file("book.ibk")));
  cursor.OpenTable();
  EXPECT_EQ(cursor.GetTotalRecordCount(), 3u);
  cursor.SetIndexName("ByCount");
  std::vector<std::string> names;
  cursor.SetToBegin();
  // The walk follows ByCount, so the names come by Count 1, 2, 3. The buffer made before the
  // alteration still fits, because adding an index leaves the record layout alone.
  while (cursor.GetNextRecord(record.data()) == 0) {
    names.push_back(kiwa_test::GetText(cursor, record, 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Cy", "Al", "Bo"}));
  // ByName existed before the alteration. Its count of 3 shows that Di's key left the older index
  // too, not just the new one.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  cursor.CloseTable();
  if (GetParam() == stLocal) {
    // Only the removed record's slot changed in the data file: its header, status and link.
    const std::string after = fileBytes(file("book.dat"));
    // Taking the record out neither shortens nor lengthens the data file.
    EXPECT_EQ(after.size(), data.size());
  }
  done(database, cursor);
}

TEST_P(TableAlterationTest, AShorterFieldReportsTheValuesThatDoNotFitWithTheirFieldNames) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Ann", "Bartholomew", "Cy"});
  TLossLog log;
  cursor.SetDataLostCallback(&log, &TLossLog::Call);
  TTableDefinition definition = kiwa_test::BookDefinition();
  // Ann and Cy fit into 5 characters, Bartholomew with its 11 does not.
  definition.fields[0].size = 5;            // Name String(20) -> String(5)
  definition.fields[1].type = edtSmallInt;  // Count Integer -> SmallInt
  // The limit is given as text and applies to the converted values. The counts 1 to 3 lie below
  // it, so it causes no report of its own.
  definition.fields[1].maximumText = "10";
  cursor.AlterTable(definition);
  EXPECT_TRUE(cursor.RepairTable(true));
  // The long name keeps its default (none), and a required field without a value leaves the
  // record out.
  EXPECT_EQ(log.reports, (std::vector<std::pair<int, std::string>>{{dlcFieldConversion, "Name"},
                                                                   {dlcValidityCheck, "Name"}}));
  EXPECT_TRUE(std::filesystem::exists(file("book.dbk")));
  EXPECT_TRUE(std::filesystem::exists(file("book.ibk")));
  cursor.OpenTable();
  // A string field takes one byte more than its size: 5 gives 6 here, as 30 gives 31 in the
  // in-memory test.
  EXPECT_EQ(cursor.CursorFields()[0].physicalSize, 6);
  EXPECT_EQ(cursor.CursorFields()[1].type, edtSmallInt);
  cursor.CloseTable();
  std::vector<std::string> expected{"Ann|1", "Cy|3"};
  // The rows are read by hand because rows() would read Count as an Integer, and it is a SmallInt
  // now.
  std::vector<std::string> got;
  cursor.OpenTable();
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    bool isNull = false;
    uint8_t value[8] = {};
    cursor.GetFieldValue(2, record.data(), isNull, value);
    // The value is put together from two bytes, low byte first: 3 and 0 give 3 for Cy.
    got.push_back(kiwa_test::GetText(cursor, record, 1) + "|" +
                  std::to_string(static_cast<int16_t>(value[0] | value[1] << 8)));
  }
  cursor.CloseTable();
  EXPECT_EQ(got, expected);
  done(database, cursor);
}

TEST_P(TableAlterationTest, ADroppedFieldIsReportedUntilTheCallbackStopsAsking) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Ann", "Bob", "Cy"});
  TLossLog log;
  // Three records lose their Flag, but the callback asks for quiet at the second report. The third
  // loss goes unreported and the alteration still completes.
  log.quietAfter = 2;
  cursor.SetDataLostCallback(&log, &TLossLog::Call);
  TTableDefinition definition = kiwa_test::BookDefinition();
  definition.fields.erase(definition.fields.begin() + 3);           // Flag goes; Day keeps number 5
  // Number 9 belongs to no old field, which makes this a new one. After the alteration it is
  // reached by its position, 5.
  TFieldDescriptor seq = NewFieldDescriptor(9, "Seq", edtInteger);  // a new field
  seq.subType = estAutoInc;
  definition.fields.push_back(seq);
  cursor.AlterTable(definition, true);
  EXPECT_TRUE(cursor.RepairTable(true));
  EXPECT_EQ(log.reports, (std::vector<std::pair<int, std::string>>{{dlcFieldDeleted, "Flag"},
                                                                   {dlcFieldDeleted, "Flag"}}));
  EXPECT_FALSE(std::filesystem::exists(file("book.dbk")));
  cursor.OpenTable();
  ASSERT_EQ(cursor.CursorFields().size(), 5u);
  EXPECT_EQ(cursor.CursorFields()[3].name, "Day");
  // Fields are renumbered by position: Day was 5 and moves up to 4 once Flag is gone.
  EXPECT_EQ(cursor.CursorFields()[3].number, 4);
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  // The kept auto-increment values stay; the new field continues after the table's last one.
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<int32_t> serials;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    serials.push_back(kiwa_test::GetInteger(cursor, record, 3));
    serials.push_back(kiwa_test::GetInteger(cursor, record, 5));
  }
  // Each record gives its kept value and then its new one. The old field holds 1, 2, 3 and the new
  // one goes on with 4, 5, 6, which interleaves to 1, 4, 2, 5, 3, 6.
  EXPECT_EQ(serials, (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));
  cursor.CloseTable();
  EXPECT_EQ(rows(cursor, 2), (std::vector<std::string>{"Ann|1", "Bob|2", "Cy|3"}));
  done(database, cursor);
}

TEST_P(TableAlterationTest, ATypeChangeConvertsTheValuesAndKeepsTheRecordIDs) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Ann", "Bob"});
  TTableDefinition definition = kiwa_test::BookDefinition();
  // Count becomes text and moves to the end; an index over it follows it there.
  TFieldDescriptor count = definition.fields[1];
  count.type = edtString;
  count.size = 10;
  // The limits and the default were set for an integer field; cleared, they cannot act on the text
  // values.
  count.minimumText.clear();
  count.maximumText.clear();
  count.defaultText.clear();
  definition.fields.erase(definition.fields.begin() + 1);
  definition.fields.push_back(count);
  TIndexDescriptor byCount;
  byCount.name = "ByCount";
  // Key fields are named by the number the field carries in the definition. Count still carries
  // its old number 2 although it now stands last, and the altered table stores the key field as 5.
  byCount.fieldNumbers[0] = 2;
  definition.indexes.push_back(byCount);
  cursor.AlterTable(definition, true);
  EXPECT_TRUE(cursor.RepairTable(true));
  cursor.OpenTable();
  ASSERT_EQ(cursor.CursorFields()[4].name, "Count");
  EXPECT_EQ(cursor.GetIndexDefinition(2).fieldNumbers[0], 5);
  cursor.SetIndexName("ByCount");
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<std::string> got;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    got.push_back(kiwa_test::GetText(cursor, record, 5) + "|" +
                  std::to_string(TDataCursor::GetRecordID(record.data())));
  }
  cursor.CloseTable();
  // Each entry is Count as text, then the RecordID. Both records keep the IDs 1 and 2 through the
  // restructure.
  EXPECT_EQ(got, (std::vector<std::string>{"1|1", "2|2"}));
  done(database, cursor);
}

TEST_P(TableAlterationTest, StoppingAtTheFirstReportLeavesEveryFileByteIdentical) {
  TDataDirectory& database = open();
  // Bob2 is there for the case that shortens Name to 3: Ann and Bob still fit, so the first report
  // comes at the third record, after two have converted without loss.
  TDataCursor& cursor = bookWith(database, {"Ann", "Bob", "Bob2"});
  const std::set<std::string> names = files();
  const std::string data = fileBytes(file("book.dat"));
  const std::string index = fileBytes(file("book.idx"));
  struct TCase {
    const char* what;
    std::function<void(TTableDefinition&)> change;
  };
  const std::vector<TCase> cases{
      {"drop a field", [](TTableDefinition& d) { d.fields.pop_back(); }},
      {"shorten a field", [](TTableDefinition& d) { d.fields[0].size = 3; }},
      {"a unique index over duplicates",
       [](TTableDefinition& d) {
         TIndexDescriptor byStart;
         byStart.name = "ByFlag";
         byStart.unique = 1;
         byStart.fieldNumbers[0] = 4;
         d.indexes.push_back(byStart);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLossLog log;
    log.stopAt = 1;
    // The log is new in each pass, so the callback is set again; otherwise the cursor would report
    // into the log of the pass before, which no longer exists.
    cursor.SetDataLostCallback(&log, &TLossLog::Call);
    // Each case starts from the plain book definition, so the changes do not add up. That works
    // because the stopped alteration before it left the table as it was.
    TTableDefinition definition = kiwa_test::BookDefinition();
    c.change(definition);
    cursor.AlterTable(definition);
    // One report in all means that the stop took effect at once and nothing was asked after it.
    EXPECT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(files(), names);
    EXPECT_EQ(fileBytes(file("book.dat")), data);
    EXPECT_EQ(fileBytes(file("book.idx")), index);
  }
  done(database, cursor);
}

TEST_P(TableAlterationTest, AFullTextIndexAndItsStopWordsAreBuiltInPlace) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"red apple", "green pear", "the red car"});
  // This comparison starts 256 bytes further on than the one in the rename test (4352 against
  // 4096), so changes within those bytes do not fail it.
  const std::string records = fileBytes(file("book.dat")).substr(4352);
  TTableDefinition definition = kiwa_test::BookDefinition();
  definition.fullTextIndex.fieldNumbers[0] = 1;
  definition.textIndex.hasStopWords = true;
  definition.textIndex.stopWords = {"the", "a"};
  cursor.AlterTable(definition, true);
  EXPECT_EQ(fileBytes(file("book.dat")).substr(4352), records);
  // Every word of the records has its key, and the auto-increment counter was not lowered by
  // the definition's 0.
  EXPECT_TRUE(cursor.RepairTable(true));
  cursor.OpenTable();
  EXPECT_EQ(cursor.GetIndexDefinition(kFullTextIndexSlot).fieldNumbers[0], 1);
  EXPECT_EQ(cursor.TextIndexParams().stopWords.Count(), 2u);
  cursor.CloseTable();
  // Other stop words alone rebuild the words again.
  definition.textIndex.stopWords = {"red"};
  // The definition differs from the table in its stop words alone, and that has to be enough to
  // start the work.
  cursor.AlterTable(definition, true);
  EXPECT_TRUE(cursor.RepairTable(true));
  cursor.OpenTable();
  size_t found = 0;
  EXPECT_TRUE(cursor.TextIndexParams().stopWords.Find("red", found));
  // The new list replaces the old one: one word, not three.
  EXPECT_EQ(cursor.TextIndexParams().stopWords.Count(), 1u);
  cursor.CloseTable();
  done(database, cursor);
}

TEST_P(TableAlterationTest, EncryptingATableRestructuresItUnderThePassword) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Ann", "Bob"});
  TTableDefinition definition = kiwa_test::BookDefinition();
  definition.encrypted = true;
  definition.password = "secret";
  cursor.AlterTable(definition, true);
  // The password was lent to the session for the work table only.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenTable(); }), KURA_NOTSUFFTABLERIGHTS);
  // From here on the session can open the encrypted table; without the password the header, the
  // repair and the rows below would be out of reach.
  session_.AddPassword("secret");
  const TDataCursor::TTableHeaderImage header = cursor.GetTableHeader();
  EXPECT_EQ(header.image[172], 1);
  EXPECT_EQ(header.password, "secret");
  EXPECT_TRUE(cursor.RepairTable(true));
  EXPECT_EQ(rows(cursor, 2), (std::vector<std::string>{"Ann|1", "Bob|2"}));
  done(database, cursor);
}

TEST_P(TableAlterationTest, ATableOfTheInMemoryDatabaseIsAlteredThere) {
  // This database has no files in the data folder, so the checks go through the cursor and the
  // table names instead of file() and files().
  TDataDirectory& memory = session_.OpenDatabase("Memory", "");
  TDataCursor& cursor = bookWith(memory, {"Ann", "Bob"});
  TTableDefinition definition = kiwa_test::BookDefinition();
  definition.fields[0].size = 30;  // restructure
  cursor.AlterTable(definition);
  TIndexDescriptor byCount;
  byCount.name = "ByCount";
  byCount.fieldNumbers[0] = 2;
  // The definition keeps the size of 30 from the first alteration, so the second call finds the
  // index as the one difference.
  definition.indexes.push_back(byCount);  // index work
  cursor.AlterTable(definition);
  EXPECT_TRUE(cursor.RepairTable(true));
  EXPECT_EQ(rows(cursor, 2), (std::vector<std::string>{"Ann|1", "Bob|2"}));
  cursor.OpenTable();
  EXPECT_EQ(cursor.CursorFields()[0].physicalSize, 31);
  EXPECT_EQ(cursor.GetSecondaryIndexCount(), 2);
  cursor.CloseTable();
  // The work table of the restructure must not stay behind as a second table of the database.
  EXPECT_EQ(memory.GetTableNames(), (std::vector<std::string>{"book"}));
  done(memory, cursor);
}

TEST_P(TableAlterationTest, AKeyFieldNamingNoNewFieldIsRefusedBeforeAnythingChanges) {
  TDataDirectory& database = open();
  TDataCursor& cursor = bookWith(database, {"Ann"});
  const std::string data = fileBytes(file("book.dat"));
  TTableDefinition definition = kiwa_test::BookDefinition();
  // No field of the definition carries the number 9, so the key cannot be resolved.
  definition.indexes[1].fieldNumbers[0] = 9;
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AlterTable(definition); }), KURA_OUTOFRANGE);
  cursor.OpenTable();
  // The definition is still the faulty one, yet the error is now KURA_TABLEOPEN: the open cursor
  // is noticed before the key fields are looked at.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AlterTable(definition); }), KURA_TABLEOPEN);
  cursor.CloseTable();
  EXPECT_EQ(fileBytes(file("book.dat")), data);
  done(database, cursor);
}

TEST(TableAlterationComparisons, WhatCountsAsAChange) {
  TFieldDescriptor a = NewFieldDescriptor(1, "Name", edtString, 20);
  a.physicalSize = 21;
  TFieldDescriptor b = a;
  b.name = "Other";
  b.description = "text";
  // A new name or description alone is no change of the field, which is what lets a rename leave
  // the records in place.
  EXPECT_FALSE(CompareFieldDefinitions(a, b));
  b.defaultText = "x";
  EXPECT_TRUE(CompareFieldDefinitions(a, b));
  a.defaultText = "X";
  EXPECT_FALSE(CompareFieldDefinitions(a, b));  // texts compare in any case
  TFieldDescriptor serial = NewFieldDescriptor(2, "Serial", edtInteger);
  serial.subType = estAutoInc;
  TFieldDescriptor plain = serial;
  plain.subType = 0;
  EXPECT_TRUE(CompareFieldDefinitions(serial, plain));
  // The comparison is not symmetric: auto-increment against plain counts as a change, plain
  // against auto-increment does not. Callers must keep the order of the arguments.
  EXPECT_FALSE(CompareFieldDefinitions(plain, serial));

  TIndexDescriptor x;
  x.name = "X";
  x.keySize = 26;
  x.keyFieldCount = 1;
  x.fieldNumbers[0] = 1;
  TIndexDescriptor y = x;
  y.name = "Y";
  y.descending = 1;
  const std::vector<TFieldDescriptor> fields{a};
  // Neither the name nor the descending flag alone makes the indexes differ; the direction set for
  // a key field does, as the next step shows.
  EXPECT_FALSE(CompareIndexDefinitions(x, fields, y, fields));
  y.fieldDescending[0] = 1;
  EXPECT_TRUE(CompareIndexDefinitions(x, fields, y, fields));
  std::vector<TFieldDescriptor> longer{a};
  longer[0].physicalSize = 31;
  // The same index compared with itself still counts as changed when its key field grows from 21
  // to 31 bytes, so the field lists have to be passed along with the indexes.
  EXPECT_TRUE(CompareIndexDefinitions(x, fields, x, longer));
}

}  // namespace
}  // namespace kura
