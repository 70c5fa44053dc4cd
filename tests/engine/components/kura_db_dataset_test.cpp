// Binding a dataset to its database by name, on a local session and on a remote one against the
// real server: the DB flags and the use of the database they hold, registration, the name setters
// and their refusals, disconnecting, and stopping the engine with a dataset open.
#include "engine/components/kura_db_dataset.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "platform/dataset/framework_texts.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

using kura::TKuraDatabase;

constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";

// A DB dataset on one table of its bound database, counting the hooks a query overrides.
class TDBTable : public kura::TKuraDBDataSet {
 public:
  explicit TDBTable(std::string table) : kura::TKuraDBDataSet(nullptr), table_(std::move(table)) {}
  ~TDBTable() override { BeforeDestruction(); }
  void Disconnect() override {
    ++disconnects;
    kura::TKuraDBDataSet::Disconnect();
  }
  int disconnects = 0;
  int unprepares = 0;

 protected:
  kura::TDataCursor* CreateCursor() override {
    kura::TDataDirectory& database = EngineDatabase();
    kura::TDataCursor& cursor = database.CreateCursor();
    try {
      cursor.SetTableName(table_);
      cursor.OpenTable();
    } catch (...) {
      database.FreeCursor(&cursor);
      throw;
    }
    return &cursor;
  }
  void Unprepare() override { ++unprepares; }

 private:
  std::string table_;
};

class KuraDBDataSetTest : public DataSetTest {
 protected:
  KuraDBDataSetTest() {
    run("CREATE TABLE plan (Num INTEGER, Title VARCHAR(20), PRIMARY KEY (Num))");
    run("INSERT INTO plan (Num, Title) VALUES (1, 'one')");
    run("INSERT INTO plan (Num, Title) VALUES (2, 'two')");
    database_->FreeStatements();
  }
  // The name under which the session under test opens the fixture's database by itself.
  std::string dataName() const { return remote() ? "demo" : folderPath("data"); }
  // A closed DB table on plan of the first session, freed with the test.
  TDBTable& dbTable() {
    auto& t = *owned_.emplace_back(std::make_unique<TDBTable>("plan"));
    t.SetSessionName("first");
    t.SetDatabaseName(dataName());
    t.unprepares = 0;
    return t;
  }
  TKuraDatabase* namedDatabase(kura::TKuraSession* owner, const std::string& name) {
    auto* database = new TKuraDatabase(owner);
    database->SetDatabaseName(name);
    if (remote()) {
      database->SetRemoteDatabase("demo");
    } else {
      database->SetDirectory(folderPath("data"));
    }
    return database;
  }

  std::vector<std::unique_ptr<TDBTable>> owned_;
};

TEST_P(KuraDBDataSetTest, TheFlagsHoldOneUseOfTheDatabaseWhileAnyIsSet) {
  TDBTable& t = dbTable();
  EXPECT_EQ(t.Database(), nullptr);
  t.Open();
  TKuraDatabase* database = t.Database();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_EQ(database->Session(), session_);
  EXPECT_EQ(database->UseCount(), 1);
  ASSERT_EQ(database->DataSetCount(), 1u);
  EXPECT_EQ(database->DataSets(0), &t);
  EXPECT_EQ(t.DBFlags(), 1u);
  EXPECT_EQ(t.FieldByName("Title")->AsString(), "one");

  // More flags take no more uses; each answers its previous state.
  EXPECT_FALSE(t.SetDBFlag(kura::kDBFlagMaintenance, true));
  EXPECT_TRUE(t.SetDBFlag(kura::kDBFlagMaintenance, true));
  EXPECT_EQ(database->UseCount(), 1);
  t.Close();
  EXPECT_EQ(t.DBFlags(), 1u << kura::kDBFlagMaintenance);
  EXPECT_EQ(t.Database(), database);
  EXPECT_EQ(t.unprepares, 0);
  EXPECT_TRUE(t.SetDBFlag(kura::kDBFlagMaintenance, false));
  EXPECT_FALSE(t.SetDBFlag(kura::kDBFlagMaintenance, false));
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_EQ(t.unprepares, 1);  // before the database is let go
  // The session keeps the temporary database connected, unused and without clients.
  EXPECT_EQ(database->UseCount(), 0);
  EXPECT_EQ(database->DataSetCount(), 0u);
  EXPECT_THROW(t.SetDBFlag(16, true), std::out_of_range);

  // Without kept connections the last use frees a temporary database.
  kura::FreeComponent(database);
  session_->SetKeepConnections(false);
  t.Open();
  EXPECT_NE(session_->FindDatabase(dataName()), nullptr);
  t.Close();
  EXPECT_EQ(session_->FindDatabase(dataName()), nullptr);
  session_->SetKeepConnections(true);
}

