// Upgrading tables of older format versions, written byte by byte from the older layouts
// (tests/support/older_table_writer.h), on a local session and on a remote one whose server runs
// the upgrade (its log lines come back through the callback channel).
#include "engine/storage/maintenance/table_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/files/engine_file.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/older_table_writer.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::TOldTable;
using kiwa_test::TOldValue;

// Reads a whole file in binary mode. A missing file gives an empty string and no error, so a
// comparison means something only if the first reading was taken while the file existed.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first member marks the value as present; a default TOldValue{} stands for NULL. The text is
// padded with zeroes to the width, which for a String(20) is 21 with the terminator. The string
// must not be longer than the width, as the copy does not check.
TOldValue text(const std::string& s, size_t width) {
  TOldValue v{true, std::vector<uint8_t>(width, 0), {}};
  std::copy(s.begin(), s.end(), v.bytes.begin());
  return v;
}
TOldValue integer(int32_t n) {
  TOldValue v{true, std::vector<uint8_t>(4, 0), {}};
  EncodeFixed32(v.bytes.data(), static_cast<uint32_t>(n));
  return v;
}
TOldValue packed(int64_t n) {
  TOldValue v{true, std::vector<uint8_t>(8, 0), {}};
  EncodeFixed64(v.bytes.data(), static_cast<uint64_t>(n));
  return v;
}
// The contents go into the third member and the bytes stay empty, because the table writer puts a
// BLOB's contents elsewhere than the fixed-size values.
TOldValue memo(const std::string& contents) { return TOldValue{true, {}, contents}; }

// The stop words' stream laid over areas of 4,083 bytes as the parameter pages hold it: [4]
// count, each word as [4] length and its bytes, then two character sets as [4] 32 and 32 bytes;
// an item that does not fit the rest of an area starts the next one.
std::vector<std::vector<uint8_t>> paramAreas(const std::vector<std::string>& words) {
  constexpr size_t kArea = 4083;
  std::vector<std::vector<uint8_t>> areas(1);
  // An item goes in whole or not at all; one that fits exactly stays in the current area. A word's
  // length and its bytes are separate items: after the count and 339 words of 12 bytes an area
  // holds 4072 bytes, the next length brings it to 4076, and the 8 bytes of that word start a new
  // area. The 700 words and the two sets fill three areas. No item may exceed kArea.
  auto put = [&](const uint8_t* bytes, size_t length) {
    if (areas.back().size() + length > kArea) areas.emplace_back();
    areas.back().insert(areas.back().end(), bytes, bytes + length);
  };
  auto putInt = [&](uint32_t n) {
    uint8_t b[4];
    EncodeFixed32(b, n);
    put(b, 4);
  };
  putInt(static_cast<uint32_t>(words.size()));
  for (const std::string& w : words) {
    putInt(static_cast<uint32_t>(w.size()));
    put(reinterpret_cast<const uint8_t*>(w.data()), w.size());
  }
  uint8_t set[32] = {};
  // One bit for each of 256 characters: the blank has code 32, which is bit 0 of byte 4. The
  // second set, below, has no bit set.
  set[' ' / 8] = 1 << (' ' % 8);
  putInt(32);
  put(set, 32);
  putInt(32);
  uint8_t none[32] = {};
  put(none, 32);
  // The padding must come last, since put takes the size of an area for the space already used.
  for (auto& area : areas) area.resize(kArea, 0);
  return areas;
}

// The words run from "stop1000" to "stop1699" and have 8 bytes each, enough to need more than one
// parameter page.
std::vector<std::string> stopWords() {
  std::vector<std::string> words;
  for (int i = 0; i < 700; ++i) words.push_back("stop" + std::to_string(1000 + i));
  return words;
}

// The 100 bytes split into 46, 46 and 8. The letter changes at byte 60, inside the second block,
// so blocks joined in the wrong order give another text.
const std::string kLongNote = std::string(60, 'a') + std::string(40, 'b');  // three 46-byte blocks

