// Where a canned result keeps its files: a result of modest size keeps them in the engine's memory
// registry under the private folder's names (nothing on disk), a result estimated too big for
// memory goes to the private folder on disk; either way nothing is left once the statement goes,
// and two sessions sharing one private folder never meet in a result table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/files/file_registry.h"
#include "platform/os_error_codes.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;
using Rows = std::vector<std::string>;

class ResultTableFilesTest : public SqlTest {
 protected:
  // The files of the private folder on disk, but its lock file.
  std::string diskFiles() const {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.DriveC() / "private"))
      if (entry.path().filename() != "kura.lck") names += entry.path().filename().string() + " ";
    return names;
  }

  // The files of the private folder held in memory.
  std::vector<std::string> memoryFiles() {
    std::vector<std::string> names;
    engine_.FileRegistry(true).GetFileList("c:\\private\\*", names, true, false);
    return names;
  }

  static TDataCursor& execute(TQueryStatement& statement, const std::string& text) {
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    return *cursor;
  }

  void addCountingRows(const std::string& table, int32_t count) {
    std::vector<std::vector<int32_t>> rows;
    for (int32_t i = 1; i <= count; ++i) rows.push_back({i});
    addRows(table, rows);
  }
};

TEST_F(ResultTableFilesTest, AModestResultIsKeptInMemoryUnderThePrivateFoldersNames) {
  makeTable("t", {"x"});
  addCountingRows("t", 1000);
  auto* statement = new TQueryStatement(*database_);
  TDataCursor& result = execute(*statement, "SELECT x FROM t WHERE x > 10 ORDER BY x DESC");
  // The result is a table of the private folder's database, as before; only its bytes are held
  // in memory.
  EXPECT_EQ(result.Directory().Directory(), "c:\\private\\");
  EXPECT_TRUE(result.Directory().TableExists(result.TableName()));
  const std::vector<std::string> names = result.Directory().GetTableNames();
  EXPECT_NE(std::find(names.begin(), names.end(), result.TableName()), names.end());
  EXPECT_EQ(diskFiles(), "");
  EXPECT_EQ(memoryFiles().size(), 2u);  // data and indexes: no BLOB columns
  const Rows rows = ResultRows(&result);
  ASSERT_EQ(rows.size(), 990u);
  EXPECT_EQ(rows.front(), "1000");
  EXPECT_EQ(rows.back(), "11");
  // Executing again starts from an empty result.
  std::string plan;
  TDataCursor* again = nullptr;
  statement->Execute(again, 0, nullptr, nullptr, false, plan);
  EXPECT_EQ(ResultRows(again).size(), 990u);
  delete statement;
  EXPECT_EQ(diskFiles(), "");
  EXPECT_EQ(memoryFiles(), Rows{});
}

// The private folder's database stays open between statements (its lock file is not opened anew
// for each), and is let go once statements put their results in another private folder. A
// database of the folder opened meanwhile that a search of the session finds first takes the
// results from then on.
TEST_F(ResultTableFilesTest, TheSessionKeepsThePrivateFoldersDatabaseUntilTheFolderChanges) {
  makeTable("t", {"x"});
  addCountingRows("t", 10);
  auto databasesOf = [&](const std::string& folder) {
    int count = 0;
    for (uint32_t handle = 1; handle <= session_->DatabaseHandleCount(); ++handle) {
      const TDataDirectory* database = session_->DatabaseByHandle(handle);
      if (database != nullptr && database->Directory() == folder) ++count;
    }
    return count;
  };
  auto run = [&](const std::string& folder) {
    auto* statement = new TQueryStatement(*database_);
    TDataCursor& result = execute(*statement, "SELECT x FROM t WHERE x > 2 ORDER BY x");
    EXPECT_EQ(result.Directory().Directory(), folder);
    EXPECT_EQ(ResultRows(&result).size(), 8u);
    const TDataDirectory* directory = &result.Directory();
    delete statement;
    return directory;
  };
  EXPECT_EQ(databasesOf("c:\\private\\"), 0);
  TDataDirectory& spare = session_->OpenDatabase("spare", "c:\\db", false, false, true);
  const TDataDirectory* kept = run("c:\\private\\");
  EXPECT_EQ(run("c:\\private\\"), kept);
  EXPECT_EQ(databasesOf("c:\\private\\"), 1);
  // Opened in the handle freed before the kept one's, under a name of its own.
  session_->CloseDatabase(&spare);
  TDataDirectory& mine = session_->OpenDatabase("mine", "c:\\private", false, false, true);
  ASSERT_LT(session_->HandleOfDatabase(&mine), session_->HandleOfDatabase(kept));
  EXPECT_EQ(run("c:\\private\\"), &mine);
  session_->CloseDatabase(&mine);
  EXPECT_EQ(run("c:\\private\\"), &mine);
  EXPECT_EQ(databasesOf("c:\\private\\"), 1);
  std::filesystem::create_directories(folder_.DriveC() / "other");
  session_->SetPrivateDir("c:\\other");
  EXPECT_EQ(databasesOf("c:\\private\\"), 0);
  run("c:\\other\\");
  EXPECT_EQ(databasesOf("c:\\other\\"), 1);
  EXPECT_EQ(diskFiles(), "");
}

