// Database components on a local session and on a remote one against the real server: names,
// refusals, connecting and closing, transactions, backup and restore, and the session's list of
// databases.
#include "engine/components/kura_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "engine/storage/database/data_directory.h"
#include "platform/dataset/string_list.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/statement_runner.h"
#include "tests/platform/dataset/memory_dataset.h"
#include "tests/server/server_process.h"

namespace kiwa_test {
namespace {

using kura::TKuraDatabase;
using kura::TKuraSession;

// Exercises database components on sessions that work on a temporary data folder, either directly
// or through a server process the fixture starts. The fixture makes the folder, then the server,
// then a first session; tests add databases and further sessions with its helpers and run SQL
// through the engine database of an open component. Results are checked by message text, by the
// order of events, and by what the session's list of databases holds afterwards. Sessions listed
// in the fixture are freed by its destructor, so a test that frees one must take it off the list
// first.
constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";
constexpr const char* kClosedDatabase = "Cannot perform this operation on a closed database";

// The parameter interface is added here because TEST_P needs it; the parameter is the session
// type, and remote() is the one place that reads it.
class DatabaseTest : public ComponentsTest,
                     public ::testing::WithParamInterface<kura::TSessionType> {
 protected:
  // The order matters: the data folder exists before the server starts, and the server exists
  // before newSession asks it for its port.
  DatabaseTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    if (remote()) server_ = std::make_unique<ServerProcess>(folder_.Path(), false);
    session_ = newSession("db");
  }
  // Sessions are freed in the destructor's body, before the members go, so a remote session is
  // released while server_ still exists.
  ~DatabaseTest() override {
    for (TKuraSession* session : sessions_) kura::FreeComponent(session);
  }
  bool remote() const { return GetParam() == kura::stRemote; }
  TKuraSession* newSession(const std::string& name) {
    auto* session = new TKuraSession(nullptr);
    session->SetSessionName(name);
    if (remote()) {
      session->SetSessionType(kura::stRemote);
      session->SetRemotePort(int32_t(server_->Port()));
      session->SetRemoteUser("demo");
      session->SetRemotePassword("secret");
    }
    sessions_.push_back(session);
    return session;
  }
  // A database component of session naming the folder FOLDER/data (the server's "demo").
  TKuraDatabase* newDatabase(TKuraSession* session, const std::string& name) {
    auto* database = new TKuraDatabase(session);
    database->SetDatabaseName(name);
    // Only the setting that fits the session type is filled in, so a test that opens the component
    // shows that this one is enough.
    if (remote()) {
      database->SetRemoteDatabase("demo");
    } else {
      database->SetDirectory(folderPath("data"));
    }
    return database;
  }
  // The path of a file in FOLDER/data as the session under test names it.
  std::string dataFile(const std::string& name) const { return folderPath("data") + "\\" + name; }
  // The name under which a session of the type under test opens FOLDER/data by itself.
  std::string dataName() const { return remote() ? "demo" : folderPath("data"); }
  // Runs text and frees the statement again, so that its tables do not stay open.
  static std::vector<std::string> run(TKuraDatabase* database, const std::string& text) {
    // The rows are held in a local before the statements are freed. The database must be open:
    // EngineDatabase() is null on a closed one, and it is dereferenced here.
    std::vector<std::string> rows = RunStatement(*database->EngineDatabase(), text);
    database->EngineDatabase()->FreeStatements();
    return rows;
  }