// Name String(20), Count Integer, Note memo, (before version 5) Price BCD with two decimals,
// (version 3) a field named "recordhash", Day Date with the default "date" (today's words from
// version 5); records 1 and 3, record 2 deleted; the unique index
// ByName; for version 5 the full-text index over Note with 700 stop words on two pages.
TOldTable oldTable(uint8_t version) {
  TOldTable t;
  t.version = version;
  t.lastRecordID = 3;
  t.description = "old days";
  t.fields = {{"Name", edtString, 0, 20, 0, 0, ""},
              {"Count", edtInteger, 0, 0, 0, 0, "7"},
              {"Note", edtBlob, estMemo, 0, 0, 0, ""}};
  // The fields added here and the values added in row below must follow the same conditions and
  // order, because a value belongs to the field at its position. Price is field 4 where it exists,
  // the reserved name is field 5 in version 3, and Day is last in each version.
  if (version < 5) t.fields.push_back({"Price", edtBcd, 0, 0, 2, 2, ""});
  if (version == 3) t.fields.push_back({"recordhash", edtInteger, 0, 0, 0, 0, ""});
  t.fields.push_back({"Day", edtDate, 0, 0, 0, 0, version < 5 ? "date" : "CURRENT_DATE"});
  // Day gets no value in any row, so the list of values is one shorter than the list of fields.
  auto row = [&](uint32_t id, const std::string& name, int32_t count, bool note, bool deleted) {
    kiwa_test::TOldRecord r;
    r.id = id;
    r.deleted = deleted;
    r.values = {text(name, 21), integer(count), note ? memo(kLongNote) : TOldValue{}};
    if (version < 5) r.values.push_back(packed(1252));  // 1.25
    if (version == 3) r.values.push_back(integer(static_cast<int32_t>(id) * 10));
    return r;
  };
  // Three records are written but only two are live, which is the number the upgrade log must
  // report. Only Ann has a note, so the live BLOB data amounts to one note of three blocks.
  t.records = {row(1, "Ann", 5, true, false), row(2, "Gone", 6, false, true),
               row(3, "Bob", 7, false, false)};
  t.secondary = {{"ByName", true, {1}}};
  if (version == 5) {
    // Field 3 is Note, the one field in the full-text index.
    t.textFields = {3};
    t.paramAreas = paramAreas(stopWords());
  }
  return t;
}

// The log callback is a plain function with an owner pointer, so the static Call casts the owner
// back to the object that collects the lines. That object must outlive the calls made while the
// callback is set.
struct TLines {
  std::vector<std::string> lines;
  static void Call(void* owner, const std::string& line) {
    static_cast<TLines*>(owner)->lines.push_back(line);
  }
};

