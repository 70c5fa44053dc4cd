// The table component on a local session and on a remote one against the real server: names and
// their refusals, definitions read without opening, choosing the index, ranges, master and detail,
// verify, repair, delete and upgrade (of an older-format table), export then import and a stream
// save then load, the largest record, and stopping the engine with tables open.
#include "engine/components/kura_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/library/engine_types.h"
#include "engine/library/little_endian.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/memory_stream.h"
#include "tests/engine/components/dataset_fixture.h"
#include "tests/support/older_table_writer.h"

namespace kiwa_test {
namespace {

using kura::TKuraTable;

const std::string kOpen(kura::SDataSetOpen);

class KuraTableTest : public DataSetTest {
 protected:
  ~KuraTableTest() override {
    components_.clear();
    sources_.clear();
  }
  // The name under which the session under test opens the fixture's database by itself.
  std::string dataName() const { return remote() ? "demo" : folderPath("data"); }
  // A closed table component on name in the first session, freed with the test.
  TKuraTable& component(const std::string& name, const std::string& session = "first") {
    auto& t = *components_.emplace_back(std::make_unique<TKuraTable>(nullptr));
    t.SetSessionName(session);
    t.SetDatabaseName(dataName());
    t.SetTableName(name);
    return t;
  }
  kura::TDataSource& source(kura::TDataSet& dataSet) {
    auto& s = *sources_.emplace_back(std::make_unique<kura::TDataSource>(nullptr));
    s.SetDataSet(&dataSet);
    return s;
  }
  // plan: Num (primary key), Title (described), N, Note (memo); the unique case-insensitive index
  // ByTitle over Title descending and N, and ByN over N. Rows num 1..count, titled "t<num>",
  // N = 10 * (count + 1 - num), so that N runs against Num.
  void makePlan(int count, const std::string& name = "plan") {
    run("CREATE TABLE " + name +
        " (Num INTEGER, Title VARCHAR(20) DESCRIPTION 'Title text', N INTEGER, Note MEMO, "
        "PRIMARY KEY (Num))");
    run("CREATE UNIQUE NOCASE INDEX ByTitle ON " + name +
        " (Title DESC, N) COMPRESS DUPBYTE NOKEYSTATS");
    run("CREATE INDEX ByN ON " + name + " (N)");
    for (int i = 1; i <= count; ++i) {
      run("INSERT INTO " + name + " (Num, Title, N, Note) VALUES (" + std::to_string(i) + ", 't" +
          std::to_string(i) + "', " + std::to_string(10 * (count + 1 - i)) + ", 'note " +
          std::to_string(i) + "')");
    }
    database_->FreeStatements();
  }
  // item: Id (auto-increment key), PlanNum (indexed by ByPlan), What; one row per "num, 'what'".
  void makeItems(const std::vector<std::string>& rows) {
    run("CREATE TABLE item (Id AUTOINC, PlanNum INTEGER, What VARCHAR(20), PRIMARY KEY (Id))");
    run("CREATE INDEX ByPlan ON item (PlanNum)");
    for (const std::string& values : rows) {
      run("INSERT INTO item (PlanNum, What) VALUES (" + values + ")");
    }
    database_->FreeStatements();
  }
  // A detail table on item following master by its Num.
  TKuraTable& detailOf(TKuraTable& master) {
    TKuraTable& detail = component("item");
    detail.SetIndexName("ByPlan");
    detail.SetMasterSource(&source(master));
    detail.SetMasterFields("Num");
    return detail;
  }
  // The values of field of every record in the dataset's order.
  static std::vector<std::string> column(kura::TDataSet& t, const std::string& field) {
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field)->AsString());
    return values;
  }
  std::vector<std::string> rowsOf(const std::string& name,
                                  const std::string& columns = "Num, Title, N, Note") {
    std::vector<std::string> rows = run("SELECT " + columns + " FROM " + name + " ORDER BY Num");
    database_->FreeStatements();
    return rows;
  }

  std::vector<std::unique_ptr<TKuraTable>> components_;
  std::vector<std::unique_ptr<kura::TDataSource>> sources_;
};

