// Verify and repair of damaged tables: each fixture is one small patch to the bytes of a sound
// table; verify reports it with its exact line, repair mends it, the table opens again and a
// second verify finds nothing. Runs on a local session and on a remote one (the server's log
// lines come back through the callback channel).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

namespace fs = std::filesystem;

using kiwa_test::kBookNotes;
// Size of a BLOB block in the table the fixtures damage. Blocks follow a 512-byte file header and
// count from 1, so block n starts at 512 + (n - 1) * 64; block 4 is at 704. Each block has a head
// of 18 bytes, which leaves 46 for data.
constexpr uint32_t kBlockSize = 64;
// Offset of the first record: 512 + 4608 = 5120. It holds only for a table of six fields, so a
// field added to the test table moves the records and calls for a new count here.
constexpr uint32_t kDescriptorArea = 512 + 6 * 768;  // header and six field descriptors
// Offset of the first index page: 512 + 24576 = 25088. Pages have 1024 bytes and count from 1, so
// page n starts at kIndexPages + (n - 1) * 1024.
constexpr uint32_t kIndexPages = 512 + 32 * 768;     // index header and descriptor area

// The bytes of a file, patched in place.
struct TFileBytes {
  fs::path path;
  // Opening for both input and output keeps the rest of the file; output alone would truncate it.
  // The stream closes on return, so the bytes are written before the engine reads the file.
  void put(uint64_t offset, const std::vector<uint8_t>& bytes) const {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void put32(uint64_t offset, uint32_t value) const {
    std::vector<uint8_t> bytes(4);
    EncodeFixed32(bytes.data(), value);
    put(offset, bytes);
  }
  // The buffer starts as zeros, so a read beyond the end of the file answers 0 and not stray
  // memory.
  uint32_t get32(uint64_t offset) const {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    uint8_t bytes[4] = {};
    file.read(reinterpret_cast<char*>(bytes), 4);
    return DecodeFixed32(bytes);
  }
  void append(size_t count) const {
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(count, 'x');
  }
};

// The layout the patches need: record size and field offsets of the sound table.
struct TLayout {
  uint32_t recordSize = 0;
  std::vector<uint16_t> offsets;  // by field number - 1
  // Record numbers count from 1; 0 would wrap around in the subtraction. Record 2 starts at 5120 +
  // recordSize.
  uint64_t record(uint32_t n) const { return kDescriptorArea + uint64_t{n - 1} * recordSize; }
  // Answers the start of the field, one byte before its value. Patches therefore add 1 to reach
  // the value, or 2 for the second letter of a name.
  uint64_t field(uint32_t n, int number) const { return record(n) + offsets[number - 1]; }
};

// One kind of damage with the log line it must cause. The patch gets all three files of the table
// and its layout, and changes only what it needs.
struct TFixture {
  const char* name;
  std::function<void(const TFileBytes& data, const TFileBytes& index, const TFileBytes& blob,
                     const TLayout& layout)>
      patch;
  // Compared with whole log lines, so wording, spacing and record numbers must match to the
  // letter.
  std::string line;  // the verify line; a repair line is this + ", error fixed" unless fixedLine
  // Set where the repair line is not simply the verify line with the usual ending, be it another
  // ending or other spacing.
  std::string fixedLine = {};
};

// Record 1's memo of 150 bytes fills blocks 1..4 (46 data bytes each): 46, 46, 46, 12.
const TFixture kFixtures[] = {
    {"stray bytes after the records", [](auto& data, auto&, auto&, auto&) { data.append(10); },
     "Physical records not aligned on even record size boundaries"},
    {"stray bytes after the BLOB blocks", [](auto&, auto&, auto& blob, auto&) { blob.append(7); },
     "BLOB blocks not aligned on even block size boundaries"},
    {"duplicate field name",
     [](auto& data, auto&, auto&, auto&) {
       // The second descriptor starts at 512 + 768, and its name at byte 2: a length byte, then
       // the letters. "NAME" collides with the first field "Name" because names are compared
       // without regard to case; the finding names the first of the two.
       data.put(512 + 768 + 2, {4, 'N', 'A', 'M', 'E', 0});
     },
     "Invalid field name (duplicate) for field Name in table header"},
    {"blank field name", [](auto& data, auto&, auto&, auto&) { data.put(512 + 2 * 768 + 2, {0}); },
     "Invalid field name (blank) for field # 3 in table header"},
    {"free-record head beyond the records",
     [](auto& data, auto&, auto&, auto&) { data.put32(25, 999); },
     "Invalid next free record pointer"},
    {"wrong active record count", [](auto& data, auto&, auto&, auto&) { data.put32(41, 10); },
     "Invalid total record count of 10"},
    {"flipped record byte",
     [](auto& data, auto&, auto&, auto& layout) { data.put(layout.field(2, 2) + 1, {0x5A}); },
     "Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most "
     "likely corrupted"},
    {"duplicate RecordID",
     [](auto& data, auto&, auto&, auto& layout) { data.put32(layout.record(3) + 5, 2); },
     "Record ID 2 for physical record # 3 is invalid"},
    {"zeroed index leaf",
     [](auto&, auto& index, auto&, auto&) {
       // The root (a leaf: four keys) of the primary index, slot 0 of the root pages at 34.
       index.put(kIndexPages + uint64_t{index.get32(34) - 1} * 1024, std::vector<uint8_t>(1024));
     },
     "Indexes do not match record data and are invalid",
     "Indexes do not match record data and are invalid, starting to fix indexes"},
    {"damaged parameter page",
     [](auto&, auto& index, auto&, auto&) {
       // The first page of the full-text parameters: the data root of slot 31 (at 162 + 31 * 4).
       index.put(kIndexPages + uint64_t{index.get32(162 + 31 * 4) - 1} * 1024 + 13,
                 {0xFF, 0xFF, 0xFF, 0xFF});
     },
     "Invalid or corrupt text indexing parameters in index"},
    {"wrong key size of an index",
     [](auto&, auto& index, auto&, auto&) {
       // Descriptor 1 of the index file is ByName, and its key size is a 16-bit number at byte 61,
       // low byte first: {99, 0} is 99.
       index.put(512 + 768 + 61, {99, 0});
     },
     "Invalid key size of 99 for index ByName"},
    {"bad free index page head", [](auto&, auto& index, auto&, auto&) { index.put32(25, 9999); },
     "Invalid free index page pointer"},
    {"BLOB chain loop",
     [](auto&, auto&, auto& blob, auto&) { blob.put32(512 + 3 * kBlockSize + 4, 1); },
     "Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1)"},
    {"wrong used length",
     [](auto&, auto&, auto& blob, auto&) {
       // Block 2 has its used length at byte 8. With 5 in place of 46 the chain holds 46 + 5 + 46
       // + 12 = 109 bytes, no longer the 150 of the memo.
       blob.put(512 + kBlockSize + 8, {5, 0});
     },
     "Invalid block size in BLOB file for physical record # 1 (logical record ID of 1)"},
    {"free-block head inside a chain", [](auto&, auto&, auto& blob, auto&) { blob.put32(25, 2); },
     "Invalid free BLOB block pointer in header"},
    {"first block out of range",
     [](auto& data, auto&, auto&, auto& layout) {
       // The number of the memo's first block follows the field's leading byte. Four memos of four
       // blocks take 16 blocks, so 999 lies far outside the file.
       data.put32(layout.field(1, kBookNotes) + 1, 999);
     },
     "Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)",
     "Invalid BLOB offset into BLOB file for physical record # 1(logical record ID of 1), error "
     "fixed"},
};

// Builds a sound table with the local prober, lets the test patch its closed files, and then runs
// verify and repair through the session under test. Remote runs thus start from the same kind of
// table as local ones.
class TableRepairTest : public kiwa_test::BothSessionsTest {
 protected:
  fs::path file(const char* name) const { return folder_.Path() / "data" / name; }
  // Makes the sound table "mended" with four records, each with a memo of 150 bytes, through the
  // local prober; answers its layout.
  TLayout makeTable(bool fullText = false) {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& cursor = local.CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition d = kiwa_test::BookDefinition("mended");
    // The BLOB patches compute their offsets from kBlockSize, so the table must really be made
    // with it.
    d.blobBlockSize = kBlockSize;
    // The fixture loop makes the same table again for each damage, so the one before must be
    // replaced.
    d.overwrite = true;
    d.fields.push_back(NewFieldDescriptor(kBookNotes, "Notes", edtBlob));
    d.fields.back().subType = estMemo;
    if (fullText) {
      d.fullTextIndex.fieldNumbers[0] = 1;
      d.fullTextIndex.fieldNumbers[1] = kBookNotes;
    }
    cursor.CreateTable(d, true);
    for (int i = 1; i <= 4; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "R" + std::to_string(i));
      kiwa_test::SetInteger(cursor, record, 2, i * 10);
      // Each memo is a single word of one repeated letter, from 'b' for record 1 to 'e' for record
      // 4.
      std::string memo(150, static_cast<char>('a' + i));
      // The BLOB is opened on the record buffer and filled before the record is appended, and is
      // freed only after that. The buffer must stay the same one throughout, as each call finds
      // the BLOB through it.
      cursor.OpenBlob(kBookNotes, record.data(), false, false, true, boReadWrite);
      cursor.PutBlob(kBookNotes, record.data(), true, 150,
                     reinterpret_cast<const uint8_t*>(memo.data()), 0);
      cursor.AppendRecord(record.data());
      cursor.FreeBlob(kBookNotes, record.data());
    }
    // The layout is read from the open table, so it has to be taken before the cursor is freed.
    TLayout layout;
    layout.recordSize = cursor.Table()->DataFile()->Header().recordSize;
    for (const TFieldDescriptor& f : cursor.Table()->DataFile()->FieldDescriptors()) {
      layout.offsets.push_back(f.offset);
    }
    // Frees the cursor and closes the database so that the prober's exclusive hold on the table
    // ends. The patches and the session's own exclusive cursor come after this.
    local.FreeCursor(&cursor);
    prober_.CloseDatabase(&local);
    return layout;
  }
  // Runs verify or repair on the table; the log lines come back in lines.
  bool run(TDataDirectory& database, bool verifyOnly, std::vector<std::string>& lines) {
    // Each run starts with an empty list, so a line found later belongs to this run and not to an
    // earlier one.
    lines.clear();
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetExclusive(true);
    cursor.SetTableName("mended");
    // The lambda captures nothing; the list reaches it as the owner pointer. The cursor is freed
    // before run returns, so the pointer is not used beyond the call.
    cursor.SetLogCallback(&lines, [](void* owner, const std::string& line) {
      static_cast<std::vector<std::string>*>(owner)->push_back(line);
    });
    // True means that nothing was found. A repair that mends all damage still answers false, and
    // only the next verify answers true.
    bool result = cursor.RepairTable(verifyOnly);
    database.FreeCursor(&cursor);
    return result;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, TableRepairTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(TableRepairTest, ASoundTableVerifiesWithTheStartAndEndLinesOnly) {
  makeTable();
  TDataDirectory& database = open();
  std::vector<std::string> lines;
  EXPECT_TRUE(run(database, true, lines));
  ASSERT_EQ(lines.size(), 2u);
  // Only the start of the line is compared, since what follows "at " changes from run to run.
  EXPECT_EQ(lines[0].rfind("Verification of table mended started at ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Verification of table mended completed at ", 0), 0u) << lines[1];
  EXPECT_TRUE(run(database, false, lines));
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Repair of table mended started at ", 0), 0u) << lines[0];
  session_.CloseDatabase(&database);
}

TEST_P(TableRepairTest, EachDamageIsReportedThenMendedAndTheTableIsSoundAgain) {
  TDataDirectory& database = open();
  for (const TFixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    // A new table for each fixture keeps one damage from hiding or causing the findings of the
    // next.
    const TLayout layout = makeTable();
    fixture.patch(TFileBytes{file("mended.dat")}, TFileBytes{file("mended.idx")},
                  TFileBytes{file("mended.blb")}, layout);
    std::vector<std::string> lines;
    EXPECT_FALSE(run(database, true, lines));
    EXPECT_TRUE(has(lines, fixture.line)) << ::testing::PrintToString(lines);
    // The repair must report the damage again, which also shows that the verify before it changed
    // nothing.
    EXPECT_FALSE(run(database, false, lines));
    // For example, "Invalid next free record pointer" becomes "Invalid next free record pointer,
    // error fixed".
    const std::string fixedLine =
        fixture.fixedLine.empty() ? fixture.line + ", error fixed" : fixture.fixedLine;
    EXPECT_TRUE(has(lines, fixedLine)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(run(database, true, lines)) << ::testing::PrintToString(lines);
    // The mended table opens with its header checks and reads its records.
    TDataCursor& cursor = kiwa_test::OpenBook(database, "mended");
    // Three of the four records are enough, which leaves room for a repair that gives up the
    // damaged one.
    EXPECT_GE(cursor.GetTotalRecordCount(), 3u);
    database.FreeCursor(&cursor);
  }
  session_.CloseDatabase(&database);
}

TEST_P(TableRepairTest, ADuplicateKeyMetWhileRebuildingDeletesTheRecordThatBroughtIt) {
  const TLayout layout = makeTable();
  // Record 3 is named "R2" as record 2 is: its key of the unique index ByName is missing.
  TFileBytes{file("mended.dat")}.put(layout.field(3, 1) + 2, {'2'});
  TDataDirectory& database = open();
  std::vector<std::string> lines;
  EXPECT_FALSE(run(database, false, lines));
  EXPECT_TRUE(has(lines,
                  "Error rebuilding index keys for physical record # 3 (logical record ID of 3), "
                  "error fixed but physical record deleted"))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(run(database, true, lines)) << ::testing::PrintToString(lines);
  TDataCursor& cursor = kiwa_test::OpenBook(database, "mended");
  // Records 1, 2 and 4 remain. Record 2 comes first in the rebuild and keeps the key "R2"; record
  // 3 then meets it and is deleted.
  EXPECT_EQ(cursor.GetTotalRecordCount(), 3u);
  database.FreeCursor(&cursor);

  // A forced rebuild of a sound table stays true and writes no finding.
  TDataCursor& forced = database.CreateCursor();
  forced.SetExclusive(true);
  forced.SetTableName("mended");
  forced.SetLogCallback(&lines, [](void* owner, const std::string& line) {
    static_cast<std::vector<std::string>*>(owner)->push_back(line);
  });
  // The list still holds the lines of the last verify, which would spoil the count below. The two
  // lines expected are those of start and end.
  lines.clear();
  EXPECT_TRUE(forced.RepairTable(false, false, true, true, true));
  EXPECT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  database.FreeCursor(&forced);
  session_.CloseDatabase(&database);
}

TEST_P(TableRepairTest, TheFirstOfTwoEqualFieldNamesGetsAValidName) {
  makeTable();
  TFileBytes{file("mended.dat")}.put(512 + 768 + 2, {4, 'N', 'A', 'M', 'E'});
  TDataDirectory& database = open();
  std::vector<std::string> lines;
  run(database, false, lines);
  TDataCursor& cursor = kiwa_test::OpenBook(database, "mended");
  // The repair changes the first field, not the one that was patched: "Name" gets a prefix, while
  // the second field keeps "NAME".
  EXPECT_EQ(cursor.CursorFields()[0].name, "_1Name");
  EXPECT_EQ(cursor.CursorFields()[1].name, "NAME");
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(TableRepairTest, AWordMissingFromTheFullTextIndexMakesTheIndexesInvalid) {
  makeTable(true);
  TDataDirectory& database = open();
  std::vector<std::string> lines;
  // The sound table must pass first; otherwise the finding below could come from the full-text
  // index as it was built and not from the patch.
  EXPECT_TRUE(run(database, true, lines)) << ::testing::PrintToString(lines);
  // Record 1's memo is one word of 150 letters; a blank in its first block makes two words that
  // the full-text index does not hold. The memo is outside the RecordHash and every other key.
  TFileBytes{file("mended.blb")}.put(512 + 18 + 5, {' '});
  EXPECT_FALSE(run(database, true, lines));
  EXPECT_TRUE(has(lines, "Indexes do not match record data and are invalid"))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(run(database, false, lines));
  EXPECT_TRUE(run(database, true, lines)) << ::testing::PrintToString(lines);
  session_.CloseDatabase(&database);
}

TEST_P(TableRepairTest, AnActiveRecordCountBeyondTheFileIsRefusedAtOpenAndRepaired) {
  makeTable();
  // The active record count is at byte 41 of the data header. 0x7FFFFFFF is the 2147483647 of the
  // finding below.
  TFileBytes{file("mended.dat")}.put32(41, 0x7FFFFFFF);
  TDataDirectory& database = open();
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] {
              TDataCursor& cursor = database.CreateCursor();
              cursor.SetTableName("mended");
              // The cursor is freed on failure too, as run needs the table exclusively afterwards.
              // The error is thrown on so that ErrorCodeOf sees its code.
              try {
                cursor.OpenTable();
              } catch (...) {
                database.FreeCursor(&cursor);
                throw;
              }
              database.FreeCursor(&cursor);
            }),
            KURA_HEADERCORRUPT);
  std::vector<std::string> lines;
  // Verify must work on a table that OpenTable refuses; otherwise such a header could not be
  // repaired at all.
  EXPECT_FALSE(run(database, true, lines));
  EXPECT_TRUE(has(lines, "Invalid total record count of 2147483647"))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(run(database, false, lines));
  TDataCursor& cursor = kiwa_test::OpenBook(database, "mended");
  // The true count is back, so it was taken from the records and not from the damaged header.
  EXPECT_EQ(cursor.GetTotalRecordCount(), 4u);
  database.FreeCursor(&cursor);
  session_.CloseDatabase(&database);
}

TEST_P(TableRepairTest, ALevelLinkOutOfKeyOrderFailsTheScanAndTheVerify) {
  // Enough keys to spread ByName over at least three leaves, which the assertions below make sure
  // of.
  constexpr int kRecords = 300;
  {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& cursor = local.CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition d = kiwa_test::BookDefinition("mended");
    d.overwrite = true;
    cursor.CreateTable(d, true);
    for (int i = 0; i < kRecords; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "N" + std::to_string(1000 + i));
      cursor.AppendRecord(record.data());
    }
    local.FreeCursor(&cursor);
    prober_.CloseDatabase(&local);
  }
  // The second leaf of ByName (slot 1) loses its next link: the level seems to end there.
  const TFileBytes index{file("mended.idx")};
  auto page = [](uint32_t n) { return kIndexPages + uint64_t{n - 1} * 1024; };
  // The key size has 16 bits but is read with 32; the mask drops the two bytes that follow it.
  const uint32_t keySize = index.get32(512 + 768 + 61) & 0xFFFF;
  // Root pages are listed from byte 34 on, four bytes for each index, so slot 1 is at 38.
  uint32_t leaf = index.get32(34 + 4);
  ASSERT_NE(leaf, 0u);
  // Walks down the first children to the leftmost leaf. The low byte of a page tells its kind: 0
  // for the root, 1 for an inner page, 2 for a leaf. The assertion stops the walk if a page is not
  // of the kind its level asks for.
  for (int level = 0; (index.get32(page(leaf)) & 0xFF) != 2; ++level) {
    ASSERT_EQ(index.get32(page(leaf)) & 0xFF, level == 0 ? 0u : 1u);
    // A page head of 13 bytes comes before the first entry, whose child number follows its key.
    leaf = index.get32(page(leaf) + 13 + keySize);  // the first child
  }
  const uint32_t second = index.get32(page(leaf) + 7);
  ASSERT_NE(second, 0u);
  // The second leaf must have a successor; otherwise clearing its link would change nothing.
  ASSERT_NE(index.get32(page(second) + 7), 0u);
  index.put32(page(second) + 7, 0);