class TableUpgradeTest : public kiwa_test::BothSessionsTest {
 protected:
  // A path without an extension: WriteOlderTable gets it as it stands, and the tests add ".dat",
  // ".idx" and others to reach single files.
  std::filesystem::path base(const char* name) const { return folder_.Path() / "data" / name; }
  // A set, because a directory is listed in no particular order; two snapshots are equal exactly
  // when the same names exist.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "data")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, TableUpgradeTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

// For each version: write the old files, upgrade through a cursor that has not opened the table,
// check the log, the files kept and the header, then open the new table and read everything back.
// Each round has its own table name and closes its database, so no state carries over to the next.
TEST_P(TableUpgradeTest, OlderVersionsBecomeCurrentTablesWithEveryRecordBlobAndStopWord) {
  for (uint8_t version : {0, 3, 4, 5}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const std::string name = "old" + std::to_string(version);
    kiwa_test::WriteOlderTable(base(name.c_str()), oldTable(version));
    TDataDirectory& database = open();
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    cursor.SetTableName(name);
    TLines log;
    cursor.SetLogCallback(&log, &TLines::Call);
    cursor.UpgradeTable();
    const std::string tail = " upgraded to latest table version 4.00";
    // The middle of the log in its exact order. The 2 records are the live ones of three, and the
    // 3 blocks are Ann's note of 100 bytes.
    std::vector<std::string> expected{
        "Field definitions of " + name + tail, "2 records of " + name + tail,
        "Index definitions of " + name + tail, "BLOB header of " + name + tail,
        "3 BLOB blocks of " + name + tail};
    if (version == 3) {
      expected.insert(expected.begin(),
                      "Field name 'recordhash' is a reserved field name and has "
                      "been changed to '_recordhash'");
    }
    // An assertion that stops the test, as the lines below take the first and last entries off the
    // list. The two extra lines are the start and the end of the upgrade.
    ASSERT_EQ(log.lines.size(), expected.size() + 2);
    // rfind with position 0 tests the beginning of the line only, since the time that follows
    // differs from run to run.
    EXPECT_EQ(
        log.lines.front().rfind("Upgrade of table " + name + " to version 4.00 started at ", 0),
        0u);
    EXPECT_EQ(
        log.lines.back().rfind("Upgrade of table " + name + " to version 4.00 completed at ", 0),
        0u);
    EXPECT_EQ(std::vector<std::string>(log.lines.begin() + 1, log.lines.end() - 1), expected);
    // The replaced data, index and BLOB files are kept beside the new ones under these extensions.
    for (const char* extension : {".dup", ".iup", ".bup"}) {
      EXPECT_TRUE(std::filesystem::exists(base((name + extension).c_str()))) << extension;
    }
    // Byte 8 of the header image holds the format version; an upgraded table has 6 there,
    // whichever version it came from.
    EXPECT_EQ(cursor.GetTableHeader().image[8], 6);
    EXPECT_TRUE(cursor.RepairTable(true));

    cursor.OpenTable();
    EXPECT_EQ(cursor.GetTableHeader().image[8], 6);
    if (version == 3) {
      // Index 4 is the fifth field, after Name, Count, Note and Price.
      EXPECT_EQ(cursor.CursorFields()[4].name, "_recordhash");
    }
    EXPECT_EQ(cursor.CursorFields().back().name, "Day");
    EXPECT_EQ(cursor.CursorFields().back().defaultText, "CURRENT_DATE");
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<std::string> rows;
    // Walking by ByName reads the rows through the upgraded index, so an index that lost an entry
    // would show as a missing row.
    cursor.SetIndexName("ByName");
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row = std::to_string(TDataCursor::GetRecordID(record.data())) + "|" +
                        kiwa_test::GetText(cursor, record, 1) + "|" +
                        std::to_string(kiwa_test::GetInteger(cursor, record, 2)) + "|";
      // Bob's note is NULL and opens with size 0. GetBlob is skipped then, but FreeBlob still
      // follows each OpenBlob.
      const uint32_t size = cursor.OpenBlob(3, record.data());
      std::string note(size, '\0');
      if (size > 0)
        cursor.GetBlob(3, record.data(), true, size, reinterpret_cast<uint8_t*>(note.data()), 0);
      cursor.FreeBlob(3, record.data());
      // The right note is shortened to "note"; anything else goes into the row as it was read, so
      // that a failure prints the damaged text.
      row += note == kLongNote ? "note" : note;
      if (version < 5) {
        bool isNull = false;
        uint8_t price[40] = {};
        uint8_t wanted[40] = {};
        cursor.GetFieldValue(4, record.data(), isNull, price);
        // The currency value counts ten-thousandths, so 12500 is 1.25. The expected BCD is made by
        // the library itself and compared over its 34 bytes.
        CurrencyToBcd(2, wanted, 12500);
        row += std::memcmp(price, wanted, 34) == 0 ? "|1.25" : "|?";
      }
      rows.push_back(row);
    }
    const std::string price = version < 5 ? "|1.25" : "";
    // Bob's empty note leaves nothing before the price, so his row reads "3|Bob|7||1.25" in
    // versions before 5 and "3|Bob|7|" in version 5. The deleted record 2 must not come back.
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Ann|5|note" + price, "3|Bob|7|" + price}));
    if (version == 5) {
      const TTextIndexParams& params = cursor.TextIndexParams();
      EXPECT_EQ(params.stopWords.Count(), 700u);
      size_t found = 0;
      // The last word lies in the last parameter area, so it is found only if the pages were
      // followed to the end.
      EXPECT_TRUE(params.stopWords.Find("stop1699", found));
    }
    cursor.CloseTable();
    database.FreeCursor(&cursor);
    session_.CloseDatabase(&database);
  }
}