TEST_P(KuraTableTest, NamesSplitPathsAndChangesNeedAClosedTable) {
  TKuraTable& t = component("");
  t.SetTableName("C:/kiwa/data/yotei_t");
  EXPECT_EQ(t.DatabaseName(), "C:\\kiwa\\data\\");
  EXPECT_EQ(t.TableName(), "yotei_t");
  t.SetTableName(".\\yotei");
  EXPECT_EQ(t.DatabaseName(), ".\\");
  EXPECT_EQ(t.TableName(), "yotei");

  t.SetDatabaseName(dataName());
  t.SetTableName("");
  EXPECT_FALSE(t.Exists());
  EXPECT_EQ(messageOf([&] { t.Open(); }), "Missing table name");
  EXPECT_EQ(t.DBFlags(), 0u);

  makePlan(2);
  t.SetTableName("absent");
  EXPECT_FALSE(t.Exists());
  t.SetTableName("plan");
  EXPECT_TRUE(t.Exists());
  EXPECT_EQ(t.DBFlags(), 0u);
  EXPECT_EQ(t.Database(), nullptr);

  t.Open();
  EXPECT_TRUE(t.Exists());
  EXPECT_EQ(messageOf([&] { t.SetDatabaseName("elsewhere"); }), kOpen);
  EXPECT_EQ(messageOf([&] { t.SetTableName("other"); }), kOpen);
  EXPECT_EQ(messageOf([&] { t.SetExclusive(true); }), kOpen);
  EXPECT_EQ(messageOf([&] { t.SetReadOnly(true); }), kOpen);
  EXPECT_EQ(messageOf([&] { t.SetTableName("plan"); }), "");
  t.Close();
  EXPECT_EQ(t.DBFlags(), 0u);
}

TEST_P(KuraTableTest, DefinitionsAreReadWithoutOpeningAndOnlyProgramChangesStoreThem) {
  makePlan(1);
  TKuraTable& t = component("plan");
  t.FieldDefs().Update();
  ASSERT_EQ(t.FieldDefs().Count(), 4u);
  const kura::TKuraFieldDef* title = t.FieldDefs().Find("Title");
  EXPECT_EQ(title->FieldNo(), 2);
  EXPECT_EQ(title->DataType(), kura::ftString);
  EXPECT_EQ(title->Size(), 20);
  EXPECT_EQ(title->Description(), "Title text");
  EXPECT_EQ(t.FieldDefs().Find("Note")->DataType(), kura::ftMemo);

  t.IndexDefs().Update();
  ASSERT_EQ(t.IndexDefs().Count(), 3u);
  const kura::TKuraIndexDef* primary = t.IndexDefs().Items(0);
  EXPECT_TRUE(primary->Options().Contains(kura::ixPrimary));
  EXPECT_TRUE(primary->Options().Contains(kura::ixUnique));
  EXPECT_EQ(primary->Fields(), "Num");
  const kura::TKuraIndexDef* byTitle = t.IndexDefs().Find("ByTitle");
  EXPECT_EQ(byTitle->Fields(), "Title;N");
  EXPECT_EQ(byTitle->DescFields(), "Title");
  EXPECT_EQ(byTitle->Options(),
            (kura::TIndexOptions{kura::ixUnique, kura::ixCaseInsensitive, kura::ixDescending}));
  EXPECT_EQ(byTitle->Compression(), kura::icDuplicateByte);
  EXPECT_TRUE(byTitle->NoKeyStatistics());
  EXPECT_EQ(t.IndexDefs().Find("ByN")->Fields(), "N");
  // The readings held the database only while they ran.
  EXPECT_EQ(t.DBFlags(), 0u);
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_FALSE(t.StoreDefs());

  t.Open();
  EXPECT_EQ(t.FieldDefs().Count(), 4u);
  t.Close();
  EXPECT_FALSE(t.StoreDefs());
  t.FieldDefs().Add(9, "Extra", kura::ftInteger);
  EXPECT_TRUE(t.StoreDefs());

  // A new table name marks the definitions stale.
  t.SetTableName("absent");
  EXPECT_FALSE(t.IndexDefs().Updated());
  EXPECT_NE(engineCodeOf([&] { t.FieldDefs().Update(); }), 0);
  EXPECT_EQ(t.DBFlags(), 0u);
}