  TDataDirectory& database = open();
  // Counts the records by way of ByName, with a new cursor each time so that no state from before
  // the repair is carried over. The loop stops at 301, so a chain that runs in a circle cannot
  // hang the test.
  auto scan = [&] {
    TDataCursor& cursor = kiwa_test::OpenBook(database, "mended");
    int count = 0;
    try {
      cursor.SetIndexName("ByName");
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.SetToBegin();
      while (count <= kRecords && cursor.GetNextRecord(record.data()) == 0) ++count;
    } catch (...) {
      database.FreeCursor(&cursor);
      throw;
    }
    database.FreeCursor(&cursor);
    return count;
  };
  // The cut level must raise an error; a scan that just ended after the second leaf would pass off
  // a part of the records as the whole table.
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { scan(); }), KURA_INDEXCORRUPT);
  std::vector<std::string> lines;
  EXPECT_FALSE(run(database, true, lines));
  EXPECT_TRUE(has(lines, "Indexes do not match record data and are invalid"))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(run(database, false, lines));
  EXPECT_TRUE(run(database, true, lines)) << ::testing::PrintToString(lines);
  // The repair has built the index anew from the records, so all 300 names are reached again.
  EXPECT_EQ(scan(), kRecords);
  session_.CloseDatabase(&database);
}

}  // namespace
}  // namespace kura