TEST_P(TableUpgradeTest, ACurrentTableIsOnlyLogged) {
  TDataDirectory& database = open();
  kiwa_test::CreateBook(database);
  const std::string data = fileBytes(base("book.dat"));
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("book");
  TLines log;
  cursor.SetLogCallback(&log, &TLines::Call);
  cursor.UpgradeTable();
  // Comparing the whole list also shows that no start or end line was written for an upgrade that
  // did not take place.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "book is already at the highest table version of 4.00, upgrade aborted"}));
  EXPECT_EQ(fileBytes(base("book.dat")), data);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(TableUpgradeTest, AFailureInTheIndexPartLeavesTheOldTableAndTheUpgradeWorksAfterwards) {
  TOldTable broken = oldTable(5);
  broken.paramAreas.resize(1);  // the first page's stream goes on past its end: no next page
  kiwa_test::WriteOlderTable(base("old"), broken);
  // The snapshots are taken after the broken table is written and before the upgrade. Comparing
  // the names as well as the bytes shows that the failed upgrade removed its own working files.
  const std::set<std::string> names = files();
  const std::string data = fileBytes(base("old.dat"));
  const std::string index = fileBytes(base("old.idx"));
  const std::string blob = fileBytes(base("old.blb"));
  TDataDirectory& database = open();
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("old");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.UpgradeTable(); }), KURA_INDEXCORRUPT);
  EXPECT_EQ(files(), names);
  EXPECT_EQ(fileBytes(base("old.dat")), data);
  EXPECT_EQ(fileBytes(base("old.idx")), index);
  EXPECT_EQ(fileBytes(base("old.blb")), blob);
  // A sound table replaces the broken one under the same name and the same cursor tries again, so
  // the failure must not have left the cursor in a state that blocks a second upgrade.
  kiwa_test::WriteOlderTable(base("old"), oldTable(5));
  cursor.UpgradeTable();
  EXPECT_EQ(cursor.GetTableHeader().image[8], 6);
  EXPECT_TRUE(cursor.RepairTable(true));
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(TableUpgradeTest, OldFilesThatCannotTakeTheirNamesAreLoggedAndOtherBackupsStay) {
  kiwa_test::WriteOlderTable(base("old"), oldTable(5));
  // Backups an optimise kept, and an earlier upgrade's data file that another opener holds.
  for (const char* name : {"old.dbk", "old.ibk", "old.bbk", "old.dup"}) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // upgrade starts. Each file contains its own name, which shows up any mix-up between them.
    std::ofstream(base(name), std::ios::binary) << "earlier " << name;
  }
  const std::string oldData = fileBytes(base("old.dat"));
  // While this handle is open the old data file cannot take the name old.dup. It must stay open
  // until UpgradeTable has returned.
  TEngineFile holder(engine_.FileServices(), ForwardToBackSlashes(base("old.dup").string()), false);
  holder.Open();
  std::set<std::string> journals;
  // The journals present before the upgrade; the same names must be there at the end, which shows
  // that the upgrade left none of its own.
  for (const std::string& name : files()) {
    if (name.ends_with(".jnl")) journals.insert(name);
  }
  TDataDirectory& database = open();
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("old");
  TLines log;
  cursor.SetLogCallback(&log, &TLines::Call);
  // A result of 0 means that no error was thrown: a replaced file that cannot get its backup name
  // is only logged and does not undo the upgrade.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.UpgradeTable(); }), 0);
  holder.Close();
  // The upgrade took effect: the new table is in place and sound.
  EXPECT_EQ(cursor.GetTableHeader().image[8], 6);
  // Detaching the callback keeps the list limited to what the upgrade logged.
  cursor.SetLogCallback(nullptr, nullptr);
  EXPECT_TRUE(cursor.RepairTable(true));
  // The old data file could not replace the held one: it stays under its aside name, logged.
  const auto left = std::find_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
    return l.rfind("The replaced file could not be renamed or deleted and stays as ", 0) == 0;
  });
  // Must stop the test if the line is missing, because the next statement dereferences the
  // iterator.
  ASSERT_NE(left, log.lines.end()) << ::testing::PrintToString(log.lines);
  // The log line ends with the full path of the file left behind; what follows the last backslash
  // is its bare name in the data folder.
  const std::string aside = left->substr(left->rfind('\\') + 1);
  EXPECT_EQ(fileBytes(base(aside.c_str())), oldData);
  EXPECT_EQ(fileBytes(base("old.dup")), "earlier old.dup");
  // Only the data file was blocked. The index file still got its backup name, so each replaced
  // file is handled on its own.
  EXPECT_TRUE(std::filesystem::exists(base("old.iup")));
  for (const char* name : {"old.dbk", "old.ibk", "old.bbk"}) {
    EXPECT_EQ(fileBytes(base(name)), std::string("earlier ") + name);
  }
  std::set<std::string> after;
  for (const std::string& name : files()) {
    if (name.ends_with(".jnl")) after.insert(name);
  }
  EXPECT_EQ(after, journals);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(TableUpgradeTest, AnEncryptedOlderTableNeedsItsPasswordAndStaysEncrypted) {
  TOldTable sealed = oldTable(4);
  sealed.password = "pw1";
  kiwa_test::WriteOlderTable(base("sealed"), sealed);
  const std::string data = fileBytes(base("sealed.dat"));
  TDataDirectory& database = open();
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("sealed");
  // Without the password the upgrade is refused before it changes the data file. The password then
  // goes to the session, and the same cursor succeeds without being set up again.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.UpgradeTable(); }), KURA_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(fileBytes(base("sealed.dat")), data);
  session_.AddPassword("pw1");
  cursor.UpgradeTable();
  const TDataCursor::TTableHeaderImage header = cursor.GetTableHeader();
  EXPECT_EQ(header.image[8], 6);
  EXPECT_EQ(header.image[172], 1);  // still encrypted
  // The new header must carry the old password, or the table would be encrypted with another one
  // than its users know.
  EXPECT_EQ(header.password, "pw1");
  EXPECT_TRUE(cursor.RepairTable(true));
  cursor.OpenTable();
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 1), "Ann");
  // The size of the note shows that the BLOB part too can be read after the upgrade of an
  // encrypted table.
  const uint32_t size = cursor.OpenBlob(3, record.data());
  EXPECT_EQ(size, kLongNote.size());
  cursor.FreeBlob(3, record.data());
  cursor.CloseTable();
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