TEST_P(KuraTableTest, TheIndexOrdersTheRecordsAndChangesOnAnOpenTable) {
  makePlan(4);
  TKuraTable& t = component("plan");
  t.SetIndexFieldNames("N");
  EXPECT_EQ(t.IndexFieldNames(), "N");
  EXPECT_EQ(t.IndexName(), "");
  t.Open();
  EXPECT_EQ(column(t, "Num"), (std::vector<std::string>{"4", "3", "2", "1"}));

  // Changing the index keeps the table open and the current record current.
  t.SetRecNo(2);
  EXPECT_EQ(t.FieldByName("Num")->AsString(), "3");
  t.SetIndexName("");
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.FieldByName("Num")->AsString(), "3");
  EXPECT_EQ(column(t, "Num"), (std::vector<std::string>{"1", "2", "3", "4"}));
  t.SetIndexName("ByTitle");
  EXPECT_EQ(t.IndexName(), "ByTitle");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(column(t, "Title"), (std::vector<std::string>{"t4", "t3", "t2", "t1"}));
  // Names that lead no index: refused, the table stays as it was.
  EXPECT_EQ(messageOf([&] { t.SetIndexFieldNames("Note"); }),
            "項目 'Note' のインデックスを持っていません");
  EXPECT_EQ(t.IndexName(), "ByTitle");
  // The leading field of an index is enough.
  t.SetIndexFieldNames("title");
  EXPECT_EQ(column(t, "Title"), (std::vector<std::string>{"t4", "t3", "t2", "t1"}));
  t.Close();

  t.SetIndexFieldNames("Num;Title");
  EXPECT_EQ(messageOf([&] { t.Open(); }), "項目 'Num;Title' のインデックスを持っていません");
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.DBFlags(), 0u);
  t.SetIndexName("NoSuchIndex");
  EXPECT_NE(engineCodeOf([&] { t.Open(); }), 0);
  EXPECT_EQ(t.DBFlags(), 0u);

  // An exclusive open resolves the field names on its own cursor.
  t.SetExclusive(true);
  t.SetIndexFieldNames("N");
  t.Open();
  EXPECT_EQ(column(t, "Num"), (std::vector<std::string>{"4", "3", "2", "1"}));
}

TEST_P(KuraTableTest, ReadOnlyRefusesChangesAndFollowsTheEngine) {
  makePlan(1);
  TKuraTable& t = component("plan");
  t.SetReadOnly(true);
  t.Open();
  EXPECT_FALSE(t.CanModify());
  EXPECT_EQ(messageOf([&] { t.Edit(); }), std::string(kura::SDataSetReadOnly));
  t.Close();
  t.SetReadOnly(false);

  // A write-protected table file: the engine opens it read-only, and so does the component.
  const std::filesystem::path file = folder_.Path() / "data" / "plan.dat";
  std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  t.Open();
  EXPECT_TRUE(t.ReadOnly());
  EXPECT_FALSE(t.CanModify());
  t.Close();
  std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_P(KuraTableTest, RangesShowTheRecordsBetweenTheirKeys) {
  makePlan(6);  // N: 60 .. 10
  TKuraTable& t = component("plan");
  t.SetIndexFieldNames("N");
  t.Open();
  t.SetRangeStart();
  t.FieldByName("N")->SetAsInteger(20);
  t.SetRangeEnd();
  t.FieldByName("N")->SetAsInteger(40);
  t.ApplyRange();
  EXPECT_EQ(column(t, "N"), (std::vector<std::string>{"20", "30", "40"}));
  EXPECT_EQ(t.RecordCount(), 3);
  // Only index fields take key values.
  t.SetRangeStart();
  EXPECT_EQ(messageOf([&] { t.FieldByName("Title")->SetAsString("x"); }),
            "Field 'Title' is not in the current index");
  t.Cancel();
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 6);

  // A start never set: no lower bound. Post keeps the key values.
  t.SetRangeEnd();
  t.FieldByName("N")->SetAsInteger(25);
  t.Post();
  t.ApplyRange();
  EXPECT_EQ(column(t, "N"), (std::vector<std::string>{"10", "20"}));
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST_P(KuraTableTest, ADetailFollowsItsMasterAndNewDetailsTakeTheMastersKey) {
  makePlan(2);
  makeItems({"1, 'a'", "2, 'b'", "1, 'c'", "2, 'd'"});
  TKuraTable& master = component("plan");
  TKuraTable& detail = detailOf(master);
  master.Open();
  detail.Open();
  EXPECT_EQ(column(detail, "What"), (std::vector<std::string>{"a", "c"}));
  master.Next();
  EXPECT_EQ(column(detail, "What"), (std::vector<std::string>{"b", "d"}));
  detail.Append();
  EXPECT_EQ(detail.FieldByName("PlanNum")->AsInteger(), 2);
  detail.FieldByName("What")->SetAsString("e");
  detail.Post();
  EXPECT_EQ(column(detail, "What"), (std::vector<std::string>{"b", "d", "e"}));

  std::vector<kura::TField*> masterFields, detailFields;
  detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], master.FieldByName("Num"));
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(detailFields[0], detail.FieldByName("PlanNum"));

  EXPECT_EQ(messageOf([&] { master.SetMasterSource(&source(detail)); }),
            "Circular data links are not allowed");
  // Without its master the detail shows every record.
  detail.SetMasterSource(nullptr);
  EXPECT_EQ(detail.RecordCount(), 5);
}