TEST_P(KuraDBDataSetTest, AnUnknownSessionOrAMissingTableLeavesNoFlag) {
  TDBTable& t = dbTable();
  t.SetSessionName("nope");
  EXPECT_EQ(messageOf([&] { t.Open(); }), "Session name 'nope' is not valid");
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.DBFlags(), 0u);

  t.SetSessionName("first");
  TDBTable& missing = *owned_.emplace_back(std::make_unique<TDBTable>("absent"));
  missing.SetSessionName("first");
  missing.SetDatabaseName(dataName());
  EXPECT_NE(engineCodeOf([&] { missing.Open(); }), 0);
  EXPECT_EQ(missing.DBFlags(), 0u);
  EXPECT_EQ(session_->FindDatabase(dataName())->UseCount(), 0);
}

TEST_P(KuraDBDataSetTest, NameSettersRefuseWhileOpenOrHoldingTheDatabase) {
  TDBTable& t = dbTable();
  t.SetDatabaseName("C:/kiwa/data/");
  EXPECT_EQ(t.DatabaseName(), "C:\\kiwa\\data\\");
  EXPECT_EQ(t.unprepares, 1);
  t.SetDatabaseName("C:\\kiwa\\data\\");  // the same after the slashes: nothing happens
  EXPECT_EQ(t.unprepares, 1);
  t.SetSessionName("a/b");  // session names keep their slashes
  EXPECT_EQ(t.SessionName(), "a/b");
  EXPECT_EQ(t.unprepares, 2);
  t.SetSessionName("first");
  t.SetDatabaseName(dataName());

  t.Open();
  const std::string open = std::string(kura::SDataSetOpen);
  EXPECT_EQ(messageOf([&] { t.SetDatabaseName("other"); }), open);
  EXPECT_EQ(messageOf([&] { t.SetSessionName("other"); }), open);
  EXPECT_EQ(messageOf([&] { t.SetDatabaseName(dataName()); }), "");
  t.Close();

  // Closed but holding the database for a whole-table call.
  t.SetDBFlag(kura::kDBFlagMaintenance, true);
  EXPECT_EQ(messageOf([&] { t.SetDatabaseName("other"); }), kOpenDatabase);
  EXPECT_EQ(t.DatabaseName(), dataName());
  t.SetDBFlag(kura::kDBFlagMaintenance, false);
  EXPECT_EQ(messageOf([&] { t.SetDatabaseName("other"); }), "");
}

TEST_P(KuraDBDataSetTest, ANamedDatabaseComponentIsBoundAndItsDisconnectClosesTheDataset) {
  TKuraDatabase* database = namedDatabase(session_, "plans");
  TDBTable& t = dbTable();
  t.SetDatabaseName("plans");
  t.Open();
  EXPECT_EQ(t.Database(), database);
  EXPECT_FALSE(database->Temporary());
  database->Close();
  EXPECT_EQ(t.disconnects, 1);
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.DBFlags(), 0u);
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0u);

  // A temporary database that keeps no connection, closed under an open dataset: the dataset's
  // release inside the disconnect neither closes nor frees the database a second time.
  session_->SetKeepConnections(false);
  TDBTable& other = dbTable();
  other.Open();
  TKuraDatabase* temporary = other.Database();
  ASSERT_TRUE(temporary->Temporary());
  temporary->Close();
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(session_->FindDatabase(dataName()), temporary);
  session_->SetKeepConnections(true);

  // Freeing a database under a dataset that holds it for a call leaves the dataset without one.
  t.SetDBFlag(kura::kDBFlagMaintenance, true);
  kura::FreeComponent(database);
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_EQ(t.DBFlags(), 0u);
}

TEST_P(KuraDBDataSetTest, ADatabaseMadeBeforeItsSessionMovesToItWhenBound) {
  // Made while its session did not exist: it stays with the default session.
  TKuraDatabase* database = namedDatabase(nullptr, "late");
  database->SetSessionName("later");
  EXPECT_EQ(database->Session(), kura::DefaultSession());
  kura::TKuraSession* later = newSession("later");
  TDBTable& t = dbTable();
  t.SetSessionName("later");
  t.SetDatabaseName("late");
  t.Open();
  EXPECT_EQ(t.Database(), database);
  EXPECT_EQ(database->Session(), later);
  t.Close();
  kura::FreeComponent(database);
}

TEST_P(KuraDBDataSetTest, StoppingTheEngineDisconnectsAnOpenDataset) {
  TDBTable& t = dbTable();
  t.Open();
  kura::Engine->SetActive(false);
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.disconnects, 1);
  EXPECT_EQ(t.DBFlags(), 0u);
  EXPECT_EQ(t.Database(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraDBDataSetTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