  std::unique_ptr<ServerProcess> server_;
  // Plain pointers that the fixture has to free. An entry freed elsewhere and left in here would
  // be freed twice.
  std::vector<TKuraSession*> sessions_;
  // The first entry of sessions_, named "db"; it is not freed separately.
  TKuraSession* session_ = nullptr;
};

TEST_P(DatabaseTest, NamesAreNormalisedAndRefusalsGiveTheirTexts) {
  TKuraDatabase* database = new TKuraDatabase(session_);
  EXPECT_EQ(database->Session(), session_);
  EXPECT_EQ(database->SessionName(), "db");
  EXPECT_EQ(database->EngineVersion(), "4.39 Build 1");
  EXPECT_TRUE(database->KeepConnection());
  // Slashes become backslashes and the closing one is dropped. The folder need not exist, as this
  // component is never opened.
  database->SetDirectory("c:/data/kiwa/");
  EXPECT_EQ(database->Directory(), "c:\\data\\kiwa");
  // Blanks and slashes of both kinds go from both ends, leaving "demo".
  database->SetRemoteDatabase("  \\\\demo/ ");
  EXPECT_EQ(database->RemoteDatabase(), "demo");

  // An empty message means the name is accepted. "plain" has to stay the last row, since the
  // checks after the loop rely on the component bearing that name.
  const struct {
    const char* name;
    const char* message;
  } names[] = {
      {"c:data", "Database name 'c:data' is not valid"},
      {"dir/x", "Database name 'dir\\x' is not valid"},
      {".\\x", "Database name '.\\x' is not valid"},
      {"plain", ""},
  };
  for (const auto& c : names) {
    // The message quotes the name after its slashes were turned: "dir/x" is reported as 'dir\x'.
    EXPECT_EQ(MessageOf([&] { database->SetDatabaseName(c.name); }), c.message) << c.name;
  }
  EXPECT_EQ(database->DatabaseName(), "plain");

  // Names are unique in the session, ignoring case; a temporary one no longer used gives way.
  auto* other = new TKuraDatabase(session_);
  EXPECT_EQ(MessageOf([&] { other->SetDatabaseName("PLAIN"); }),
            "Database name 'PLAIN' already exists");
  const std::string shared = remote() ? "demo" : "Memory";
  kura::TKuraDatabase* temporary = session_->OpenDatabase(shared);
  // This gives back the only use, yet the session still lists the component with a use count of 0.
  // That idle entry is what the next rename has to displace.
  session_->CloseDatabase(temporary);
  ASSERT_EQ(session_->FindDatabase(shared), temporary);
  EXPECT_EQ(temporary->UseCount(), 0);
  // From here on temporary is not touched again; only the lookup by name is checked.
  other->SetDatabaseName(shared);
  EXPECT_EQ(session_->FindDatabase(shared), other);

  auto* unnamed = new TKuraDatabase(session_);
  EXPECT_EQ(MessageOf([&] { unnamed->Open(); }), "Database name is missing");
  auto* unbound = newDatabase(session_, "unbound");
  // Setting an unknown session name raises nothing by itself. The error comes when the database is
  // opened.
  unbound->SetSessionName("nosuch");
  EXPECT_EQ(unbound->Session(), session_);  // no such session: the binding stays
  EXPECT_EQ(MessageOf([&] { unbound->Open(); }), "Session name 'nosuch' is not valid");

  // Operations that need an open database, and settings that need a closed one.
  EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }), kClosedDatabase);
  EXPECT_EQ(MessageOf([&] { database->Commit(); }), kClosedDatabase);
  EXPECT_EQ(MessageOf([&] { database->Rollback(); }), kClosedDatabase);
  EXPECT_EQ(MessageOf([&] { database->Backup(dataFile("x.bkp"), "", {"plan"}, 1); }),
            kClosedDatabase);
  EXPECT_EQ(MessageOf([&] { database->Restore(dataFile("x.bkp"), {"plan"}); }), kClosedDatabase);
  TKuraDatabase* open = newDatabase(session_, "open");
  open->Open();
  // Nothing activated the session by hand; opening one of its databases did.
  EXPECT_TRUE(session_->Active());
  EXPECT_EQ(MessageOf([&] { open->SetKeepTablesOpen(false); }), kOpenDatabase);
  EXPECT_EQ(MessageOf([&] { open->SetDatabaseName("renamed"); }), kOpenDatabase);
  EXPECT_EQ(MessageOf([&] { open->SetSessionName("Default"); }), kOpenDatabase);
  EXPECT_EQ(MessageOf([&] { open->SetDirectory("c:\\elsewhere"); }), kOpenDatabase);
  EXPECT_EQ(MessageOf([&] { open->SetRemoteDatabase("elsewhere"); }), kOpenDatabase);
  // Setting the name it already has passes even while open, so the refusal applies to a change and
  // not to the call.
  EXPECT_NO_THROW(open->SetDatabaseName("open"));  // unchanged

  // Transaction texts.
  EXPECT_EQ(MessageOf([&] { open->Commit(); }), "Database 'open' has no active transaction");
  EXPECT_EQ(MessageOf([&] { open->Rollback(); }), "Database 'open' has no active transaction");
  // The handlers keep references to this local and stay set, while the database is not freed in
  // the test body. A transaction added here should therefore be finished before the body ends.
  std::vector<std::string> events;
  open->OnStartTransaction = [&](kura::TObject* sender) {
    EXPECT_EQ(sender, open);
    events.push_back("start");
  };
  open->OnCommit = [&](kura::TObject*) { events.push_back("commit"); };
  open->OnRollback = [&](kura::TObject*) { events.push_back("rollback"); };
  open->StartTransaction();
  EXPECT_TRUE(open->InTransaction());
  EXPECT_EQ(MessageOf([&] { open->StartTransaction(); }),
            "Database 'open' already has an active transaction");
  open->Rollback();
  open->StartTransaction();
  open->Commit(true);
  EXPECT_FALSE(open->InTransaction());
  // The second StartTransaction in a row was refused and left no "start" behind, so the list holds
  // just the two completed pairs.
  EXPECT_EQ(events, (std::vector<std::string>{"start", "rollback", "start", "commit"}));
}