TEST_F(ResultTableFilesTest, ANewTableCannotTakeTheNameOfAResultKeptInMemory) {
  makeTable("t", {"x"});
  addRows("t", {{1}});
  TQueryStatement statement(*database_);
  TDataCursor& result = execute(statement, "SELECT DISTINCT x FROM t");
  TDataDirectory& folder = result.Directory();
  TTableDefinition definition;
  definition.tableName = result.TableName();
  definition.fields.push_back(NewFieldDescriptor(1, "y", edtInteger));
  TDataCursor& other = folder.CreateCursor();
  other.SetExclusive(true);
  auto errorOf = [&] {
    try {
      other.CreateTable(definition, false);
    } catch (const EKuraEngineError& error) {
      return static_cast<int>(error.ErrorCode());
    }
    return 0;
  };
  // Taken, and while the result is open it cannot be replaced either.
  EXPECT_EQ(errorOf(), KURA_TABLEEXISTS);
  definition.overwrite = true;
  EXPECT_EQ(errorOf(), KURA_OSEACCES);
  EXPECT_EQ(ResultRows(&result), Rows{"1"});
  folder.FreeCursor(&other);
}

// A result with memo columns keeps its BLOB file in memory too; the statement takes all three
// files with it, and the registry holds no byte of them afterwards, also when the result's cache
// had to give pages to its files while it was filled.
TEST_F(ResultTableFilesTest, AResultWithMemosLeavesNoFileAndNoByteInMemory) {
  const std::string note(3000, 'n');
  std::vector<std::pair<int32_t, std::string>> rows;
  for (int32_t k = 1; k <= 400; ++k) rows.emplace_back(k, note);
  makeMemoTable("m", rows);
  const int64_t heldBefore = engine_.FileRegistry(true).BytesHeld();
  for (int round = 0; round < 2; ++round) {
    auto* statement = new TQueryStatement(*database_);
    TDataCursor& result = execute(*statement, "SELECT k, note FROM m ORDER BY k DESC");
    EXPECT_EQ(memoryFiles().size(), 3u);
    const Rows rows = ResultRows(&result);
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows.front(), "400|" + note);
    delete statement;
    EXPECT_EQ(memoryFiles(), Rows{});
    EXPECT_EQ(engine_.FileRegistry(true).BytesHeld(), heldBefore);
  }
  EXPECT_EQ(diskFiles(), "");
}