// Verify, repair and delete need a closed table and take it exclusively; every failure gives the
// cursor and the database back.
TEST_P(KuraTableTest, MaintenanceRunsOnAClosedTableOnly) {
  makePlan(3);
  TKuraTable& t = component("plan");
  EXPECT_TRUE(t.VerifyTable());  // without a log handler
  std::vector<std::string> lines;
  t.OnVerifyLog = [&](kura::TObject*, const std::string& line) { lines.push_back(line); };
  EXPECT_TRUE(t.VerifyTable());
  EXPECT_FALSE(lines.empty());
  std::vector<std::string> repairLines;
  t.OnRepairLog = [&](kura::TObject*, const std::string& line) { repairLines.push_back(line); };
  EXPECT_TRUE(t.RepairTable(true));
  EXPECT_FALSE(repairLines.empty());
  EXPECT_EQ(rowsOf("plan").size(), 3u);

  t.Open();
  for (auto call :
       std::vector<std::function<void()>>{[&] { t.VerifyTable(); }, [&] { t.RepairTable(); },
                                          [&] { t.UpgradeTable(); }, [&] { t.DeleteTable(); }}) {
    EXPECT_EQ(messageOf(call), kOpen);
  }
  t.Close();

  // Open in another session: the exclusive open fails with the engine's error.
  newSession("second");
  TKuraTable& other = component("plan", "second");
  other.Open();
  EXPECT_GT(engineCodeOf([&] { t.VerifyTable(); }), 0);
  EXPECT_GT(engineCodeOf([&] { t.DeleteTable(); }), 0);
  EXPECT_EQ(t.DBFlags(), 0u);
  EXPECT_EQ(t.Database(), nullptr);
  other.Close();

  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
  EXPECT_GT(engineCodeOf([&] { t.VerifyTable(); }), 0);
  EXPECT_EQ(t.DBFlags(), 0u);
}