TEST_P(DatabaseTest, DisconnectingClosesTheRegisteredDatasetsTheLastFirst) {
  TKuraDatabase* database = newDatabase(session_, "sets");
  // Declared before dataSets, so it is still there for the AfterClose handlers when the datasets
  // are destroyed.
  std::vector<std::string> closed;
  std::vector<std::unique_ptr<kura::testing::TMemoryDataSet>> dataSets;
  for (const char* name : {"first", "second"}) {
    dataSets.emplace_back(new kura::testing::TMemoryDataSet(nullptr, {{"a", kura::ftInteger}}));
    // name is captured by value because the loop variable changes with each round, closed by
    // reference because all handlers fill the same list.
    dataSets.back()->AfterClose = [&closed, name](kura::TDataSet*) { closed.push_back(name); };
    database->RegisterClient(dataSets.back().get());
  }
  database->Open();
  for (auto& dataSet : dataSets) dataSet->Open();
  database->Close();
  // Registered as first, second; closed as second, first.
  EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(dataSets[0]->Active());
  EXPECT_EQ(database->EngineDatabase(), nullptr);

  // Deactivating the session closes its databases (and so their datasets) too.
  database->Open();
  dataSets[0]->Open();
  session_->SetActive(false);
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(dataSets[0]->Active());
  // The database outlives the local datasets, so they are taken off its list before their
  // destructors run.
  for (auto& dataSet : dataSets) database->UnRegisterClient(dataSet.get());
}

TEST_P(DatabaseTest, AProgramTransactionReachesAnotherSessionOnlyAfterCommit) {
  TKuraDatabase* writer = newDatabase(session_, "writer");
  writer->Open();
  run(writer, "CREATE TABLE plan (N INTEGER)");
  // The reader gets a session of its own, because the test is about what one session sees of
  // another's transaction.
  TKuraDatabase* reader = newDatabase(newSession("reading"), "reader");
  reader->Open();
  // COUNT(*) gives one row holding the number, so a table without records answers "0" and not an
  // empty list.
  const std::vector<std::string> none = {"0"}, one = {"1"}, two = {"2"};

  // The first round names its table and rolls back; the second starts without a list and commits.
  writer->StartTransaction({"plan"});
  run(writer, "INSERT INTO plan VALUES (1)");
  EXPECT_EQ(run(reader, "SELECT COUNT(*) FROM plan"), none);
  writer->Rollback();
  EXPECT_EQ(run(writer, "SELECT COUNT(*) FROM plan"), none);

  writer->StartTransaction();
  run(writer, "INSERT INTO plan VALUES (1)");
  run(writer, "INSERT INTO plan VALUES (2)");
  // Inside the transaction the writer counts its own two rows while the reader still counts none.
  EXPECT_EQ(run(writer, "SELECT COUNT(*) FROM plan"), two);
  EXPECT_EQ(run(reader, "SELECT COUNT(*) FROM plan"), none);
  writer->Commit(true);
  EXPECT_EQ(run(reader, "SELECT N FROM plan"), (std::vector<std::string>{"1", "2"}));
}