// A result's table outlives its statement, hidden, for the session's next result of the same
// shape: that one is in every way a new table (the same bytes in its files once filled, the same
// headers, only the rows of its own statement), the memory registry shows only the results in use,
// and nothing is left once the private folder's database is let go.
TEST_F(ResultTableFilesTest, AResultOfTheSameShapeTakesTheKeptTableAsANewOne) {
  std::vector<std::pair<int32_t, std::string>> notes;
  for (int32_t k = 1; k <= 60; ++k) notes.emplace_back(k, std::string(100 + k, 'n'));
  makeMemoTable("m", notes);
  TFileRegistry& registry = engine_.FileRegistry(true);
  const int64_t heldBefore = registry.BytesHeld();
  struct TSeen {
    Rows rows;
    std::vector<std::vector<uint8_t>> files;  // data (time stamp cleared), indexes, BLOBs
    std::vector<uint8_t> headers;             // data (time stamp cleared), index, BLOB header
    bool operator==(const TSeen&) const = default;
  };
  auto run = [&](const std::string& text) {
    auto* statement = new TQueryStatement(*database_);
    TDataCursor& result = execute(*statement, text);
    TSeen seen{ResultRows(&result)};
    const std::string name = result.TableName();
    TDataTable& table = *result.Table();
    const bool memos = table.HasBlobs();
    Rows files{name + ".dat", name + ".idx"};
    if (memos) files.insert(files.begin(), name + ".blb");
    EXPECT_EQ(memoryFiles(), files);
    for (TEngineFile* file : std::initializer_list<TEngineFile*>{
             table.DataFile(), table.IndexFile(), memos ? table.BlobFile() : nullptr}) {
      if (file == nullptr) continue;
      std::vector<uint8_t> bytes(static_cast<size_t>(file->Size()));
      file->RegisteredFile()->ReadAt(file->Handle(), 0, bytes.data(),
                                     static_cast<int64_t>(bytes.size()));
      if (file == table.DataFile()) std::fill(bytes.begin() + 63, bytes.begin() + 71, 0);
      seen.files.push_back(std::move(bytes));
    }
    TDataHeader dataHeader = table.DataFile()->Header();
    dataHeader.lastUpdate = 0;
    seen.headers.resize(kDataHeaderSize + kIndexHeaderSize + kBlobHeaderSize);
    EncodeDataHeader(dataHeader, seen.headers.data());
    EncodeIndexHeader(table.IndexFile()->Header(), seen.headers.data() + kDataHeaderSize);
    if (memos) {
      EncodeBlobHeader(table.BlobFile()->Header(),
                       seen.headers.data() + kDataHeaderSize + kIndexHeaderSize);
    }
    delete statement;
    EXPECT_EQ(memoryFiles(), Rows{});
    EXPECT_EQ(registry.BytesHeld(), heldBefore);
    return seen;
  };
  const std::string wide = "SELECT k, note FROM m WHERE k > 20 ORDER BY k DESC";
  const std::string narrow = "SELECT k, note FROM m WHERE k > 55 ORDER BY k DESC";
  const TSeen fewer = run(narrow);
  EXPECT_EQ(fewer.rows, (Rows{"60|" + std::string(160, 'n'), "59|" + std::string(159, 'n'),
                              "58|" + std::string(158, 'n'), "57|" + std::string(157, 'n'),
                              "56|" + std::string(156, 'n')}));
  const TSeen afterFewer = run(wide);
  ASSERT_EQ(afterFewer.rows.size(), 40u);
  EXPECT_EQ(afterFewer.rows.front(), "60|" + std::string(160, 'n'));
  // A result of another shape in between is made anew, and so is the next one after it.
  EXPECT_EQ(run("SELECT k FROM m WHERE k < 3").rows, (Rows{"1", "2"}));
  const TSeen fresh = run(wide);
  EXPECT_EQ(afterFewer, fresh);
  EXPECT_EQ(run(narrow), fewer);
  EXPECT_EQ(run(wide), fresh);
  EXPECT_GT(registry.RetainedCount(), 0u);
  std::filesystem::create_directories(folder_.DriveC() / "other");
  session_->SetPrivateDir("c:\\other");
  EXPECT_EQ(registry.RetainedCount(), 0u);
  EXPECT_EQ(diskFiles(), "");
}