TEST_P(KuraTableTest, AnOlderFormatTableIsUpgradedAndThenOpens) {
  kiwa_test::TOldTable old;
  old.version = 4;
  old.lastRecordID = 2;
  old.fields = {{"Name", kura::edtString, 0, 20, 0, 0, ""},
                {"Count", kura::edtInteger, 0, 0, 0, 0, ""}};
  for (uint32_t id : {1u, 2u}) {
    kiwa_test::TOldRecord record;
    record.id = id;
    kiwa_test::TOldValue name{true, std::vector<uint8_t>(21, 0), {}};
    const std::string text = id == 1 ? "Ann" : "Bob";
    std::copy(text.begin(), text.end(), name.bytes.begin());
    kiwa_test::TOldValue count{true, std::vector<uint8_t>(4, 0), {}};
    kura::EncodeFixed32(count.bytes.data(), id * 5);
    record.values = {name, count};
    old.records.push_back(record);
  }
  kiwa_test::WriteOlderTable(folder_.Path() / "data" / "old", old);
  TKuraTable& t = component("old");
  EXPECT_GT(engineCodeOf([&] { t.Open(); }), 0);
  std::vector<std::string> lines;
  t.OnUpgradeLog = [&](kura::TObject*, const std::string& line) { lines.push_back(line); };
  t.UpgradeTable();
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(t.DBFlags(), 0u);
  t.Open();
  EXPECT_EQ(column(t, "Name"), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(column(t, "Count"), (std::vector<std::string>{"5", "10"}));
}

TEST_P(KuraTableTest, ExportThenImportAndAStreamSaveThenLoadGiveTheSameRows) {
  makePlan(5);
  makePlan(0, "copy");
  makePlan(0, "streamed");
  // Inside the database folder, where the server also allows files.
  const std::string file = folderPath("data") + "\\plan.txt";
  // Closed: the component opens a cursor for the call.
  TKuraTable& plan = component("plan");
  plan.ExportTable(file, ',', true, nullptr, "yyyy-mm-dd", "hh:nn:ss", '.');
  EXPECT_EQ(plan.DBFlags(), 0u);
  TKuraTable& copy = component("copy");
  copy.ImportTable(file, ',', true, nullptr, "yyyy-mm-dd", "hh:nn:ss", '.');
  // A text file carries no BLOB contents.
  EXPECT_EQ(rowsOf("copy", "Num, Title, N"), rowsOf("plan", "Num, Title, N"));

  // Open: the component's own cursor serves, and the dataset sees the loaded rows.
  kura::TMemoryStream stream;
  plan.Open();
  plan.SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);
  TKuraTable& streamed = component("streamed");
  streamed.Open();
  stream.SetPosition(stream.Size());
  streamed.LoadFromStream(stream);
  EXPECT_EQ(streamed.RecordCount(), 5);
  EXPECT_EQ(rowsOf("streamed"), rowsOf("plan"));
  EXPECT_EQ(plan.DBFlags(), 1u);
}

TEST_P(KuraTableTest, TheLargestRecordOpensWalksAndPostsThroughTheComponent) {
  // 130 texts of 500 characters, a text of 240 and the record header: the largest record.
  std::string columns;
  for (int i = 1; i <= 130; ++i) columns += "C" + std::to_string(i) + " VARCHAR(500), ";
  run("CREATE TABLE wide (" + columns + "K VARCHAR(240), PRIMARY KEY (C1))");
  run("CREATE INDEX ByK ON wide (K)");
  run("INSERT INTO wide (C1, C130, K) VALUES ('a', 'first', 'k2')");
  run("INSERT INTO wide (C1, C130, K) VALUES ('b', 'second', 'k1')");
  database_->FreeStatements();
  TKuraTable& t = component("wide");
  t.Open();
  EXPECT_EQ(t.Cursor()->RecordSize(), 65528u);
  EXPECT_EQ(column(t, "C130"), (std::vector<std::string>{"first", "second"}));
  t.SetIndexName("ByK");  // another bookmark size: the buffers are laid out anew
  EXPECT_EQ(column(t, "C130"), (std::vector<std::string>{"second", "first"}));
  t.Edit();
  t.FieldByName("C130")->SetAsString(std::string(500, 'z'));
  t.Post();
  t.Append();
  t.FieldByName("C1")->SetAsString("c");
  t.FieldByName("K")->SetAsString("k3");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 3);
  t.Close();
  EXPECT_EQ(run("SELECT C1, K, LENGTH(C130) FROM wide ORDER BY C1"),
            (std::vector<std::string>{"a|k2|500", "b|k1|6", "c|k3|0"}));
}

TEST_P(KuraTableTest, StoppingTheEngineClosesOpenTablesAndTheirDetails) {
  makePlan(2);
  makeItems({"1, 'a'"});
  TKuraTable& master = component("plan");
  TKuraTable& detail = detailOf(master);
  master.Open();
  detail.Open();
  kura::Engine->SetActive(false);
  EXPECT_FALSE(master.Active());
  EXPECT_FALSE(detail.Active());
  EXPECT_EQ(master.DBFlags(), 0u);
  EXPECT_EQ(detail.Database(), nullptr);
  // Everything can start again.
  master.Open();
  detail.Open();
  EXPECT_EQ(master.RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraTableTest, ::testing::Values(kura::stLocal, kura::stRemote),
                         sessionName);

}  // namespace
}  // namespace kiwa_test