TEST_P(DatabaseTest, BackupAndRestoreAnswerTheEnginesResult) {
  TKuraDatabase* database = newDatabase(session_, "saved");
  database->Open();
  run(database, "CREATE TABLE plan (N INTEGER)");
  run(database, "INSERT INTO plan VALUES (7)");

  // Without handlers nothing is reported, and the result still comes back.
  ASSERT_TRUE(database->Backup(dataFile("one.bkp"), "first", {"plan"}, 1));
  // With the table emptied, the 7 found after the restore can only come from the backup.
  run(database, "DELETE FROM plan");
  std::vector<std::string> log, steps;
  database->OnRestoreLog = [&](kura::TObject* sender, const std::string& line) {
    EXPECT_EQ(sender, database);
    log.push_back(line);
  };
  database->OnRestoreProgress = [&](kura::TObject*, const std::string& step, int) {
    steps.push_back(step);
  };
  ASSERT_TRUE(database->Restore(dataFile("one.bkp"), {"plan"}));
  EXPECT_FALSE(log.empty());
  EXPECT_FALSE(steps.empty());
  EXPECT_EQ(run(database, "SELECT N FROM plan"), std::vector<std::string>{"7"});

  // Failures answer false; the hooks are gone afterwards.
  log.clear();
  EXPECT_FALSE(database->Restore(dataFile("missing.bkp"), {"plan"}));
  EXPECT_FALSE(log.empty());
  database->OnBackupLog = [&](kura::TObject*, const std::string& line) { log.push_back(line); };
  // An unknown table makes the backup answer false without raising, and no file may be left under
  // the requested name.
  EXPECT_FALSE(database->Backup(dataFile("none.bkp"), "", {"nosuch"}, 1));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "data" / "none.bkp"));
  // The count is taken after the failed backup, so the successful one below must add nothing once
  // its handler is removed.
  const size_t lines = log.size();
  database->OnBackupLog = nullptr;
  EXPECT_TRUE(database->Backup(dataFile("two.bkp"), "", {"plan"}, 0));
  EXPECT_EQ(log.size(), lines);
}

TEST_P(DatabaseTest, SessionDatabasesAndTableNames) {
  {
    TKuraDatabase* making = newDatabase(session_, "making");
    making->Open();
    run(making, "CREATE TABLE alpha (N INTEGER)");
    run(making, "CREATE TABLE beta (N INTEGER)");
    // Freed so that the session lists no database, which the count of 0 below depends on.
    kura::FreeComponent(making);
  }
  kura::TStringList list;
  // A leftover entry: a count of 2 afterwards shows that GetTableNames replaces the list instead
  // of adding to it.
  list.Add("stale");
  session_->GetTableNames(dataName(), list);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.IndexOf("alpha"), 0);
  EXPECT_EQ(list.IndexOf("beta"), 1);
  // The temporary database made for the list is gone again.
  EXPECT_EQ(session_->DatabaseCount(), 0u);

  // OpenDatabase makes a temporary database and takes uses; the last use frees it when the
  // session does not keep connections.
  session_->SetKeepConnections(false);
  TKuraDatabase* temporary = session_->OpenDatabase(dataName());
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_TRUE(temporary->Connected());
  if (remote()) {
    EXPECT_EQ(temporary->RemoteDatabase(), "demo");
  } else {
    EXPECT_EQ(temporary->Directory(), folderPath("data"));
  }
  // The second call hands out the same component and counts another use, so two CloseDatabase
  // calls are needed.
  EXPECT_EQ(session_->OpenDatabase(dataName()), temporary);
  EXPECT_EQ(temporary->UseCount(), 2);
  session_->CloseDatabase(temporary);
  EXPECT_EQ(session_->DatabaseCount(), 1u);
  // This takes the count from 1 to 0 and frees the component; temporary must not be used after it.
  session_->CloseDatabase(temporary);
  EXPECT_EQ(session_->DatabaseCount(), 0u);

  // A database component of that name serves instead and stays.
  TKuraDatabase* named = newDatabase(session_, "named");
  // The name is found whatever its case, so no temporary database is made for the call.
  session_->GetTableNames("NAMED", list);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(session_->FindDatabase("named"), named);
  EXPECT_TRUE(named->Connected());  // it keeps its connection
  // No use is left and the session does not keep connections, yet the component stays connected:
  // its own KeepConnection, true by default, decides.
  EXPECT_EQ(named->UseCount(), 0);
}