// With two BLOB fields, record n gets the ids (n - 1) * 2 + 1 and (n - 1) * 2 + 2, whether or not
// it has BLOBs. Only record 4 has any here, so its ids must be 7 and 8; ids given out by counting
// the BLOBs found would be 1 and 2.
TEST_P(TableUpgradeTest, AVersion3TableNumbersItsBlobIdsByRecordAndField) {
  TOldTable t;
  t.version = 3;
  t.lastRecordID = 4;
  t.fields = {{"Name", edtString, 0, 20, 0, 0, ""},
              {"Front", edtBlob, estMemo, 0, 0, 0, ""},
              {"Back", edtBlob, 0, 0, 0, 0, ""}};
  for (uint32_t n = 1; n <= 4; ++n) {
    kiwa_test::TOldRecord r;
    r.id = n;
    r.values = {text("R" + std::to_string(n), 21), TOldValue{}, TOldValue{}};
    if (n == 4) r.values = {text("R4", 21), memo("front side"), memo(kLongNote)};
    t.records.push_back(r);
  }
  kiwa_test::WriteOlderTable(base("cards"), t);
  TDataDirectory& database = open();
  TDataCursor& cursor = database.CreateCursor();
  cursor.SetExclusive(true);
  cursor.SetTableName("cards");
  cursor.UpgradeTable();
  EXPECT_TRUE(cursor.RepairTable(true));
  // The ids and the data file's header are looked up in the engine's own objects, which this test
  // does only on a local session. The remote run ends with the upgrade and the repair check.
  if (GetParam() == stLocal) {
    cursor.OpenTable();
    std::vector<uint8_t> record(cursor.RecordSize());
    // From behind the last record, one step back reaches record 4.
    cursor.SetToEnd();
    ASSERT_EQ(cursor.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(kiwa_test::GetText(cursor, record, 1), "R4");
    EXPECT_EQ(GetRecordBlobId(record.data(), cursor.CursorFields()[1]), 7u);
    EXPECT_EQ(GetRecordBlobId(record.data(), cursor.CursorFields()[2]), 8u);
    EXPECT_EQ(cursor.Table()->DataFile()->Header().lastBlobId, 8u);  // 2 BLOB fields x 4 records
    const uint32_t size = cursor.OpenBlob(3, record.data());
    std::string back(size, '\0');
    cursor.GetBlob(3, record.data(), true, size, reinterpret_cast<uint8_t*>(back.data()), 0);
    cursor.FreeBlob(3, record.data());
    EXPECT_EQ(back, kLongNote);
    cursor.CloseTable();
  }
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST(TableUpgradeTexts, KeywordsOfOlderValueTextsTakeTodaysWords) {
  // The field's type decides how a text is read: "DATE" becomes a keyword for a Date but stays
  // plain text for a String, and "date" on a Timestamp still means CURRENT_DATE. Dates change from
  // slashes to hyphens, seconds of zero are dropped, and a Timestamp without a time gets "00:00".
  // A Date text that cannot be read is returned unchanged.
  struct TCase {
    const char* text;
    TEngineDataType type;
    const char* expected;
  } cases[] = {{"DATE", edtDate, "CURRENT_DATE"},
               {"date", edtTimestamp, "CURRENT_DATE"},
               {"Now", edtTimestamp, "CURRENT_TIMESTAMP"},
               {"TIME", edtTime, "CURRENT_TIME"},
               {"TRUE", edtBoolean, "TRUE"},
               {"DATE", edtString, "DATE"},
               {"", edtDate, ""},
               {"2024/05/01", edtDate, "2024-05-01"},
               {"07:05:00", edtTime, "07:05"},
               {"2024/05/01 13:30:15", edtTimestamp, "2024-05-01 13:30:15"},
               {"2024/05/01", edtTimestamp, "2024-05-01 00:00"},
               {"1.50", edtFloat, "1.5"},
               {"2.25", edtBcd, "2.25"},
               {"not a date", edtDate, "not a date"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(NormaliseValueText(c.text, c.type), c.expected) << c.text;
  }
  // Unlike an unreadable date, a text that is no number throws for a Float, so a caller must be
  // ready for the exception.
  EXPECT_THROW(NormaliseValueText("many", edtFloat), EConvertError);
}

}  // namespace
}  // namespace kura