// A result of another definition than the kept table's (one more column, another type or size,
// another order, DISTINCT, enciphered) is made as a session that kept nothing makes it: the same
// rows, field definitions and indexes, none of the kept result's rows; so is the kept shape's own
// next result. SELECT ... INTO makes its table on disk whatever is kept, and a session that ends
// with tables kept leaves no file of them.
TEST_F(ResultTableFilesTest, AResultOfAnotherDefinitionIsMadeAsWithNothingKept) {
  makeTable("t", {"Num", "Val"});
  addRows("t", {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  TFileRegistry& registry = engine_.FileRegistry(true);
  const size_t retainedBefore = registry.RetainedCount();
  std::filesystem::create_directories(folder_.DriveC() / "fresh");
  TDataSession& fresh = engine_.CreateSession();
  fresh.SetPrivateDir("c:\\fresh");
  TDataDirectory& freshDatabase = fresh.OpenDatabase("db", "c:\\db");
  // The enciphered result is read with its password.
  session_->AddPassword("pw");
  fresh.AddPassword("pw");
  // The rows, then per field its definition, then per index its key.
  auto seen = [&](TDataDirectory& database, const std::string& text) {
    TQueryStatement statement(database);
    TDataCursor& result = execute(statement, text);
    Rows lines = ResultRows(&result);
    for (const TFieldDescriptor& d : result.CursorFields()) {
      lines.push_back(d.name + " " + std::to_string(d.type) + "/" + std::to_string(d.subType) +
                      " " + std::to_string(d.size) + "." + std::to_string(d.decimals) + " @" +
                      std::to_string(d.offset) + (d.hidden != 0 ? " hidden" : ""));
    }
    for (int slot = 0; slot <= result.GetSecondaryIndexCount(); ++slot) {
      const TIndexDescriptor& index = result.GetIndexDefinition(slot);
      std::string key = "index " + index.name + (index.unique != 0 ? " unique" : "");
      for (int k = 0; k < index.keyFieldCount; ++k)
        key += " " + std::to_string(index.fieldNumbers[k]) + (index.fieldDescending[k] ? "d" : "");
      lines.push_back(key);
    }
    return lines;
  };
  const std::string kept = "SELECT Num, Val FROM t WHERE Num > 1 ORDER BY Num";
  const Rows keptSeen = seen(*database_, kept);
  ASSERT_EQ(Rows(keptSeen.begin(), keptSeen.begin() + 3), (Rows{"2|20", "3|30", "4|40"}));
  const char* const others[] = {
      "SELECT Num, Val, Num AS Again FROM t WHERE Num > 1 ORDER BY Num",
      "SELECT Num, CAST(Val AS CHAR(3)) AS Val FROM t WHERE Num > 1 ORDER BY Num",
      "SELECT Num, CAST(Val AS CHAR(5)) AS Val FROM t WHERE Num > 1 ORDER BY Num",
      "SELECT Num, Val FROM t WHERE Num > 1 ORDER BY Num DESC",
      "SELECT DISTINCT Num, Val FROM t WHERE Num > 1 ORDER BY Num",
      "SELECT Num, Val FROM t WHERE Num < 3 ORDER BY Num ENCRYPTED WITH 'pw'",
  };
  for (const char* other : others) {
    SCOPED_TRACE(other);
    const Rows expected = seen(freshDatabase, other);
    EXPECT_EQ(seen(*database_, other), expected);  // after the kept shape's result
    EXPECT_EQ(seen(*database_, other), expected);  // after its own
    EXPECT_EQ(seen(*database_, kept), keptSeen);
  }

  {
    TQueryStatement into(*database_);
    into.Prepare("SELECT Num, Val INTO r FROM t WHERE Num > 1 ORDER BY Num");
    TDataCursor* cursor = nullptr;
    std::string plan;
    into.Execute(cursor, 0, nullptr, nullptr, false, plan);
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.DriveC() / "db" / "r.dat"));
  EXPECT_EQ(memoryFiles(), Rows{});
  const Rows copied = seen(*database_, "SELECT Num, Val FROM r ORDER BY Num");
  EXPECT_EQ(Rows(copied.begin(), copied.begin() + 3), Rows(keptSeen.begin(), keptSeen.begin() + 3));

  EXPECT_GT(registry.RetainedCount(), retainedBefore);
  ASSERT_TRUE(engine_.FreeSession(&fresh));
  std::vector<std::string> freshFiles;
  registry.GetFileList("c:\\fresh\\*", freshFiles, true, false);
  EXPECT_EQ(freshFiles, Rows{});
  std::filesystem::create_directories(folder_.DriveC() / "other");
  session_->SetPrivateDir("c:\\other");
  EXPECT_EQ(registry.RetainedCount(), retainedBefore);
  EXPECT_EQ(diskFiles(), "");
  for (const auto& entry : std::filesystem::directory_iterator(folder_.DriveC() / "fresh"))
    EXPECT_EQ(entry.path().filename(), "kura.lck");
}

// The kept table of a shape comes back under whatever name the next result takes: when that is
// another name than its files had (a result still held took the lowest one), its files are named
// and listed under the new name, and read as those of a table made anew.
TEST_F(ResultTableFilesTest, AKeptTableTakenUnderAnotherNameNamesItsFilesAnew) {
  std::vector<std::pair<int32_t, std::string>> notes;
  for (int32_t k = 1; k <= 6; ++k) notes.emplace_back(k, std::string(k, 'n'));
  makeMemoTable("m", notes);
  const std::string text = "SELECT k, note FROM m WHERE k > 3 ORDER BY k";
  const Rows rows{"4|nnnn", "5|nnnnn", "6|nnnnnn"};
  auto files = [](const std::string& name) {
    return Rows{name + ".blb", name + ".dat", name + ".idx"};
  };
  auto* first = new TQueryStatement(*database_);
  auto* second = new TQueryStatement(*database_);
  const std::string lower = execute(*first, text).TableName();
  TDataCursor& held = execute(*second, text);
  const std::string higher = held.TableName();
  ASSERT_NE(lower, higher);
  EXPECT_EQ(ResultRows(&held), rows);
  delete first;   // kept: its files named for lower
  delete second;  // kept in its place: its files named for higher
  EXPECT_EQ(memoryFiles(), Rows{});
  auto* third = new TQueryStatement(*database_);
  TDataCursor& result = execute(*third, text);
  EXPECT_EQ(result.TableName(), lower);
  EXPECT_EQ(memoryFiles(), files(lower));
  EXPECT_EQ(result.GetRecordCount(), 3u);
  EXPECT_EQ(ResultRows(&result), rows);
  // The table's file objects and the files they hold carry the new name too.
  TDataTable& table = *result.Table();
  Rows named;
  for (TEngineFile* file :
       std::initializer_list<TEngineFile*>{table.BlobFile(), table.DataFile(), table.IndexFile()}) {
    named.push_back(file->Name().substr(file->Name().rfind('\\') + 1));
    EXPECT_EQ(file->RegisteredFile()->Name(), file->Name());
  }
  EXPECT_EQ(named, files(lower));
  delete third;
  EXPECT_EQ(memoryFiles(), Rows{});
}

// The cursor of a released result comes back, closed, for the session's next result of its
// shape: whatever its caller did to it (a filter, fields by number, a position at the end) does
// not reach the next result, whose caller finds it as a new cursor; held, it is not counted among
// the database's cursors.
TEST_F(ResultTableFilesTest, TheNextResultOfAShapeFindsItsCursorAsNew) {
  makeTable("t", {"Num", "Val"});
  addRows("t", {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  const size_t cursorsBefore = database_->CursorCount();
  struct TSeen {
    Rows rows;
    uint32_t count = 0;
    bool bof = false;
    bool eof = false;
    int index = 0;
    std::vector<uint32_t> filters;
    bool byNumber = false;
    Rows fields;  // name, source, offset
    bool operator==(const TSeen&) const = default;
  };
  auto run = [&](const std::string& text, bool disturb) {
    auto* statement = new TQueryStatement(*database_);
    TDataCursor& result = execute(*statement, text);
    TSeen seen;
    seen.count = result.GetRecordCount();
    seen.bof = result.Bof();
    seen.eof = result.Eof();
    seen.index = result.CurrentIndex();
    seen.filters = result.FilterHandles();
    seen.byNumber = result.FieldValues().FieldsByNumber();
    for (const TFieldDescriptor& d : result.FieldValues().CursorFields())
      seen.fields.push_back(d.name + " " + d.sourceName + " " + std::to_string(d.offset));
    seen.rows = ResultRows(&result);
    if (disturb) {
      uint32_t handle = 0;
      result.AddFilter(nullptr, result.CursorFields()[0].name + " > 3", handle, false, false, false,
                       false, nullptr, false, nullptr);
      result.ActivateFilter(handle);
      result.FieldValues().SetFieldsByNumber(true);
      result.SetToEnd();
    }
    delete statement;
    EXPECT_EQ(database_->CursorCount(), cursorsBefore);
    return seen;
  };
  const std::string text = "SELECT Num, Val FROM t WHERE Num > 1 ORDER BY Num";
  const TSeen first = run(text, true);
  EXPECT_EQ(first.rows, (Rows{"2|20", "3|30", "4|40"}));
  EXPECT_EQ(first.count, 3u);
  EXPECT_TRUE(first.filters.empty());
  EXPECT_FALSE(first.byNumber);
  EXPECT_EQ(run(text, true), first);
  // Another shape in between makes its own; the shape before finds its cursor as new again.
  EXPECT_EQ(run("SELECT Val FROM t WHERE Num < 3", true).rows, (Rows{"10", "20"}));
  EXPECT_EQ(run(text, false), first);
  const TSeen fewer = run("SELECT Num, Val FROM t WHERE Num > 2 ORDER BY Num", true);
  EXPECT_EQ(fewer.rows, (Rows{"3|30", "4|40"}));
  EXPECT_EQ(fewer.fields, first.fields);
}

TEST_F(ResultTableFilesTest, AResultEstimatedTooBigForMemoryGoesToDiskAndLeavesNothing) {
  // Three joined tables of 200 rows could give 8 million rows: too many for memory, although
  // the join conditions keep 200.
  for (const char* name : {"a", "b", "c"}) {
    makeTable(name, {"x"});
    addCountingRows(name, 200);
  }
  auto* statement = new TQueryStatement(*database_);
  TDataCursor& result =
      execute(*statement, "SELECT a.x, c.x FROM a, b, c WHERE a.x = b.x AND b.x = c.x");
  EXPECT_NE(diskFiles(), "");
  EXPECT_EQ(memoryFiles(), Rows{});
  EXPECT_EQ(ResultRows(&result).size(), 200u);
  delete statement;
  EXPECT_EQ(diskFiles(), "");
  // The rows of a set operation's operands go into the first one's result, which is sized for
  // them too.
  statement = new TQueryStatement(*database_);
  TDataCursor& merged = execute(*statement,
                                "SELECT x FROM a WHERE x < 3 UNION ALL SELECT a.x FROM a, b, c "
                                "WHERE a.x = b.x AND b.x = c.x AND a.x > 198");
  EXPECT_NE(diskFiles().find(merged.TableName() + ".dat"), std::string::npos);
  EXPECT_EQ(memoryFiles(), Rows{});
  EXPECT_EQ(ResultRows(&merged).size(), 4u);
  delete statement;
  EXPECT_EQ(diskFiles(), "");
}

// A result kept in memory takes a name free among the tables open and the files in memory, without
// asking the disk; one that goes to disk takes a name free there too. A file of the private folder
// on disk under the first name is left as it is either way.
TEST_F(ResultTableFilesTest, AResultOnDiskNeverTakesTheNameOfAFileThere) {
  for (const char* name : {"a", "b", "c"}) {
    makeTable(name, {"x"});
    addCountingRows(name, 200);
  }
  auto* statement = new TQueryStatement(*database_);
  const std::string name = execute(*statement, "SELECT x FROM a WHERE x < 3").TableName();
  delete statement;
  const std::filesystem::path stranger = folder_.DriveC() / "private" / (name + ".dat");
  std::ofstream(stranger, std::ios::binary) << "not ours";
  statement = new TQueryStatement(*database_);
  TDataCursor& inMemory = execute(*statement, "SELECT x FROM a WHERE x < 3");
  EXPECT_EQ(inMemory.TableName(), name);
  EXPECT_EQ(ResultRows(&inMemory), (Rows{"1", "2"}));
  delete statement;

  statement = new TQueryStatement(*database_);
  TDataCursor& onDisk =
      execute(*statement, "SELECT a.x FROM a, b, c WHERE a.x = b.x AND b.x = c.x AND a.x < 3");
  EXPECT_NE(onDisk.TableName(), name);
  EXPECT_NE(diskFiles().find(onDisk.TableName() + ".dat"), std::string::npos);
  EXPECT_EQ(ResultRows(&onDisk), (Rows{"1", "2"}));
  delete statement;
  EXPECT_EQ(diskFiles(), name + ".dat ");
  std::ifstream file(stranger, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "not ours");
}

// A join that reaches a table by equalities of the whole key of a unique index with columns of
// the tables before it adds at most one row of it per combination of theirs: the three tables
// below can give at most 200 rows, as many as one of them, and the result stays in memory.
// Without such a key (the test above), or with the key compared with an expression, it does not.
TEST_F(ResultTableFilesTest, AJoinByUniqueKeysIsSizedByItsDriverAndKeptInMemory) {
  makeTable("a", {"x"});
  addCountingRows("a", 200);
  for (const char* name : {"kb", "kc"}) {
    TTableDefinition definition;
    definition.tableName = name;
    definition.fields.push_back(NewFieldDescriptor(1, "x", edtInteger));
    TIndexDescriptor key;
    key.unique = 1;
    key.keyFieldCount = 1;
    key.fieldNumbers[0] = 1;
    definition.indexes = {key};
    makeTable(definition);
    addCountingRows(name, 200);
  }
  const struct {
    const char* text;
    bool inMemory;
    size_t rows;
  } cases[] = {
      {"SELECT a.x, kc.x FROM a, kb, kc WHERE a.x = kb.x AND kb.x = kc.x", true, 200},
      {"SELECT a.x, kc.x FROM a LEFT OUTER JOIN kb ON a.x = kb.x LEFT OUTER JOIN kc ON kb.x = kc.x",
       true, 200},
      // An expression is no key value: 200 * 200 * 200 rows are possible.
      {"SELECT a.x FROM a, kb, kc WHERE a.x = kb.x + 0 AND a.x = kc.x + 0", false, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto* statement = new TQueryStatement(*database_);
    TDataCursor& result = execute(*statement, c.text);
    EXPECT_EQ(diskFiles().empty(), c.inMemory);
    EXPECT_EQ(memoryFiles().empty(), !c.inMemory);
    EXPECT_EQ(ResultRows(&result).size(), c.rows);
    delete statement;
    EXPECT_EQ(diskFiles(), "");
    EXPECT_EQ(memoryFiles(), Rows{});
  }
}

TEST_F(ResultTableFilesTest, TwoSessionsSharingAPrivateFolderKeepTheirResultsApart) {
  makeTable("a", {"x"});
  makeTable("b", {"x"});
  addRows("a", {{1}, {2}});
  addRows("b", {{7}});
  TDataSession& other = engine_.CreateSession();
  other.SetPrivateDir("c:\\private");
  TDataDirectory& otherDatabase = other.OpenDatabase("db", "c:\\db");
  TQueryStatement mine(*database_);
  TQueryStatement theirs(otherDatabase);
  TDataCursor& myResult = execute(mine, "SELECT x FROM a ORDER BY x");
  TDataCursor& theirResult = execute(theirs, "SELECT x FROM b");
  EXPECT_NE(myResult.TableName(), theirResult.TableName());
  EXPECT_EQ(ResultRows(&myResult), (Rows{"1", "2"}));
  EXPECT_EQ(ResultRows(&theirResult), Rows{"7"});
  // Neither session can open the other's result table while it is in use.
  TDataCursor& intruder =
      otherDatabase.Session().OpenDatabase("private", "c:\\private").CreateCursor();
  intruder.SetTableName(myResult.TableName());
  EXPECT_THROW(intruder.OpenTable(), EKuraEngineError);
}

}  // namespace
}  // namespace kura