// Cases of local sessions only.
class LocalDatabaseTest : public DatabaseTest {};

TEST_P(LocalDatabaseTest, TheInMemoryDatabaseAndAnEmptyFolder) {
  auto* memory = new TKuraDatabase(session_);
  // The name alone selects the in-memory database, in any case and with no directory set.
  memory->SetDatabaseName("MEMORY");
  memory->Open();
  EXPECT_TRUE(memory->EngineDatabase()->IsMemory());
  run(memory, "CREATE TABLE scratch (N INTEGER)");
  // A temporary one may name it with backslashes around.
  kura::TStringList list;
  session_->GetTableNames("\\Memory\\", list);
  EXPECT_EQ(list.Count(), 1u);
  // The table was made through the other component, so both names reach the same tables.
  EXPECT_EQ(list.IndexOf("scratch"), 0);

  std::filesystem::create_directories(folder_.Path() / "empty");
  // A folder without tables is no error; the list filled just before comes back empty.
  session_->GetTableNames(folderPath("empty"), list);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(session_->DatabaseCount(), 1u);  // only the memory database
}

TEST_P(DatabaseTest, FreeingASessionUnbindsItsDatabases) {
  TKuraSession* other = newSession("other");
  // Made without an owner, so the test frees it itself at the end.
  auto* database = new TKuraDatabase(nullptr);  // the default session
  EXPECT_EQ(database->Session(), kura::Session());
  database->SetDatabaseName("moving");
  database->SetDirectory(folderPath("data"));
  // Both locations are set, so the same steps serve a local and a remote session.
  database->SetRemoteDatabase("demo");
  // Rebinding moves the component from the default session's list to the other session, and it
  // must happen before Open, which refuses such a change afterwards.
  database->SetSessionName("other");
  EXPECT_EQ(database->Session(), other);
  EXPECT_EQ(kura::Session()->FindDatabase("moving"), nullptr);
  database->Open();
  // Taken off the list first, or the fixture's destructor would free the session a second time.
  std::erase(sessions_, other);
  kura::FreeComponent(other);
  // Freeing the session closed the database and cleared both the binding and the session name, but
  // left the component itself alive.
  EXPECT_EQ(database->Session(), nullptr);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->SessionName(), "");
  kura::FreeComponent(database);
}

TEST_P(LocalDatabaseTest, AnAutomaticSessionNamesTheDatabasesOfItsOwner) {
  kura::TOwned<kura::TComponent> owner(new kura::TComponent(nullptr));
  auto* before = new TKuraDatabase(owner.get());  // made first: bound to the default session
  EXPECT_EQ(before->Session(), kura::Session());
  // This session belongs to owner and is not entered in sessions_, so the fixture's destructor
  // does not touch it.
  auto* automatic = new TKuraSession(owner.get());
  automatic->SetName("Module");
  // Turning this on also rebinds databases that the same owner already has, so the order of
  // creation does not matter.
  automatic->SetAutoSessionName(true);
  EXPECT_EQ(before->SessionName(), automatic->SessionName());
  EXPECT_EQ(before->Session(), automatic);
  auto* after = new TKuraDatabase(owner.get());  // made later: bound to the automatic session
  EXPECT_EQ(after->Session(), automatic);
  EXPECT_EQ(after->SessionName(), automatic->SessionName());
  after->SetDatabaseName("data");
  after->SetDirectory(folderPath("data"));
  after->Open();
  EXPECT_TRUE(automatic->Active());
  // Without a use left, turning KeepConnection off closes the database.
  after->SetKeepConnection(false);
  EXPECT_FALSE(after->Connected());
}

// Only tests declared with LocalDatabaseTest run in this suite; those of the base fixture are not
// repeated. With stLocal as its one value, no server is started.
INSTANTIATE_TEST_SUITE_P(Sessions, LocalDatabaseTest, ::testing::Values(kura::stLocal),
                         [](const auto&) { return "Local"; });

// googletest adds the returned text to the test name, so each value needs a different one made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sessions, DatabaseTest, ::testing::Values(kura::stLocal, kura::stRemote),
                         [](const auto& info) {
                           return info.param == kura::stLocal ? "Local" : "Remote";
                         });

}  // namespace
}  // namespace kiwa_test
